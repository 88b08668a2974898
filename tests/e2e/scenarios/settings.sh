#!/usr/bin/env bash
# The settings screen: the memory slider is bounded by the machine (End and
# Home), own launch parameters typed into their field reach the game, "Восстановить
# клиент" brings a damaged client back, and "Сбросить конфигурации" (after "Да";
# "Нет" changes nothing) removes the game's configuration files, after which
# the update brings the manifest's ones back.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init settings

SITE=$E2E_WORK/site
NICK=Quartermaster
PARAMS='-Dtest.e2e=yes   -Xss2m'
make_site "$SITE"
site_start "$SITE"

# The slider's bounds for this machine: 512 MB blocks, less 1024 MB.
total_mb=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024))
min_mb=$((total_mb < 512 ? total_mb : 512))
max_mb=$((total_mb - total_mb % 512 - 1024))
((max_mb < min_mb)) && max_mb=$min_mb

settings_ram() { jq -r '.ram' <<<"$(store_get emberfold.launcher.settings)" 2>/dev/null; }
settings_params() { jq -r '.customLaunchParams' <<<"$(store_get emberfold.launcher.settings)" 2>/dev/null; }

# Row 5 of the settings screen: the blue " Сбросить конфигурации " and, to its
# right, the orange " Восстановить клиент " (both enabled: no update running).
maintenance_buttons() {
  local img=${1:-$(shot settings)} reset
  overlay_shown "$img" && return 1
  reset=$(colour_box "$img" "$EF_SECONDARY" "${WIN_W}x$((WIN_H - 180))+0+80") || return 1
  read -r rx ry rw rh <<<"$reset"
  restore=$(colour_box "$img" "$EF_PRIMARY" "$((WIN_W - rx - rw))x${rh}+$((rx + rw))+$ry") || return 1
  RESET_BOX=$reset
  RESTORE_BOX=$restore
}

launcher_start
wait_until "$UI_WAIT" sign_in_form_shown || fail "no sign-in form: $(cat "$LAUNCHER_LOG")"
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
read -r bx by bw bh _ < <(launch_button)
type_into 82 $((by + bh / 2)) "$NICK" nickname_is "$NICK"

# --- The screen, reached by the header link " Настройки " at the right end -----
click_at "$WIN" $((WIN_W - 78)) 37
wait_until "$UI_WAIT" maintenance_buttons || fail "the settings screen did not open"
# The memory query answered: the stored 4096 (within the bounds) is saved again.
wait_until "$UI_WAIT" eval '[ "$(settings_ram)" = 4096 ]' || fail "the memory setting was not saved on entry"
shot settings >/dev/null

# --- Memory: the label focuses the slider; End and Home reach its bounds ----------
click_at "$WIN" 150 105
xdotool key --clearmodifiers End
wait_until "$UI_WAIT" eval '[ "$(settings_ram)" = "$max_mb" ]' || fail "End gave $(settings_ram), not $max_mb"
shot ram-max >/dev/null
xdotool key --clearmodifiers Home
wait_until "$UI_WAIT" eval '[ "$(settings_ram)" = "$min_mb" ]' || fail "Home gave $(settings_ram), not $min_mb"
xdotool key --clearmodifiers End
wait_until "$UI_WAIT" eval '[ "$(settings_ram)" = "$max_mb" ]' || fail "End gave $(settings_ram), not $max_mb"

# --- Own launch parameters, typed into row 3's field ------------------------------
params_are() { [ "$(settings_params)" = "$1" ]; }
type_into 630 194 "$PARAMS" params_are "$PARAMS"

# --- Restore: the first synchronisation, then again over a damaged client -----------
click_centre $RESTORE_BOX
wait_until "$UI_WAIT" eval '[ "$(store_get emberfold.launcher.updatedAt)" = "$(jq -r .updatedAt "$SITE/client/linux/manifest.json")" ]' ||
  fail "restoring did not complete a synchronisation"
why=$(manifest_in_step) || fail "not in step after restoring: $why"
wait_until "$UI_WAIT" maintenance_buttons || fail "the maintenance buttons did not come back"
printf 'damaged\n' >"$CLIENT/mods/a.jar"
rm "$CLIENT/lib/x.jar"
printf 'stray\n' >"$CLIENT/mods/stray.jar"
click_centre $RESTORE_BOX
wait_until "$UI_WAIT" eval 'manifest_in_step && [ ! -e "$CLIENT/mods/stray.jar" ]' ||
  fail "restoring did not repair the client: $(manifest_in_step)"
wait_until "$UI_WAIT" maintenance_buttons || fail "the maintenance buttons did not come back"

# --- Reset of the configuration files -------------------------------------------------
mkdir -p "$CLIENT/CustomSkinLoader"
printf 'own\n' >"$CLIENT/config/player.cfg"
printf 'own\n' >"$CLIENT/keybindings.txt"
printf 'own\n' >"$CLIENT/CustomSkinLoader/skin.json"
printf 'changed by the player\n' >"$CLIENT/options.txt"
printf 'own\n' >"$CLIENT/servers.dat"
own_state() { (cd "$CLIENT" && ls -d config/player.cfg keybindings.txt CustomSkinLoader options.txt 2>/dev/null; cat options.txt); }
before=$(own_state)

click_centre $RESET_BOX
wait_until "$UI_WAIT" confirmation_shown || fail "no confirmation for the reset"
shot reset-confirmation >/dev/null
click_confirmation "$EF_SECONDARY"
wait_until "$UI_WAIT" maintenance_buttons || fail "\"Нет\" did not close the confirmation"
[ "$(own_state)" = "$before" ] || fail "\"Нет\" changed the client folder"

click_centre $RESET_BOX
wait_until "$UI_WAIT" confirmation_shown || fail "no confirmation for the reset"
click_confirmation "$EF_PRIMARY"
wait_until "$UI_WAIT" eval '[ ! -e "$CLIENT/config/player.cfg" ] && manifest_in_step' ||
  fail "the reset did not remove config and bring the manifest's files back: $(manifest_in_step)"
for gone in keybindings.txt CustomSkinLoader; do
  [ ! -e "$CLIENT/$gone" ] || fail "the reset left $gone"
done
[ -f "$CLIENT/servers.dat" ] || fail "the reset removed a file it does not own"
wait_until "$UI_WAIT" maintenance_buttons || fail "the maintenance buttons did not come back"
shot after-reset >/dev/null

# --- The launch: the memory bound and the own parameters reach the game --------------------
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button is not enabled"
read -r bx by bw bh _ < <(launch_button)
click_centre "$bx" "$by" "$bw" "$bh"
check_record "$(expected_args "$max_mb" "$PARAMS" "$NICK" no)"
track_game >/dev/null
launcher_wait_exit "$UI_WAIT"
e2e_log "PASS"
