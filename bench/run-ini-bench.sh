#!/usr/bin/env bash
# Runs the INI benchmark with SimpleIni side by side. SimpleIni is installed here for the
# comparison only; the product never depends on it.
# Usage: bench/run-ini-bench.sh [extra Google Benchmark flags]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
if ! dpkg-query -W -f='${Status}' libsimpleini-dev 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libsimpleini-dev
fi
dir=$root/build/bench
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$dir" --target ini_bench -j 2
"$dir/bench/ini_bench" --benchmark_min_time=0.5 "$@"
