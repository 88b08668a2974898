#!/usr/bin/env bash
# First start on an empty home: the news are shown, the button refuses clicks
# until the start-up check answers and then offers the update; one click
# brings the client folder in step with the manifest, starts the game with
# the expected arguments in the client folder, and the launcher quits about a
# second later with status 0 while the game runs on.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init first_start

SITE=$E2E_WORK/site
NICK=Skywright
make_site "$SITE"
# The manifest answers late, so the button is seen before the check settles.
site_start "$SITE" --slow /client/linux/manifest.json=5000
[ ! -e "$CLIENT" ] || fail "the home is not empty"
launcher_start

# Before the start-up check answers: a play button that refuses clicks.
wait_until "$UI_WAIT" launch_button >/dev/null || fail "no launch button: $(cat "$LAUNCHER_LOG")"
img=$(shot before-check)
read -r _ _ before_w _ before_state < <(launch_button "$img")
# Two manifest requests: the launch defaults' at process start, then the check's.
seen_before=
if [ "$(site_count /client/linux/manifest.json 200)" -ge 2 ]; then
  e2e_log "the check answered before the first look; the refusing state was not seen"
else
  [ "$before_state" = disabled ] || fail "the button accepts clicks before the update check answered"
  seen_before=1
fi

# After it: enabled, and wider, since " Обновить и играть " replaced " Играть ".
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' ||
  fail "the button never became enabled"
img=$(shot update-offered)
read -r bx by bw bh state < <(launch_button "$img")
if [ -n "$seen_before" ]; then
  ((bw > before_w + 40)) || fail "the button did not switch to update mode (width $before_w -> $bw)"
fi

# The news screen shows the site's posts; no launcher update is offered.
wait_until "$UI_WAIT" eval 'site_requests /api/news | grep -q " 200$"' || fail "the news were not fetched"
news_painted() {
  local img box
  img=$(shot news)
  # Post text across the content area below the header.
  box=$(colour_box "$img" '#000000' "$((WIN_W - 40))x$((WIN_H - 200))+20+100") || return 1
  read -r _ _ w h <<<"$box"
  ((w > 200 && h > 100))
}
wait_until "$UI_WAIT" news_painted || fail "no news on the start screen"
overlay_shown "$E2E_SHOTS/news.png" && fail "an offer or error covers the window at start"
grep -q 'GET /launcher/version 200' "$SITE_LOG" || fail "the launcher version was not checked"

# The player's name for offline play, typed into the sign-in form's nickname field.
type_into 82 $((by + bh / 2)) "$NICK" nickname_is "$NICK"

click_centre "$bx" "$by" "$bw" "$bh"
check_record "$(expected_args 4096 -Dfile.encoding=UTF-8 "$NICK" no)"
[ "$(jq -r .authToken "$RECORD")" = false ] || fail "an offline game got a token"
game=$(track_game)

# Every manifest file, verified, and nothing else.
diff <(manifest_files) <(client_files) >/dev/null || fail "client files differ: $(diff <(manifest_files) <(client_files))"
why=$(manifest_in_step) || fail "client not in step: $why"
[ -x "$CLIENT/runtime/bin/java" ] || fail "the Java of the client cannot be run"
[ "$(store_get emberfold.launcher.updatedAt)" = "$(jq -r .updatedAt "$SITE/client/linux/manifest.json")" ] ||
  fail "the sync stamp is not the manifest's revision"
grep -qF "Запущен процесс: $CLIENT/runtime/bin/java -Xmx4096M" "$LAUNCHER_LOG" ||
  fail "the start is not in the launcher's log"

launcher_wait_exit "$UI_WAIT"
is_alive "$game" || fail "the game ended with the launcher"
grep -q '^Error: ' "$LAUNCHER_LOG" && fail "the launcher reported: $(grep '^Error: ' "$LAUNCHER_LOG")"
e2e_log "PASS"
