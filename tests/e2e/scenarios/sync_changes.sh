#!/usr/bin/env bash
# The site publishes a new revision with a changed file and a removed one,
# and the player's folder holds strays: one click brings the synced folders
# exactly in step, and files outside them are left as they are.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init sync_changes

SITE=$E2E_WORK/site
NICK=Tinker
make_site "$SITE"
site_start "$SITE"

# --- First revision ---------------------------------------------------------
first_play "$NICK"
why=$(manifest_in_step) || fail "first revision not in step: $why"

# --- The site changes one file and drops another ---------------------------------
published=$SITE/client/linux
printf 'emberfold demo mod a, second build\n' >"$published/mods/a.jar"
rm "$published/mods/b.jar"
publish_client "$SITE" e2e-revision-2

# --- The player's folder: strays in synced folders, own files outside them ------------
printf 'stray\n' >"$CLIENT/mods/stray.jar"
mkdir -p "$CLIENT/lib/extra" "$CLIENT/mods-old" "$CLIENT/saves/world"
printf 'nested stray\n' >"$CLIENT/lib/extra/old.jar"
printf 'kept\n' >"$CLIENT/mods-old/d.jar"
printf 'kept\n' >"$CLIENT/saves/world/level.dat"
printf 'own settings\n' >"$CLIENT/config/player.cfg"
own_files=(mods-old/d.jar saves/world/level.dat config/player.cfg)
before=$(cd "$CLIENT" && sha256sum "${own_files[@]}")
rm -f "$RECORD"

# --- Second start: the update is offered and one click does it ---------------------
launcher_start
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
img=$(shot update-offered)
read -r bx by bw bh _ < <(launch_button "$img")
click_centre "$bx" "$by" "$bw" "$bh"
check_record "$(expected_args 4096 -Dfile.encoding=UTF-8 "$NICK" no)"
track_game >/dev/null
launcher_wait_exit "$UI_WAIT"

why=$(manifest_in_step) || fail "second revision not in step: $why"
expected_files=$( (manifest_files; printf '%s\n' "${own_files[@]}") | LC_ALL=C sort)
diff <(echo "$expected_files") <(client_files) >"$E2E_WORK/files.diff" ||
  fail "the client folder holds other files than expected: $(cat "$E2E_WORK/files.diff")"
[ "$(cd "$CLIENT" && sha256sum "${own_files[@]}")" = "$before" ] || fail "a file outside the synced folders changed"
[ -d "$CLIENT/lib/extra" ] || fail "a folder emptied by deletions was removed"
[ "$(store_get emberfold.launcher.updatedAt)" = e2e-revision-2 ] || fail "the sync stamp is not the new revision"
# The downloads of the second run: the changed file only.
[ "$(site_count /client/linux/mods/a.jar 200)" = 2 ] || fail "mods/a.jar was not fetched again"
[ "$(site_count /client/linux/options.txt 200)" = 1 ] || fail "an unchanged file was fetched again"
e2e_log "PASS"
