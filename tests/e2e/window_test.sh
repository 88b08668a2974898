#!/usr/bin/env bash
# The real window under Xvfb and openbox: title, size with frame, centring,
# refused resize and maximise, a painted page, the bridge answering a click,
# a modal file dialog, browser shortcuts off, navigation away and new windows
# refused, and quitting by Exit and by closing the window.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
: "${EF_BUILD_DIR:?EF_BUILD_DIR must name the build folder}"
LAUNCHER=$EF_BUILD_DIR/host/shell/emberfold-launcher
PROBE=$EF_BUILD_DIR/host/shell/emberfold-shell-probe
TITLE='Emberfold: сервер minecraft за туманной рекой'

e2e_init window
start_display
start_session_bus

# The window manager may place the window first; the launcher then moves it.
centred_960x540() {
  local x y w h
  read -r x y w h < <(window_frame_geometry "$1")
  local cx=$(((E2E_SCREEN_W - 960) / 2)) cy=$(((E2E_SCREEN_H - 540) / 2))
  [ "$w $h" = "960 540" ] && ((x >= cx - 1 && x <= cx + 1 && y >= cy - 1 && y <= cy + 1))
}

check_window_options() {
  local win=$1 x y w h
  [ "$(window_title "$win")" = "$TITLE" ] || fail "title is '$(window_title "$win")'"
  wait_until 10 centred_960x540 "$win"
  read -r x y w h < <(window_frame_geometry "$win")
  [ "$w" = 960 ] && [ "$h" = 540 ] || fail "window with frame is ${w}x$h, not 960x540"
  local cx=$(((E2E_SCREEN_W - 960) / 2)) cy=$(((E2E_SCREEN_H - 540) / 2))
  ((x >= cx - 1 && x <= cx + 1 && y >= cy - 1 && y <= cy + 1)) ||
    fail "window at $x,$y, not centred at $cx,$cy"
  e2e_log "window: title, 960x540 with frame, centred at $x,$y"

  # Openbox honours what the window allows: it must not offer resizing or maximising.
  local actions
  actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
  grep -q '_NET_WM_ACTION_CLOSE' <<<"$actions" || fail "close not allowed: $actions"
  grep -q '_NET_WM_ACTION_MINIMIZE' <<<"$actions" || fail "minimise not allowed: $actions"
  grep -qE '_NET_WM_ACTION_(RESIZE|MAXIMIZE)' <<<"$actions" && fail "resizable: $actions"

  # And what a user or a program would try: a resize request and a double
  # click on the title bar (openbox's maximise gesture).
  xdotool windowsize "$win" 700 400
  local inner_x inner_y
  read -r inner_x inner_y _ _ < <(window_geometry "$win")
  xdotool mousemove $((x + 300)) $(((y + inner_y) / 2)) click --repeat 2 --delay 80 1
  # Nothing is expected to happen; give the window manager time to do it anyway.
  sleep 1
  read -r x2 y2 w2 h2 < <(window_frame_geometry "$win")
  [ "$w2 $h2 $x2 $y2" = "$w $h $x $y" ] || fail "window changed to ${w2}x$h2 at $x2,$y2"
  e2e_log "window: resize and maximise refused"
}

# A page has painted when the window's inside shows more than a blank colour.
page_painted() {
  local shot
  shot=$(screenshot "$2") || return 1
  local x y w h
  read -r x y w h < <(window_geometry "$1")
  [ "$(colours_in "$shot" "${w}x$h+$x+$y")" -gt "$3" ]
}

# Waits for the process to end and checks its status.
expect_exit_zero() {
  local pid=$1 status
  wait_until 20 is_gone "$pid" || fail "the launcher did not quit"
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "the launcher ended with status $status"
}

