#!/usr/bin/env bash
# A download breaks half way: the error card appears, the file it would have
# replaced is intact, the sync stamp marks the run as unfinished, and the game
# starts all the same from what the client folder holds.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init broken_download

SITE=$E2E_WORK/site
NICK=Wanderer
make_site "$SITE"
site_start "$SITE"

# --- A client in step ----------------------------------------------------------
first_play "$NICK"
old_a=$(sha256sum <"$CLIENT/mods/a.jar")

# --- A new revision whose changed file breaks off in transfer ----------------------
# Large enough that half of it is more than one network write.
head -c 300000 /dev/urandom >"$SITE/client/linux/mods/a.jar"
publish_client "$SITE" e2e-revision-2
site_stop
# The manifest answers late, so the error card stays up long enough to be seen
# before the launch that follows the failed update quits the launcher.
site_start "$SITE" --break /client/linux/mods/a.jar --slow /client/linux/manifest.json=6000
rm -f "$RECORD"

launcher_start
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
read -r bx by bw bh _ < <(launch_button)
click_centre "$bx" "$by" "$bw" "$bh"
wait_until "$UI_WAIT" grep -qF 'update: При загрузке файла http://127.0.0.1:8765/client/linux/mods/a.jar возникла ошибка' \
  "$LAUNCHER_LOG" || fail "the failed download was not reported: $(cat "$LAUNCHER_LOG")"
# The card's error block: grey, with the failure's text in red.
error_card_shown() {
  local img box
  img=$(shot error-card)
  overlay_shown "$img" || return 1
  box=$(colour_box "$img" '#eeeeee') || return 1
  colour_box "$img" "$EF_ERROR_RED" "$(awk '{print $3 "x" $4 "+" $1 "+" $2}' <<<"$box")" >/dev/null
}
wait_until 8 error_card_shown || fail "no error card over the window"

check_record "$(expected_args 4096 -Dfile.encoding=UTF-8 "$NICK" no)"
track_game >/dev/null
launcher_wait_exit "$UI_WAIT"
[ "$(sha256sum <"$CLIENT/mods/a.jar")" = "$old_a" ] || fail "the broken download damaged the old file"
ls -A "$CLIENT/mods" | grep -vxE 'a\.jar|b\.jar' && fail "the broken download left a file behind"
[ "$(jq -r '.["emberfold.launcher.updatedAt"]' "$STORE")" = "" ] || fail "the sync stamp does not mark an unfinished run"
e2e_log "PASS"
