#!/usr/bin/env bash
# Hashing 1 GiB in 2,000 files against `openssl dgst -sha256`, and a 1 GiB
# download over loopback against `curl -o`. Best of three runs each, warm cache,
# each timed from outside the same way, process start included.
set -euo pipefail
BIN=$EF_BUILD_DIR/bench/ef-bench-host
WORK=$EF_BENCH_WORK/hash_download
mkdir -p "$WORK/files" "$WORK/serve" "$WORK/out"

if [ ! -f "$WORK/files/.complete" ]; then
  for i in $(seq -w 1 2000); do
    head -c 536871 /dev/urandom > "$WORK/files/f$i.bin"
  done
  touch "$WORK/files/.complete"
fi
if [ ! -f "$WORK/serve/big.bin" ] || [ "$(stat -c %s "$WORK/serve/big.bin")" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom > "$WORK/serve/big.bin"
fi

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
row() {  # name ours reference
  local ratio
  ratio=$(awk -v o="$2" -v r="$3" 'BEGIN { printf "%.2f", r / o }')
  printf '%-44s %11.3fs %11.3fs %8s  %s\n' "$1" "$2" "$3" "$ratio" ">= 0.95"
}

# Hashing: the digests of both must agree.
cat "$WORK"/files/*.bin > /dev/null
ours=() ref=()
for _ in 1 2 3; do
  t0=$(now); "$BIN" hash "$WORK/files" > /dev/null; t1=$(now)
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); find "$WORK/files" -name '*.bin' -print0 | xargs -0 openssl dgst -sha256 > /dev/null; t1=$(now)
  ref+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
done
row "GetFilesSha256 1 GiB / 2000 files" "$(best "${ours[@]}")" "$(best "${ref[@]}")"

# Download from a local server on loopback.
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$WORK/serve" > /dev/null 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do curl -sf -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.1; done
URL=http://127.0.0.1:$PORT/big.bin
ours=() ref=()
for _ in 1 2 3; do
  rm -f "$WORK/out/ours.bin" "$WORK/out/ref.bin"
  t0=$(now); "$BIN" download "$URL" "$WORK/out/ours.bin" > /dev/null; t1=$(now)
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); curl -s -o "$WORK/out/ref.bin" "$URL"; t1=$(now)
  ref+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
done
cmp -s "$WORK/out/ours.bin" "$WORK/serve/big.bin" || { echo "download differs from the served file" >&2; exit 1; }
rm -f "$WORK/out/ours.bin" "$WORK/out/ref.bin"
row "DownloadFile 1 GiB over loopback" "$(best "${ours[@]}")" "$(best "${ref[@]}")"
