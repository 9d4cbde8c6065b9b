#!/usr/bin/env bash
# Line coverage of the whole test suite with clang's source-based coverage (llvm-cov).
#
# Usage: scripts/coverage.sh
# Builds build/coverage with clang, runs every test, and writes
#   build/coverage/summary.txt     per-file line/function/branch figures (product code only)
#   build/coverage/coverage.lcov   the same data in lcov form
#   build/coverage/unreached.txt   every line of the expert, the property bag (and its value
#                                  store) and the INI library that no test reaches, as
#                                  file:line: text
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/coverage
flags="-fprofile-instr-generate -fcoverage-mapping"

echo "=== coverage: configure and build"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_INSTALL_PREFIX="$dir/stage" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
  -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build "$dir" -j 2

echo "=== coverage: run the tests"
rm -rf "$dir/profiles"
mkdir -p "$dir/profiles"
LLVM_PROFILE_FILE="$dir/profiles/%p-%m.profraw" ctest --test-dir "$dir" -j 2 --output-on-failure || true
llvm-profdata merge -sparse "$dir"/profiles/*.profraw -o "$dir/all.profdata"

# Every test executable and the shared libraries they load.
mapfile -t objects < <(find "$dir" -type f -perm -u+x \( -name '*_test' -o -name '*.so*' \) \
                         -not -path '*/CMakeFiles/*' -not -path '*/_googletest/*' | sort)
args=("${objects[0]}")
for o in "${objects[@]:1}"; do args+=(-object "$o"); done
ignore='(/tests/|/usr/|googletest|/fuzz/|/bench/)'
llvm-cov report "${args[@]}" -instr-profile="$dir/all.profdata" -ignore-filename-regex="$ignore" \
  > "$dir/summary.txt"
llvm-cov export "${args[@]}" -instr-profile="$dir/all.profdata" -ignore-filename-regex="$ignore" \
  -format=lcov > "$dir/coverage.lcov"

# Lines with a zero count in the files the README reports on.
awk -v root="$root/" '
  /^SF:/ { file = substr($0, 4); keep = file ~ /\/(expert|ini)\/[^\/]*\.(c|cpp|h)$/ || file ~ /\/com\/property_(bag|value)\.(cpp|h)$/ }
  keep && /^DA:/ { split(substr($0, 4), f, ","); if (f[2] == 0) print file ":" f[1] }
' "$dir/coverage.lcov" | sort -t: -k1,1 -k2,2n -u | while IFS=: read -r file line; do
  printf '%s:%s: %s\n' "${file#$root/}" "$line" "$(sed -n "${line}p" "$file" | sed 's/^ *//')"
done > "$dir/unreached.txt"

tail -n 1 "$dir/summary.txt"
echo "unreached lines (expert, bag, INI): $(wc -l < "$dir/unreached.txt") -> $dir/unreached.txt"
