#!/usr/bin/env bash
# The site stops: the start-up check fails, the stored token cannot be
# verified and is dropped, the button is an enabled play button marked
# "оффлайн", and the launch uses the launch settings cached at the last start
# that reached the site.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init offline

SITE=$E2E_WORK/site
make_site "$SITE"
site_start "$SITE"

# --- With the site: sign in, bring the client in step, play ----------------------
launcher_start
wait_until "$UI_WAIT" sign_in_form_shown || fail "no sign-in form: $(cat "$LAUNCHER_LOG")"
sign_in_through_form demo demo
wait_until "$UI_WAIT" profile_shown || fail "sign-in failed: $(cat "$LAUNCHER_LOG")"
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
read -r bx by bw bh _ < <(launch_button)
click_centre "$bx" "$by" "$bw" "$bh"
check_record "$(expected_args 4096 -Dfile.encoding=UTF-8 demo yes)"
track_game >/dev/null
launcher_wait_exit "$UI_WAIT"
[ -n "$(store_get emberfold.launcher.defaultLaunchParams)" ] || fail "no launch settings were cached"

# --- Again with the site: the signed-in play button, for comparison ---------------
launcher_start
wait_until "$UI_WAIT" eval '[ "$(site_count /api/check-authorization-by-token 200)" -ge 1 ]' ||
  fail "the token was not checked"
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
profile_shown || fail "no profile with a valid token"
online=$(shot online-play)
read -r ox oy ow oh _ < <(launch_button "$online")
launcher_close

# --- Without the site ---------------------------------------------------------
site_stop
rm -f "$RECORD"
launcher_start
wait_until "$UI_WAIT" sign_in_form_shown || fail "the profile stayed although the token could not be checked"
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' ||
  fail "the button did not become enabled after the failed check"
offline=$(shot offline-play)
read -r fx fy fw fh _ < <(launch_button "$offline")
# Same place and height; wider by the word "оффлайн"; the same play glyph and
# label at its left end (an update button would start with another glyph).
((fy == oy && fh == oh && fx + fw == ox + ow)) ||
  fail "the button moved: online $ox,$oy ${ow}x$oh, offline $fx,$fy ${fw}x$fh"
((fw > ow + 40)) || fail "no offline word: width $ow online, $fw offline"
# The label may sit a pixel aside (the content is centred in a wider box)
# and its edges are smoothed differently: the best of a few shifts counts,
# and only clear differences of colour.
left=$((ow - 24))
convert "$online" -crop "${left}x${oh}+${ox}+${oy}" +repage "$E2E_WORK/online-left.png"
best=
for dx in -2 -1 0 1 2; do
  convert "$offline" -crop "${left}x${fh}+$((fx + dx))+${fy}" +repage "$E2E_WORK/offline-left.png"
  diff_px=$(compare -metric AE -fuzz 35% "$E2E_WORK/online-left.png" "$E2E_WORK/offline-left.png" null: 2>&1)
  [[ $diff_px =~ ^[0-9]+$ ]] || fail "cannot compare the buttons: $diff_px"
  [ -z "$best" ] || ((diff_px < best)) && best=$diff_px
done
((best < left * oh / 50)) ||
  fail "the offline button does not begin like the online play button ($best pixels differ)"
[ -z "$(stored_token)" ] || fail "the unverifiable token was kept"

read -r bx by bw bh _ < <(launch_button "$offline")
click_centre "$bx" "$by" "$bw" "$bh"
# The cached template, Java and libraries; no manifest, so no custom parameters.
check_record "$(expected_args 4096 "" demo no)"
[ "$(jq -r .authToken "$RECORD")" = false ] || fail "an offline game got a token"
track_game >/dev/null
launcher_wait_exit "$UI_WAIT"
e2e_log "PASS"
