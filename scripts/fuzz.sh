#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer), replays
# each seed corpus in fuzz/corpus/<target>, then fuzzes each target for a bounded time.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   seconds-per-target  default 45; 0 only replays the corpora
#   target              default all: ini_roundtrip utf8 bag bus_file
# New inputs found while fuzzing go to build/fuzz/corpus/<target> (not into the repository);
# a crash leaves its input as build/fuzz/crash-<target>-* and fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
seconds=${1:-45}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(ini_roundtrip utf8 bag bus_file)
dir=$root/build/fuzz

echo "=== fuzz: configure and build"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DZUL_FUZZ=ON -DBUILD_TESTING=OFF \
  -DZUL_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$dir" -j 2 --target "${targets[@]/#/fuzz_}"

# A Latin-1 locale for the locale conversions of fuzz_utf8 (the machine need not have one).
if command -v localedef >/dev/null && [ ! -e "$dir/locales/en_US.ISO-8859-1/LC_CTYPE" ]; then
  mkdir -p "$dir/locales"
  localedef -i en_US -f ISO-8859-1 "$dir/locales/en_US.ISO-8859-1" >/dev/null 2>&1 || true
fi
export ZUL_FUZZ_LOCPATH=$dir/locales

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  exe=$dir/fuzz/fuzz_$t
  seeds=$root/fuzz/corpus/$t
  work=$dir/corpus/$t
  mkdir -p "$work"
  echo "=== fuzz_$t: replay $(ls "$seeds" | wc -l) seeds"
  "$exe" -runs=0 -artifact_prefix="$dir/crash-$t-" "$seeds" 2>&1 | tail -n 2
  if ((seconds > 0)); then
    echo "=== fuzz_$t: ${seconds}s"
    # -timeout: one input taking 10 s counts as a hang; -rss_limit_mb guards the 2-core box.
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
      -artifact_prefix="$dir/crash-$t-" -print_final_stats=1 "$work" "$seeds" 2>&1 |
      grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==|SUMMARY)|cov:' |
      tail -n 6
    # grep ate the fuzzer's own status: a crash input left behind is the failure signal.
    if compgen -G "$dir/crash-$t-*" >/dev/null; then
      echo "fuzz_$t: crash input(s) left in $dir" >&2
      exit 1
    fi
  fi
done
