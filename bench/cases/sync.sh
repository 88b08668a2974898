#!/usr/bin/env bash
# Client synchronisation: a no-change sync of 5,000 files against
# `openssl dgst -sha256` over the same files; a cold sync of 2,000 files of
# 16 KiB from a local site against `curl` fetching the same list over one
# connection; planning a 100k-entry manifest against a 10k one. Best of three,
# warm cache, the two sync rows timed from outside with process start included.
set -euo pipefail
BIN=$EF_BUILD_DIR/bench/ef-bench-sync
WORK=$EF_BENCH_WORK/sync
mkdir -p "$WORK"

make_client() {  # folder count
  local dir=$1 count=$2
  [ -f "$dir/.complete" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir/mods" "$dir/libraries/org/ef" "$dir/assets/objects"
  local sub
  for i in $(seq -w 1 "$count"); do
    case $((10#$i % 3)) in 0) sub=mods ;; 1) sub=libraries/org/ef ;; *) sub=assets/objects ;; esac
    head -c 16384 /dev/urandom > "$dir/$sub/f$i.bin"
  done
  touch "$dir/.complete"
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
row() {  # name ours reference ratio goal
  printf '%-44s %11.3fs %11.3fs %8s  %s\n' "$1" "$2" "$3" "$4" "$5"
}

# Both sites under one server: site/client/linux is the 5,000-file client,
# cold/client/linux the 2,000-file one.
make_client "$WORK/site/client/linux" 5000
make_client "$WORK/cold/client/linux" 2000
for site in site cold; do
  "$BIN" manifest "$WORK/$site/client/linux" r1 > "$WORK/manifest.json.new"
  mv "$WORK/manifest.json.new" "$WORK/$site/client/linux/manifest.json"
done

coproc SERVER { "$BIN" serve "$WORK"; }
trap 'exec {SERVER[1]}>&- 2>/dev/null || true; wait 2>/dev/null || true' EXIT
read -r PORT <&"${SERVER[0]}"
BASE=http://127.0.0.1:$PORT

# No-change sync: the client is already in step.
rm -rf "$WORK/home" && mkdir -p "$WORK/home"
cp -r "$WORK/site/client/linux" "$WORK/home/ef-minecraft"
rm -f "$WORK/home/ef-minecraft/manifest.json" "$WORK/home/ef-minecraft/.complete"
"$BIN" update "$BASE/site" "$WORK/home"
ours=() ref=()
for _ in 1 2 3; do
  t0=$(now); "$BIN" update "$BASE/site" "$WORK/home"; ours+=("$(since "$t0")")
  t0=$(now); find "$WORK/home/ef-minecraft" -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null
  ref+=("$(since "$t0")")
done
o=$(best "${ours[@]}") r=$(best "${ref[@]}")
row "no-change sync, 5000 files (time ratio)" "$o" "$r" "$(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.2f", o / r }')" "<= 1.10"

# Cold sync: every file downloaded and verified.
LIST=$WORK/curl-list.txt
: > "$LIST"
while IFS= read -r path; do
  printf 'url = "%s/cold/client/linux/%s"\noutput = "%s/curl/%s"\n' "$BASE" "$path" "$WORK" "$path" >> "$LIST"
done < <(find "$WORK/cold/client/linux" -name '*.bin' -printf '%P\n' | sort)
ours=() ref=()
for _ in 1 2 3; do
  rm -rf "$WORK/cold-home" && mkdir -p "$WORK/cold-home"
  t0=$(now); "$BIN" update "$BASE/cold" "$WORK/cold-home"; ours+=("$(since "$t0")")
  rm -rf "$WORK/curl"
  t0=$(now); curl -s --create-dirs -K "$LIST"; ref+=("$(since "$t0")")
done
[ "$(find "$WORK/cold-home/ef-minecraft" -type f | wc -l)" = 2000 ] || { echo "cold sync incomplete" >&2; exit 1; }
o=$(best "${ours[@]}") r=$(best "${ref[@]}")
row "cold sync, 2000 x 16 KiB (files/s ratio)" "$o" "$r" "$(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.2f", r / o }')" ">= 1.00"

# Planning alone, CPU time of the planning thread.
p10=() p100=()
for _ in 1 2 3; do
  p10+=("$("$BIN" plan 10000)")
  p100+=("$("$BIN" plan 100000)")
done
a=$(best "${p100[@]}") b=$(best "${p10[@]}")
row "plan 100k vs 10k entries (time ratio)" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" "<= 12"
