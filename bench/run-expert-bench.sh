#!/usr/bin/env bash
# Runs the expert benchmark (host operations, refresh loop, property bag, text conversions).
# Usage: bench/run-expert-bench.sh [extra Google Benchmark flags]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir=$root/build/bench
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$dir" --target expert_bench -j 2
"$dir/bench/expert_bench" "$@"
