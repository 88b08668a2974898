#!/usr/bin/env bash
# The launcher's window against a bare wxWebView page (ef-bench-window-reference)
# in the same run: time from start to the first painted page, and the total
# resident memory of the process and its web view processes once painted.
# Goals: start at most 1.1x the reference, memory at most 0.9x.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../tests/e2e/lib.sh"
: "${EF_BUILD_DIR:?}"
RUNS=${EF_BENCH_WINDOW_RUNS:-5}
LAUNCHER=$EF_BUILD_DIR/host/shell/emberfold-launcher
REFERENCE=$EF_BUILD_DIR/bench/ef-bench-window-reference

export E2E_SHOTS=${EF_BENCH_WORK:-/tmp}/window
e2e_init bench-window
exec 3>&2 2>"$E2E_WORK/harness.log"
for exe in "$LAUNCHER" "$REFERENCE"; do
  [ -x "$exe" ] || { echo "window: $exe is not built" >&3; exit 1; }
done
# No window manager: both windows land where they ask, so one screen area
# shows each page.
start_display --no-wm
unset DBUS_SESSION_BUS_ADDRESS
start_session_bus
AREA="900x470+$(((E2E_SCREEN_W - 900) / 2))+$(((E2E_SCREEN_H - 470) / 2))"

painted() { [ "$(import -window root -crop "$AREA" +repage -format '%k' info: 2>/dev/null)" -gt 4 ]; }

# Resident kilobytes of PID and every process below it.
tree_rss_kb() {
  local root=$1 total=0 p q ppid
  local -A parent=()
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    ppid=$(awk '/^PPid:/ {print $2}' "/proc/$p/status" 2>/dev/null) || continue
    parent[$p]=$ppid
  done
  for p in "${!parent[@]}"; do
    q=$p
    while [ -n "$q" ] && [ "$q" != 0 ] && [ "$q" != 1 ] && [ "$q" != "$root" ]; do q=${parent[$q]:-}; done
    [ "$q" = "$root" ] || continue
    total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# One start: prints "seconds kilobytes".
measure() {
  local exe=$1 start end pid rss
  rm -rf "$HOME/.cache" "$HOME/.local" "$XDG_CONFIG_HOME"/*
  start=$(date +%s%N)
  "$exe" >>"$E2E_WORK/$(basename "$exe").log" 2>&1 &
  pid=$!
  if ! wait_until 60 painted; then
    echo "window: $(basename "$exe") never painted" >&3
    kill "$pid"; wait "$pid"
    return 1
  fi
  end=$(date +%s%N)
  sleep 3   # settled: images, fonts and the first requests done
  rss=$(tree_rss_kb "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null
  wait_until 10 bash -c "! import -window root -crop $AREA +repage -format '%k' info: | grep -qv '^1$'"
  echo "$(((end - start) / 1000000)) $rss"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

ours_ms=() ours_kb=() ref_ms=() ref_kb=()
for ((i = 0; i < RUNS; i++)); do
  read -r ms kb < <(measure "$REFERENCE") || exit 1
  ref_ms+=("$ms"); ref_kb+=("$kb")
  read -r ms kb < <(measure "$LAUNCHER") || exit 1
  ours_ms+=("$ms"); ours_kb+=("$kb")
done

o_ms=$(printf '%s\n' "${ours_ms[@]}" | median)
r_ms=$(printf '%s\n' "${ref_ms[@]}" | median)
o_kb=$(printf '%s\n' "${ours_kb[@]}" | median)
r_kb=$(printf '%s\n' "${ref_kb[@]}" | median)
row() { printf '%-44s %12s %12s %8s  %s\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.2f", a / b}')" "$4"; }
row "window: start to first paint (ms)" "$o_ms" "$r_ms" "<= 1.10"
row "window: resident memory with web view (MB)" "$((o_kb / 1024))" "$((r_kb / 1024))" "<= 0.90"