# --- The launcher with the real front end ------------------------------------
if [ -d "$EF_BUILD_DIR/demo-site" ]; then start_site "$EF_BUILD_DIR/demo-site" 8765; fi
start_launcher "$LAUNCHER"
win=$(find_window "$LAUNCHER_PID") || fail "no launcher window: $(cat "$LAUNCHER_LOG")"
check_window_options "$win"
wait_until 30 page_painted "$win" launcher-window 20 ||
  fail "the front end did not paint: $(cat "$LAUNCHER_LOG")"
e2e_log "front end painted: $E2E_SHOTS/launcher-window.png"
# The close button quits like Exit (openbox closes the focused window on Alt+F4).
xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
expect_exit_zero "$LAUNCHER_PID"
grep -q '^Error: ' "$LAUNCHER_LOG" && fail "launcher reported: $(cat "$LAUNCHER_LOG")"
e2e_log "closing the window quit with status 0"

# --- The same window around the placeholder page: the bridge -----------------
start_launcher "$PROBE"
win=$(find_window "$LAUNCHER_PID") || fail "no probe window: $(cat "$LAUNCHER_LOG")"
check_window_options "$win"
wait_until 30 grep -q 'placeholder: loaded' "$LAUNCHER_LOG" || fail "page did not load: $(cat "$LAUNCHER_LOG")"

# Browser shortcuts must not reload the page (each load logs "loaded" once).
xdotool windowactivate --sync "$win"
click_at "$win" 600 300
xdotool key --clearmodifiers F5 ctrl+r ctrl+shift+r

# Leaving the launcher's pages and opening new windows are refused.
# Under load WebKit may still be settling focus from the keys above and drop
# the first click; clicking this button again is harmless.
for _ in 1 2 3; do
  click_at "$win" 756 81
  wait_until 8 grep -q 'refused navigation away from the launcher' "$LAUNCHER_LOG" && break
done
grep -q 'refused navigation away from the launcher' "$LAUNCHER_LOG" ||
  fail "navigation away was not refused: $(cat "$LAUNCHER_LOG")"
wait_until 10 grep -q 'placeholder: window.open gave null' "$LAUNCHER_LOG" ||
  fail "window.open was not refused: $(cat "$LAUNCHER_LOG")"
wait_until 10 grep -q 'refused to open a new window' "$LAUNCHER_LOG" ||
  fail "a link to a new window was not refused: $(cat "$LAUNCHER_LOG")"
is_alive "$LAUNCHER_PID" || fail "the window died: $(cat "$LAUNCHER_LOG")"
e2e_log "navigation away and new windows refused"

# The page is still the launcher's: a click reaches the host and comes back.
for _ in 1 2 3; do
  click_at "$win" 120 81
  wait_until 8 grep -qF "placeholder: home $HOME" "$LAUNCHER_LOG" && break
done
grep -qF "placeholder: home $HOME" "$LAUNCHER_LOG" ||
  fail "the click got no answer from the host: $(cat "$LAUNCHER_LOG")"
e2e_log "click on the page reached the host and came back"
[ "$(grep -c 'placeholder: loaded' "$LAUNCHER_LOG")" = 1 ] || fail "a browser shortcut reloaded the page"
wait_until 10 page_painted "$win" probe-window 10 || fail "probe page not painted"

# A dialog opens on the window's thread while the call waits; cancelling answers "".
click_at "$win" 544 81
dialog=$(find_other_window "$LAUNCHER_PID" "$win") || fail "no file dialog: $(cat "$LAUNCHER_LOG")"
screenshot probe-file-dialog >/dev/null
xdotool windowactivate --sync "$dialog" key --clearmodifiers Escape
wait_until 20 grep -qF "placeholder: file []" "$LAUNCHER_LOG" ||
  fail "cancelling the dialog did not answer an empty path: $(cat "$LAUNCHER_LOG")"
e2e_log "file dialog opened and cancelled"

click_at "$win" 332 81
expect_exit_zero "$LAUNCHER_PID"
e2e_log "Exit quit with status 0"
grep -q '^Error: ' "$LAUNCHER_LOG" && fail "probe reported: $(cat "$LAUNCHER_LOG")"
e2e_log "PASS"
