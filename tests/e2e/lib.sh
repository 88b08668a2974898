# Window test harness: a private X display with a window manager, a private
# home folder and D-Bus session, the development site and the launcher.
# Source it, call e2e_init, then the functions below; stop_all runs on exit.
#
#   e2e_init NAME          temp work folder, private HOME and XDG folders
#   start_display [--no-wm]  Xvfb on a free display + openbox; exports DISPLAY
#   start_session_bus      a D-Bus session with an unlocked keyring, unless one works already
#   start_site ROOT PORT [ARG...]  emberfold-devsite on 127.0.0.1:PORT serving ROOT
#   start_launcher EXE     starts EXE; LAUNCHER_PID, LAUNCHER_LOG
#   find_window PID        prints the client window id of PID's main window
#   find_other_window PID ID   prints the id of another window of PID (a dialog)
#   window_frame_geometry ID   prints "X Y W H" of the window with its frame
#   click_at ID X Y        clicks at X,Y inside window ID
#   screenshot NAME        saves $E2E_SHOTS/NAME.png of the whole screen; prints the path
#   wait_until SECONDS CMD...  retries CMD until it succeeds or time runs out
#   stop_all               ends everything started here

set -uo pipefail

E2E_PIDS=()
E2E_WORK=""
E2E_SHOTS=${E2E_SHOTS:-}
E2E_SCREEN_W=1280
E2E_SCREEN_H=800

e2e_log() { printf '[e2e] %s\n' "$*" >&2; }
fail() { e2e_log "FAIL: $*"; exit 1; }

wait_until() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

e2e_init() {
  local name=${1:-e2e}
  E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/ef-$name.XXXXXX")
  trap stop_all EXIT
  trap 'exit 130' INT TERM
  export HOME=$E2E_WORK/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
  export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$E2E_WORK/run
  if [ -z "$E2E_SHOTS" ]; then
    if [ -n "${EF_BUILD_DIR:-}" ]; then E2E_SHOTS=$EF_BUILD_DIR/e2e-screenshots; else E2E_SHOTS=$E2E_WORK/shots; fi
  fi
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$E2E_SHOTS"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  # The launcher's messages are compared as written; the title is Russian.
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset WAYLAND_DISPLAY
}

_track() { E2E_PIDS+=("$1"); }

# Xvfb picks a free display itself (-displayfd) and holds its lock: two tests
# starting at once never share one screen (and each other's keys).
start_display() {
  local number=$E2E_WORK/display.number
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN_W}x${E2E_SCREEN_H}x24" -nolisten tcp -noreset \
    3>"$number" >"$E2E_WORK/xvfb.log" 2>&1 &
  _track $!
  wait_until 20 test -s "$number" || fail "Xvfb did not start: $(cat "$E2E_WORK/xvfb.log")"
  export DISPLAY=":$(head -1 "$number")"
  wait_until 10 xdpyinfo || fail "display $DISPLAY does not answer"
  if [ "${1:-}" = --no-wm ]; then
    e2e_log "display $DISPLAY without a window manager"
    return 0
  fi
  openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
  _track $!
  wait_until 10 _wm_running || fail "openbox did not start"
  e2e_log "display $DISPLAY with openbox"
}

_wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' &&
    xprop -root _NET_WORKAREA | grep -q ' = '
}

_bus_works() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetId >/dev/null 2>&1
}

