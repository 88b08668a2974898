#!/usr/bin/env bash
# Sign-in through the footer form; the next start shows the profile, checks
# the token with the site and launches with it (the log shows only the mask);
# sign-out after confirmation brings the form back and drops the token.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../lib.sh"
e2e_isolate "$@"
scenario_init sign_in

SITE=$E2E_WORK/site
make_site "$SITE"
site_start "$SITE"

# --- First run: the form -------------------------------------------------------
launcher_start
wait_until "$UI_WAIT" sign_in_form_shown || fail "no sign-in form: $(cat "$LAUNCHER_LOG")"
shot form >/dev/null
sign_in_through_form demo demo
wait_until "$UI_WAIT" eval 'site_requests /api/get-user-token | grep -q " 200$"' || fail "no sign-in request reached the site"
wait_until "$UI_WAIT" profile_shown || fail "the profile did not replace the form"
shot profile >/dev/null
token=$(stored_token)
[ -n "$token" ] || fail "the secret service holds no token after sign-in"
[ "$(store_get emberfold.launcher.userNickname)" = demo ] || fail "the nickname was not stored"
launcher_close

# --- Second run: the profile at once, the token checked, a launch with it -------------
launcher_start
wait_until "$UI_WAIT" eval 'site_requests /api/check-authorization-by-token | grep -q " 200$"' ||
  fail "the stored token was not checked: $(cat "$SITE_LOG")"
wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
profile_shown || fail "the profile is not shown after a good token check"
img=$(shot profile-restarted)
read -r bx by bw bh _ < <(launch_button "$img")
click_centre "$bx" "$by" "$bw" "$bh"
check_record "$(expected_args 4096 -Dfile.encoding=UTF-8 demo yes)"
[ "$(jq -r .authToken "$RECORD")" = true ] || fail "the game got no token"
track_game >/dev/null
launcher_wait_exit "$UI_WAIT"
# The command line in the log carries the mask, never the token.
masked=$(grep -o -- '-DauthToken=[^ ]*' "$LAUNCHER_LOG")
[ -n "$masked" ] || fail "the launch line with the token argument is missing from the log"
grep -vqx -- '-DauthToken=\*\*\*' <<<"$masked" && fail "a token argument in the log is not masked: $masked"
for f in "$LAUNCHER_LOG" "$SITE_LOG" "$STORE"; do
  grep -qF -- "$token" "$f" && fail "the token is written in $(basename "$f")"
done
grep -rqF -- "$token" "$XDG_CONFIG_HOME" "$CLIENT" && fail "the token is written to disk"

# --- Third run: sign-out, "Нет" first, then "Да" -------------------------------------
launcher_start
wait_until "$UI_WAIT" eval '[ "$(site_count /api/check-authorization-by-token 200)" -ge 2 ]' ||
  fail "the token was not checked again"
wait_until "$UI_WAIT" profile_shown || fail "no profile on the third start"
click_logout
wait_until "$UI_WAIT" confirmation_shown || fail "no confirmation for the sign-out"
shot logout-confirmation >/dev/null
click_confirmation "$EF_SECONDARY"
wait_until "$UI_WAIT" eval '! overlay_shown "$(shot after-no)"' || fail "\"Нет\" did not close the confirmation"
profile_shown || fail "\"Нет\" signed out"
[ -n "$(stored_token)" ] || fail "\"Нет\" dropped the token"
click_logout
wait_until "$UI_WAIT" confirmation_shown || fail "no confirmation for the sign-out"
click_confirmation "$EF_PRIMARY"
wait_until "$UI_WAIT" sign_in_form_shown || fail "the form did not come back after \"Да\""
overlay_shown "$(shot signed-out)" && fail "the confirmation stayed open"
[ -z "$(stored_token)" ] || fail "the token is still stored after sign-out"
[ "$(store_get emberfold.launcher.userNickname)" = demo ] || fail "sign-out lost the nickname"
launcher_close
e2e_log "PASS"
