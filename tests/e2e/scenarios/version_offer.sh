#!/usr/bin/env bash
# The site publishes a newer launcher: the offer covers the window at start,
# and "Напомнить позже" closes it and leaves the launcher in normal use.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init version_offer

SITE=$E2E_WORK/site
make_site "$SITE"
printf '1.0.1' >"$SITE/launcher/version"
site_start "$SITE"

launcher_start
wait_until "$UI_WAIT" confirmation_shown || fail "no launcher update offer: $(cat "$LAUNCHER_LOG")"
offer=$(shot offer)
grep -q 'GET /launcher/version 200' "$SITE_LOG" || fail "the version was not asked for"
# "Скачать обновление" (orange) stands before "Напомнить позже" (blue).
read -r px _ _ _ < <(colour_box "$offer" "$EF_PRIMARY")
read -r sx _ _ _ < <(colour_box "$offer" "$EF_SECONDARY")
((px < sx)) || fail "the offer's buttons are not in order"

click_confirmation "$EF_SECONDARY"
wait_until "$UI_WAIT" eval '! overlay_shown "$(shot after-later)"' || fail "\"Напомнить позже\" did not close the offer"
# Normal use: the form and the launch button are there and take input.
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
sign_in_form_shown || fail "the footer is not usable after the offer"
is_alive "$LAUNCHER_PID" || fail "the launcher quit"
[ "$(grep -c 'GET /launcher/version' "$SITE_LOG")" = 1 ] || fail "the version was asked for more than once"
launcher_close
e2e_log "PASS"