start_session_bus() {
  if _bus_works; then
    e2e_log "using the D-Bus session already running"
    return 0
  fi
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || fail "dbus-daemon did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  _track "$(sed -n 2p <<<"$out")"
  local keyring
  keyring=$(printf 'emberfold-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null) || true
  local pid
  pid=$(sed -n 's/^GNOME_KEYRING_PID=//p' <<<"$keyring")
  [ -n "$pid" ] && _track "$pid"
  e2e_log "private D-Bus session with an unlocked keyring"
}

start_site() {
  local root=$1 port=$2; shift 2
  local devsite=${EF_BUILD_DIR:?}/tools/devsite/emberfold-devsite
  local portfile=$E2E_WORK/site.port
  rm -f "$portfile"
  "$devsite" --root "$root" --port "$port" --port-file "$portfile" "$@" >"$E2E_WORK/site.log" 2>&1 &
  _track $!
  wait_until 10 test -s "$portfile" || fail "the development site did not start: $(cat "$E2E_WORK/site.log")"
  e2e_log "site on 127.0.0.1:$(cat "$portfile")"
}

start_launcher() {
  local exe=$1; shift
  LAUNCHER_LOG=$E2E_WORK/$(basename "$exe").log
  LAUNCHER_START_NS=$(date +%s%N)
  "$exe" "$@" >"$LAUNCHER_LOG" 2>&1 &
  LAUNCHER_PID=$!
  _track "$LAUNCHER_PID"
  e2e_log "started $(basename "$exe") as $LAUNCHER_PID"
}

# The window the process mapped: the one carrying its pid, with a title
# (other than EXCEPT, when given).
_window_of() {
  local pid=$1 except=${2:-} id
  for id in $(xwininfo -root -tree | awk '$1 ~ /^0x/ {print $1}'); do
    [ "$id" = "$except" ] && continue
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid" || continue
    xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q '= "' || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    echo "$id"
    return 0
  done
  return 1
}

find_window() {
  local pid=$1
  wait_until 30 _window_of "$pid" || return 1
  _window_of "$pid"
}

# A second window of PID besides ID (a dialog).
find_other_window() {
  wait_until 30 _window_of "$1" "$2" || return 1
  _window_of "$1" "$2"
}

# The title as the window manager reads it (UTF-8).
window_title() {
  xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

# The window manager's frame is the client's parent (openbox reparents);
# without a window manager the parent is the root and the window is all there is.
window_frame_geometry() {
  local parent root
  parent=$(xwininfo -children -id "$1" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  if [ -z "$parent" ] || [ "$parent" = "$root" ]; then
    window_geometry "$1"
  else
    window_geometry "$parent"
  fi
}

window_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

screenshot() {
  local file=$E2E_SHOTS/$1.png
  import -window root "$file" || fail "screenshot $1 failed"
  echo "$file"
}

# Number of distinct colours in an area "WxH+X+Y" of an image.
colours_in() {
  convert "$1" -crop "$2" +repage -format '%k' info:
}

# Running, and not a zombie waiting to be reaped.
is_alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

is_gone() { ! is_alive "$1"; }

stop_all() {
  local i pid
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[$i]}
    is_alive "$pid" || { wait "$pid" 2>/dev/null; continue; }
    kill "$pid" 2>/dev/null
    wait_until 5 is_gone "$pid" || kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  E2E_PIDS=()
  if [ -n "$E2E_WORK" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E_WORK"; fi
}

# --- Scenario helpers ---------------------------------------------------------
# For tests/e2e/scenarios/*.sh: the launcher against a site folder of the
# test's own, driven by clicks and keys, checked by files, logs and pixels.
#
#   e2e_isolate "$@"        re-runs the calling script in a private network (first line)
#   scenario_init NAME      e2e_init + display + a private secret service + screenshot folder
#   make_site DIR           DIR becomes a copy of the demo site
#   publish_client DIR REV  writes DIR's Linux manifest anew with updatedAt REV
#   site_start DIR [HOOK..] the development site on the launcher's address; SITE_PID, SITE_LOG
#   site_stop               ends it
#   launcher_start          the launcher; LAUNCHER_PID, LAUNCHER_LOG, WIN (its window)
#   launcher_wait_exit S    waits S seconds for the launcher to end with status 0
#   shot NAME               the window's inside as $E2E_SHOTS/NAME.png; prints the path
#   colour_box IMG COLOUR [AREA]  "X Y W H" of COLOUR's pixels in IMG (AREA: WxH+X+Y)
#   launch_button [IMG]     "X Y W H STATE" of the launch button (STATE enabled/disabled)
#   click_centre X Y W H    clicks the middle of a box in the window
#   name_uuid NAME          the game's name-based UUID of NAME
#   manifest_in_step        every manifest file is present with its SHA-256

E2E_SITE_PORT=8765   # the address a development build of the launcher uses
# Seconds to wait for something the window shows; generous, as a loaded
# machine takes seconds per screenshot. Only a failing run waits this long.
UI_WAIT=${EF_E2E_UI_WAIT:-90}
EF_SOURCE_DIR=${EF_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
EF_PRIMARY='#fa991c'
EF_PRIMARY_DISABLED='#c09256'
EF_SECONDARY='#1c768f'
EF_ERROR_RED='#cc3300'

# The launcher's site address is fixed when it is built, so two scenarios at
# once would fight over one port. Each runs in a network namespace of its own
# (root, or unprivileged user namespaces); without one they take turns.
e2e_isolate() {
  [ -n "${EF_E2E_ISOLATED:-}" ] && return 0
  export EF_E2E_ISOLATED=1
  local script=${BASH_SOURCE[1]}
  local up='ip link set lo up && exec "$@"'
  if unshare -n true 2>/dev/null; then
    exec unshare -n -- bash -c "$up" bash bash "$script" "$@"
  elif unshare -rn true 2>/dev/null; then
    exec unshare -rn -- bash -c "$up" bash bash "$script" "$@"
  fi
  e2e_log "no private network namespace: waiting for the shared site port"
  exec flock "${TMPDIR:-/tmp}/emberfold-e2e-site.lock" bash "$script" "$@"
}



scenario_init() {
  local name=$1
  : "${EF_BUILD_DIR:?EF_BUILD_DIR must name the build folder}"
  E2E_SHOTS=$EF_BUILD_DIR/e2e-screenshots/$name
  rm -rf "$E2E_SHOTS"
  e2e_init "$name"
  LAUNCHER_EXE=$EF_BUILD_DIR/host/shell/emberfold-launcher
  CLIENT=$HOME/ef-minecraft
  STORE=$XDG_CONFIG_HOME/emberfold-launcher/store.json
  RECORD=$CLIENT/launch-record.json
  # One thread each: the machine is shared, and the pictures are small.
  export MAGICK_THREAD_LIMIT=1
  # The demo game stays a while after the launcher has gone.
  export EF_FAKE_JAVA_SECONDS=${EF_FAKE_JAVA_SECONDS:-30}
  start_display
  # Never a secret service shared with another test: a token stored there
  # would be found by this launcher.
  unset DBUS_SESSION_BUS_ADDRESS
  start_session_bus
  _bus_works || fail "no D-Bus session"
}

make_site() {
  local dir=$1
  rm -rf "$dir"
  cp -a "$EF_BUILD_DIR/demo-site" "$dir" || fail "cannot copy the demo site"
}

publish_client() {
  local dir=$1 rev=$2
  local input=$E2E_WORK/manifest-input.json out=$E2E_WORK/manifest.json
  jq --arg rev "$rev" '. + {updatedAt: $rev}' "$EF_SOURCE_DIR/demo/manifest-input.json" >"$input" ||
    fail "cannot write the manifest input"
  "$EF_BUILD_DIR/tools/devsite/emberfold-manifest" --client "$dir/client/linux" --input "$input" \
    --out "$out" 2>>"$E2E_WORK/manifest.log" || fail "emberfold-manifest failed: $(cat "$E2E_WORK/manifest.log")"
  # Swapped in whole: the site may be serving the old one.
  mv "$out" "$dir/client/linux/manifest.json" || fail "cannot publish the manifest"
}

site_start() {
  local root=$1; shift
  SITE_LOG=$E2E_WORK/site.log
  local portfile=$E2E_WORK/site.port
  rm -f "$portfile"
  "$EF_BUILD_DIR/tools/devsite/emberfold-devsite" --root "$root" --port "$E2E_SITE_PORT" \
    --port-file "$portfile" "$@" >>"$SITE_LOG" 2>&1 &
  SITE_PID=$!
  _track "$SITE_PID"
  wait_until 10 test -s "$portfile" || fail "the site did not start: $(tail -5 "$SITE_LOG")"
}

site_stop() {
  kill "$SITE_PID" 2>/dev/null
  wait "$SITE_PID" 2>/dev/null
  ! is_alive "$SITE_PID" || fail "the site did not stop"
}

# Lines of the site's log about PATH (request lines end with the status).
site_requests() { grep -F " $1 " "$SITE_LOG" 2>/dev/null; }
site_count() { site_requests "$1" | grep -c " $2\$"; }

# The launcher's mapped window with a title; xdotool asks the server for the
# pid's windows at once, which is much quicker than walking the whole tree.
_launcher_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q '= "' || continue
    printf '0x%x\n' "$id"
    return 0
  done
  return 1
}

launcher_start() {
  start_launcher "$LAUNCHER_EXE"
  wait_until "$UI_WAIT" _launcher_window "$LAUNCHER_PID" || fail "no launcher window: $(cat "$LAUNCHER_LOG")"
  WIN=$(_launcher_window "$LAUNCHER_PID")
  xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
  # The window is centred again once the window manager has placed it; every
  # picture is cut from where it finally stands.
  wait_until 20 _window_centred "$WIN" || fail "the launcher window was not centred: $(window_geometry "$WIN")"
  read -r WIN_X WIN_Y WIN_W WIN_H < <(window_geometry "$WIN")
  pointer_away
}

_window_centred() {
  local x y w h
  read -r x y w h < <(window_geometry "$1")
  [ -n "$w" ] && [ $((x + w / 2 - E2E_SCREEN_W / 2)) -ge -4 ] && [ $((x + w / 2 - E2E_SCREEN_W / 2)) -le 4 ]
}

launcher_wait_exit() {
  local seconds=$1 status
  wait_until "$seconds" is_gone "$LAUNCHER_PID" || fail "the launcher did not quit: $(tail -5 "$LAUNCHER_LOG")"
  wait "$LAUNCHER_PID"
  status=$?
  [ "$status" = 0 ] || fail "the launcher ended with status $status: $(tail -5 "$LAUNCHER_LOG")"
}

# Closes the window as a player would (openbox: Alt+F4) and waits for the end.
launcher_close() {
  xdotool windowactivate --sync "$WIN" key --clearmodifiers alt+F4
  launcher_wait_exit 20
}

# The game the launcher started, from its log; tracked so it ends with the test.
game_pid() {
  sed -n 's/.*Запущен процесс: .* с PID \([0-9]*\)$/\1/p' "$LAUNCHER_LOG" | tail -1
}

track_game() {
  local pid
  pid=$(game_pid)
  [ -n "$pid" ] || fail "no started process in the launcher's log"
  _track "$pid"
  echo "$pid"
}

# A hovered button changes colour; the pointer rests outside the window.
pointer_away() { xdotool mousemove 2 2; }

shot() {
  local file=$E2E_SHOTS/$1.png
  import -window root -crop "${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}" +repage "$file" 2>/dev/null ||
    fail "screenshot $1 failed"
  echo "$file"
}

# Pixels within a few steps of COLOUR count as it (antialiasing stays out).
# They become white on black; a black frame keeps the box measured around them.
colour_box() {
  local img=$1 colour=$2 area=${3:-}
  local crop=() ox=0 oy=0
  if [ -n "$area" ]; then
    crop=(-crop "$area" +repage)
    ox=${area#*+}; oy=${ox#*+}; ox=${ox%%+*}
  fi
  local out
  out=$(convert "$img" "${crop[@]}" -alpha off -fuzz 1.5% -transparent "$colour" -alpha extract -negate \
    -bordercolor black -border 1 -format '%[fx:mean*w*h] %@' info: 2>/dev/null) || return 1
  local count box
  read -r count box <<<"$out"
  # Fewer than a few dozen pixels is text or an edge, not a surface.
  awk -v c="$count" 'BEGIN { exit !(c >= 40) }' || return 1
  local w=${box%%x*} rest=${box#*x}
  local h=${rest%%+*} x y
  rest=${rest#*+}; x=${rest%%+*}; y=${rest#*+}
  echo "$((x - 1 + ox)) $((y - 1 + oy)) $w $h"
}

# The launch button is the footer's right end; the sign-in form's orange
# "Регистрация" may stand in its left part, so the button is measured from
# the window's right edge leftwards, along a row of its top padding (no text).
launch_button() {
  local img=${1:-$(shot launch-button)} state colour box top h y
  for state in enabled disabled; do
    [ "$state" = enabled ] && colour=$EF_PRIMARY || colour=$EF_PRIMARY_DISABLED
    box=$(colour_box "$img" "$colour" "24x100+$((WIN_W - 40))+$((WIN_H - 100))") && break
  done || return 1
  read -r _ top _ h <<<"$box"
  y=$((top + 4))
  convert "$img" -crop "${WIN_W}x1+0+$y" +repage -alpha off -fuzz 1.5% -transparent "$colour" \
    -alpha extract -negate txt:- |
    awk -F'[,: ]+' -v from=$((WIN_W - 30)) -v top="$top" -v h="$h" -v state="$state" '
      /#FFFFFF/ { on[$1] = 1 }
      END {
        if (!on[from]) exit 1
        for (l = from; on[l - 1]; l--) {}
        for (r = from; on[r + 1]; r++) {}
        print l, top, r - l + 1, h, state
      }'
}

click_centre() {
  click_at "$WIN" $(($1 + $3 / 2)) $(($2 + $4 / 2))
  pointer_away
}

# The overlay darkens the whole window; its card is the light area in it.
overlay_shown() {
  local img=$1 mean
  mean=$(convert "$img" -crop 40x40+0+$((WIN_H / 2)) +repage -colorspace gray -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m < 0.35) }'
}

name_uuid() {
  local h b6 b8
  h=$(printf '%s' "$1" | sha1sum | cut -c1-32)
  b6=$(((16#${h:12:2} & 0x0f) | 0x50))
  b8=$(((16#${h:16:2} & 0x3f) | 0x80))
  h=${h:0:12}$(printf %02x "$b6")${h:14:2}$(printf %02x "$b8")${h:18:14}
  echo "${h:0:8}-${h:8:4}-${h:12:4}-${h:16:4}-${h:20:12}"
}

# Every file of MANIFEST (default: the site's Linux manifest) below the
# client folder with the manifest's SHA-256; prints the first difference.
manifest_in_step() {
  local manifest=${1:-$SITE/client/linux/manifest.json} path hash
  while IFS=$'\t' read -r path hash; do
    [ -f "$CLIENT/$path" ] || { echo "missing $path"; return 1; }
    [ "$(sha256sum "$CLIENT/$path" | cut -d' ' -f1)" = "$hash" ] || { echo "differs $path"; return 1; }
  done < <(jq -r '.files[] | [.path, .hash] | @tsv' "$manifest")
}

# The files below the client folder, relative, sorted (launch record aside).
client_files() {
  (cd "$CLIENT" && find . -type f ! -name 'launch-record.json*' | sed 's|^\./||' | LC_ALL=C sort)
}

manifest_files() {
  jq -r '.files[].path' "${1:-$SITE/client/linux/manifest.json}" | LC_ALL=C sort
}

store_get() { jq -r --arg k "$1" '.[$k] // empty' "$STORE" 2>/dev/null; }
nickname_is() { [ "$(store_get emberfold.launcher.userNickname)" = "$1" ]; }

# The arguments the demo game was started with, one a line.
record_args() { jq -r '.args[]' "$RECORD"; }

# The argument list a launch must give, for RAM, the custom parameters (one
# word each, already split), the nickname, and whether a token goes along.
expected_args() {
  local ram=$1 custom=$2 nick=$3 token=$4 p
  echo "-Xmx${ram}M"
  for p in $custom; do echo "$p"; done
  [ "$token" = yes ] && echo "-DauthToken=<present>"
  echo "-cp"
  echo "$CLIENT/lib/x.jar"
  echo "net.emberfold.Main"
  echo "--gameDir"
  echo "$CLIENT"
  echo "--username"
  echo "$nick"
  echo "--uuid"
  name_uuid "$nick"
}

check_record() {
  local expected=$1 cwd token
  wait_until "$UI_WAIT" test -s "$RECORD" || fail "the game did not start: $(tail -5 "$LAUNCHER_LOG")"
  cwd=$(jq -r .cwd "$RECORD")
  [ "$cwd" = "$CLIENT" ] || fail "the game ran in $cwd, not $CLIENT"
  diff -u <(printf '%s\n' "$expected") <(record_args) >"$E2E_WORK/args.diff" ||
    fail "the game's arguments differ: $(cat "$E2E_WORK/args.diff")"
}

# The secret service's copy of the session token (empty when there is none).
stored_token() { secret-tool lookup key emberfold.launcher.userToken 2>/dev/null; }

# Types TEXT into the field at X,Y of the window, until CHECK... holds.
# WebKit may take a click after keys that were sent later, so a key can land
# outside the field: the text is typed again over the field's content then.
type_into() {
  local x=$1 y=$2 text=$3 attempt
  shift 3
  for attempt in 1 2 3; do
    click_at "$WIN" "$x" "$y"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 -- "$text"
    wait_until 10 "$@" && { pointer_away; return 0; }
    e2e_log "typing into the field at $x,$y did not arrive whole (attempt $attempt)"
  done
  fail "cannot type into the field at $x,$y"
}

footer_left() { echo "$((WIN_W / 2))x100+0+$((WIN_H - 100))"; }

# The sign-in form: its blue "Войти" button, enabled or not, in the footer.
signin_button() {
  local img=${1:-$(shot footer)}
  colour_box "$img" "$EF_SECONDARY" "$(footer_left)" || colour_box "$img" '#475e64' "$(footer_left)"
}

sign_in_form_shown() {
  local img
  img=$(shot footer)
  ! overlay_shown "$img" && signin_button "$img" >/dev/null
}

# The profile: the red sign-out button, and no form.
profile_shown() {
  local img
  img=$(shot footer)
  ! overlay_shown "$img" && ! signin_button "$img" >/dev/null &&
    colour_box "$img" "$EF_ERROR_RED" "$(footer_left)" >/dev/null
}

# Nickname and password into the form's two fields (140 px wide, 8 px apart,
# 12 px from the window's edge): the nickname is typed until it is stored;
# Tab, the password and Enter follow as keys, which keep their order.
sign_in_through_form() {
  local box y
  box=$(signin_button) || fail "no sign-in form"
  read -r _ y _ h <<<"$box"
  y=$((y + h / 2))
  type_into 82 "$y" "$1" nickname_is "$1"
  xdotool key --clearmodifiers Tab
  xdotool type --delay 20 -- "$2"
  xdotool key --clearmodifiers Return
}

click_logout() {
  local box
  box=$(colour_box "$(shot profile)" "$EF_ERROR_RED" "$(footer_left)") || fail "no sign-out button"
  click_centre $box
}

# A card with "Да" (orange) and "Нет" (blue) over the darkened window; the
# darkened page has neither colour.
confirmation_shown() {
  local img
  img=$(shot confirmation)
  overlay_shown "$img" && colour_box "$img" "$EF_PRIMARY" >/dev/null && colour_box "$img" "$EF_SECONDARY" >/dev/null
}

click_confirmation() {
  local box
  box=$(colour_box "$(shot confirmation)" "$1") || fail "no $1 button on the card"
  click_centre $box
}

# A first start on an empty home: type NICK into the form, one click on the
# launch button brings the client in and starts the game offline, and the
# launcher quits.
first_play() {
  local nick=$1 bx by bw bh
  launcher_start
  wait_until "$UI_WAIT" sign_in_form_shown || fail "no sign-in form: $(cat "$LAUNCHER_LOG")"
  wait_until "$UI_WAIT" eval '[ "$(launch_button | cut -d" " -f5)" = enabled ]' || fail "the button never became enabled"
  read -r bx by bw bh _ < <(launch_button)
  type_into 82 $((by + bh / 2)) "$nick" nickname_is "$nick"
  click_centre "$bx" "$by" "$bw" "$bh"
  check_record "$(expected_args 4096 -Dfile.encoding=UTF-8 "$nick" no)"
  track_game >/dev/null
  launcher_wait_exit "$UI_WAIT"
}
