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

start_display() {
  local n
  for n in $(seq 90 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${E2E_SCREEN_W}x${E2E_SCREEN_H}x24" -nolisten tcp -noreset \
      >"$E2E_WORK/xvfb.log" 2>&1 &
    local pid=$!
    export DISPLAY=":$n"
    if wait_until 10 xdpyinfo; then
      _track "$pid"
      break
    fi
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    unset DISPLAY
  done
  [ -n "${DISPLAY:-}" ] || fail "no free X display"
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

