#!/usr/bin/env bash
# The INI libraries side by side on the same workloads: zulini, SimpleIni, iniparser and inih.
# The three peers are installed here for the comparison only; the product never depends on them.
#   1. times (Google Benchmark, CPU time is the figure to read on a shared machine)
#   2. peak heap of a loaded document (ini_heap, a counting malloc)
#   3. instruction counts (ini_counts under valgrind --tool=callgrind)
# Usage: bench/run-ini-bench.sh [extra Google Benchmark flags]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
peers=(libsimpleini-dev libiniparser-dev libinih-dev)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
dir=$root/build/bench
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$dir" --target ini_bench ini_heap ini_counts -j 2

echo "=== machine"
lscpu | sed -n 's/^Model name: *//p'
echo "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -sr)"
gcc --version | head -n 1
dpkg-query -W -f='${Package} ${Version}\n' "${peers[@]}" libbenchmark-dev valgrind

echo "=== times"
"$dir/bench/ini_bench" --benchmark_min_time=0.5 "$@"

echo "=== peak heap of one document, creation through load (bytes)"
"$dir/bench/ini_heap"

echo "=== instructions (callgrind; read-all reads every key once)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" "$dir/bench/ini_counts" >/dev/null 2>&1
for f in "$out"/cg.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  [ -n "$name" ] || continue
  printf '%-28s %15s\n' "$name" "$(sed -n 's/^totals: //p' "$f")"
done | sort -k3,3n -k2,2 -k1,1
