#!/usr/bin/env bash
# Shows the launcher working against the development site and the demo client.
#   tools/run-demo.sh BUILD_DIR        (what `./x run` does)
# Starts emberfold-devsite on 127.0.0.1:8765, the address a development build
# points at, with a fresh copy of BUILD_DIR/demo-site; runs the front end with
# HOME in a temporary folder; stops the site and removes the folder at the end.
# The demo site's development account: nickname demo, password demo.
set -euo pipefail

BUILD=$(cd "${1:?usage: tools/run-demo.sh BUILD_DIR}" && pwd)
HOST=127.0.0.1
PORT=8765
DEVSITE=$BUILD/tools/devsite/emberfold-devsite
CTL=$BUILD/tools/ctl/emberfold-ctl

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'run-demo: %s\n' "$*" >&2; exit 1; }

[ -x "$DEVSITE" ] || die "$DEVSITE is missing; build first"
[ -d "$BUILD/demo-site" ] || die "$BUILD/demo-site is missing; build the demo_site target first"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/emberfold-demo.XXXXXX")
SITE_PID=
cleanup() {
  if [ -n "$SITE_PID" ] && kill -0 "$SITE_PID" 2>/dev/null; then
    kill "$SITE_PID"
    wait "$SITE_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_site() {
  cp -a "$BUILD/demo-site" "$WORK/site"
  say "development site on http://$HOST:$PORT (log lines marked [site])"
  "$DEVSITE" --root "$WORK/site" --host "$HOST" --port "$PORT" --port-file "$WORK/site.port" \
    2> >(sed -u 's/^/[site] /' >&2) &
  SITE_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/site.port" ] && return 0
    kill -0 "$SITE_PID" 2>/dev/null || die "the site did not start (is port $PORT taken?)"
    sleep 0.1
  done
  die "the site did not start listening"
}

# Waits until the demo game (fake Java) has written its record, shows it, and
# lets the game end before the temporary folder goes.
show_game() {
  local record=$HOME/ef-minecraft/launch-record.json
  for _ in $(seq 100); do
    [ -s "$record" ] && break
    sleep 0.1
  done
  [ -s "$record" ] || { say "the game left no launch-record.json"; return 1; }
  say "the demo game started; its record ($record):"
  cat "$record"
  sleep "$EF_FAKE_JAVA_SECONDS"
}

# The front end. Until the window exists this drives the launcher's logic
# through emberfold-ctl; this is the function to replace with a run of
# emberfold-launcher (HOME and the site stay as they are).
run_front_end() {
  export HOME=$WORK/home
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  export EF_FAKE_JAVA_SECONDS=${EF_FAKE_JAVA_SECONDS:-3}
  mkdir -p "$HOME"
  [ -x "$CTL" ] || die "$CTL is missing; build first"

  local usage
  usage=$("$CTL" 2>&1 || true)
  has() { grep -qE "^ +emberfold-ctl $1( |\$)" <<<"$usage"; }
  step() { say "emberfold-ctl $*"; "$CTL" "$@"; }

  step host GetHomePath
  if has check; then step check || true; fi
  if has update; then step update || true; fi
  if has check; then step check || true; fi
  if has login; then
    say "emberfold-ctl login demo   (password demo on standard input)"
    printf 'demo\n' | "$CTL" login demo || true
  fi
  if has whoami; then step whoami || true; fi
  if has launch; then
    if step launch; then show_game || true; fi
  fi
  say "done; the site stops now"
}

start_site
run_front_end
