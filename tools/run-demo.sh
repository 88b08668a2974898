#!/usr/bin/env bash
# Shows the launcher working against the development site and the demo client.
#   tools/run-demo.sh BUILD_DIR        (what `./x run` does)
# Starts emberfold-devsite on 127.0.0.1:8765, the address a development build
# points at, with a fresh copy of BUILD_DIR/demo-site, then the launcher
# window with HOME in a temporary folder (the client folder, the profile and
# the web view's caches go there and are removed at the end).
# With a display the window opens there. Without one it runs on a private
# Xvfb display; a screenshot is saved once the page has painted.
# Runs until the window closes (or the game has been started) or Ctrl-C.
# The demo site's development account: nickname demo, password demo.
set -euo pipefail

BUILD=$(cd "${1:?usage: tools/run-demo.sh BUILD_DIR}" && pwd)
HOST=127.0.0.1
PORT=8765
DEVSITE=$BUILD/tools/devsite/emberfold-devsite
LAUNCHER=$BUILD/host/shell/emberfold-launcher
SHOT=$BUILD/run-demo.png

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'run-demo: %s\n' "$*" >&2; exit 1; }

[ -x "$DEVSITE" ] || die "$DEVSITE is missing; build first"
[ -x "$LAUNCHER" ] || die "$LAUNCHER is missing; build first"
[ -d "$BUILD/demo-site" ] || die "$BUILD/demo-site is missing; build the demo_site target first"

# Without a display, the window gets a private X server, and the secret
# service a private session bus, so that sign-in keeps its token as it would
# on a desktop.
if [ -z "${DISPLAY:-}" ] && [ -z "${EF_DEMO_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
  export EF_DEMO_BUS=1
  unset DBUS_SESSION_BUS_ADDRESS
  exec dbus-run-session -- "$0" "$@"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/emberfold-demo.XXXXXX")
PIDS=()
cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    kill "${PIDS[$i]}" 2>/dev/null || true
    wait "${PIDS[$i]}" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # tenths of a second, command
  local n=$1
  shift
  for ((; n > 0; n--)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

start_site() {
  cp -a "$BUILD/demo-site" "$WORK/site"
  say "development site on http://$HOST:$PORT (log lines marked [site])"
  "$DEVSITE" --root "$WORK/site" --host "$HOST" --port "$PORT" --port-file "$WORK/site.port" \
    2> >(sed -u 's/^/[site] /' >&2) &
  PIDS+=($!)
  wait_for 100 test -s "$WORK/site.port" || die "the site did not start (is port $PORT taken?)"
}

# A private display: Xvfb, and openbox for the window's frame when there is one.
start_display() {
  command -v Xvfb >/dev/null || die "no DISPLAY and no Xvfb (./x setup installs it)"
  local n
  for n in $(seq 90 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    PIDS+=($!)
    export DISPLAY=":$n"
    wait_for 100 xdpyinfo && break
    unset DISPLAY
  done
  [ -n "${DISPLAY:-}" ] || die "no free X display"
  if command -v openbox >/dev/null; then
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    PIDS+=($!)
  fi
  if command -v gnome-keyring-daemon >/dev/null && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    printf 'emberfold-demo\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  fi
  say "no display: the launcher runs on the private display $DISPLAY"
  # No accessibility bus on a private display; it would only add noise.
  export NO_AT_BRIDGE=1
}

# The launcher's window: the one that carries its process id and a title.
window_of() {
  local id
  for id in $(xwininfo -root -tree | awk '$1 ~ /^0x/ {print $1}'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $1" || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    echo "$id"
    return 0
  done
  return 1
}

# Painted: the window shows many colours (a blank or loading page shows few).
painted() {
  import -window "$1" "$WORK/shot.png" 2>/dev/null &&
    [ "$(convert "$WORK/shot.png" -format '%k' info:)" -gt 200 ]
}

screenshot_when_painted() {
  local win
  wait_for 300 window_of "$1" || { say "the launcher's window did not appear"; return 0; }
  win=$(window_of "$1")
  if wait_for 300 painted "$win"; then
    sleep 1  # the news and the start-up check settle
    import -window root "$SHOT" && say "screenshot of the window: $SHOT"
  else
    say "the page did not paint within 30 s"
  fi
}

run_launcher() {
  export HOME=$WORK/home
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  export EF_FAKE_JAVA_SECONDS=${EF_FAKE_JAVA_SECONDS:-5}
  mkdir -p "$HOME"
  local headless=
  [ -n "${DISPLAY:-}" ] || { headless=1; start_display; }
  say "emberfold-launcher (HOME=$HOME); close the window or press Ctrl-C to end"
  "$LAUNCHER" 2> >(tee "$WORK/launcher.log" >&2) &
  local pid=$!
  PIDS+=("$pid")
  if [ -n "$headless" ]; then screenshot_when_painted "$pid"; fi
  local status=0
  wait "$pid" || status=$?
  say "the launcher ended with status $status"
  local record=$HOME/ef-minecraft/launch-record.json
  grep -q 'Запущен процесс' "$WORK/launcher.log" 2>/dev/null || return 0
  if wait_for 50 test -s "$record"; then
    say "the demo game was started; its record ($record):"
    cat "$record"
    say "the demo game runs for ${EF_FAKE_JAVA_SECONDS} s"
    sleep "$EF_FAKE_JAVA_SECONDS"
  fi
}

start_site
run_launcher
