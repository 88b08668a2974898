#!/usr/bin/env bash
# Runs every benchmark case (bench/cases/*.sh) against the build in $1 and
# prints one table of ratios, each measured against its reference in the same run.
set -euo pipefail
BUILD=${1:?build folder}
HERE=$(cd "$(dirname "$0")" && pwd)
export EF_BUILD_DIR=$BUILD
export EF_BENCH_WORK=${EF_BENCH_WORK:-$HERE/out}
mkdir -p "$EF_BENCH_WORK"
printf '%-44s %12s %12s %8s  %s\n' "benchmark" "ours" "reference" "ratio" "goal"
for case in "$HERE"/cases/*.sh; do
  [ -e "$case" ] || continue
  bash "$case"
done
