#!/usr/bin/env bash
# The launcher's CPU use while it sits idle: the window with the start screen
# shown and the start-up requests answered, measured over 30 s for the
# launcher and every process below it (the web view's processes). Goal: under
# 0.5 % of one core.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../tests/e2e/lib.sh"
e2e_isolate "$@"
: "${EF_BUILD_DIR:?}"
SECONDS_MEASURED=30

export E2E_SHOTS=$EF_BENCH_WORK/idle_cpu
e2e_init idle-cpu
# The bench prints a table; the harness's own messages stay out of it.
exec 4>&2 2>"$E2E_WORK/harness.log"
start_private_display
unset DBUS_SESSION_BUS_ADDRESS
start_session_bus
cp -a "$EF_BUILD_DIR/demo-site" "$E2E_WORK/site"
start_site "$E2E_WORK/site" 8765
start_launcher "$EF_BUILD_DIR/host/shell/emberfold-launcher"
find_window "$LAUNCHER_PID" >/dev/null || { echo "idle_cpu: no launcher window" >&4; exit 1; }

# Settled: the news, the version and the start-up check answered, then a pause
# for the page's transitions to end.
wait_until 60 grep -q 'GET /api/news 200' "$E2E_WORK/site.log" &&
  wait_until 60 grep -q 'GET /launcher/version 200' "$E2E_WORK/site.log" &&
  wait_until 60 grep -q 'GET /client/linux/manifest.json 200' "$E2E_WORK/site.log" ||
  { echo "idle_cpu: the start screen did not settle" >&4; exit 1; }
sleep 5

# pid and utime+stime in clock ticks of the launcher and everything below it.
tree_ticks() {
  local -A parent=()
  local stat pid rest ppid
  for stat in /proc/[0-9]*/stat; do
    read -r rest <"$stat" 2>/dev/null || continue
    pid=${rest%% *}
    rest=${rest##*) }
    ppid=$(awk '{print $2}' <<<"$rest")
    parent[$pid]=$ppid
  done
  local p q
  for p in "${!parent[@]}"; do
    q=$p
    while [ -n "$q" ] && [ "$q" != 0 ] && [ "$q" != 1 ] && [ "$q" != "$LAUNCHER_PID" ]; do q=${parent[$q]:-}; done
    [ "$q" = "$LAUNCHER_PID" ] || continue
    rest=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    rest=${rest##*) }
    # Fields after the name: state is 1, utime 12, stime 13.
    awk -v pid="$p" '{print pid, $12 + $13}' <<<"$rest"
  done
}

before=$(tree_ticks)
sleep "$SECONDS_MEASURED"
after=$(tree_ticks)
is_alive "$LAUNCHER_PID" || { echo "idle_cpu: the launcher quit while measured" >&4; exit 1; }
procs=$(wc -l <<<"$after")
percent=$(awk -v hz="$(getconf CLK_TCK)" -v s="$SECONDS_MEASURED" '
  NR == FNR { was[$1] = $2; next }
  { used += $2 - ($1 in was ? was[$1] : 0) }
  END { printf "%.3f", used / hz / s * 100 }' <(echo "$before") <(echo "$after"))
printf '%-44s %11s%% %12s %8s  %s\n' "Idle CPU 30 s, launcher + web view ($procs procs)" "$percent" "-" "-" \
  "< 0.5 % of a core" >&4
