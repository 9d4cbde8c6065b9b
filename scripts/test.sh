#!/usr/bin/env bash
# Builds and runs the tests. Usage: scripts/test.sh [native|arm|asan|tsan]...  (default: native)
#   native  the whole suite, host build
#   arm     the whole suite cross-built for arm-linux-gnueabihf, run under qemu-arm
#   asan    the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan    the tests labelled "threads" under ThreadSanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

leg() {
  local name=$1; shift
  local dir=$root/build/$name
  echo "=== $name: configure and build"
  cmake -S "$root" -B "$dir" -DCMAKE_INSTALL_PREFIX="$dir/stage" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

legs=("$@")
((${#legs[@]})) || legs=(native)
deps=()
for l in "${legs[@]}"; do
  case $l in
    arm) deps+=(arm) ;;
    *) deps+=(test) ;;
  esac
done
bash "$root/scripts/install-deps.sh" "${deps[@]}"
for l in "${legs[@]}"; do
  case $l in
    native) leg native; run_ctest "$root/build/native" ;;
    # The ARM build installs with a multiarch library directory, as a Debian /usr install does.
    arm)    leg arm -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-linux-gnueabihf.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf
            run_ctest "$root/build/arm" -LE native-only ;;
    asan)   leg asan -DZUL_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
              run_ctest "$root/build/asan" -LE no-sanitizer ;;
    tsan)   leg tsan -DZUL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
            # ThreadSanitizer needs the classic address-space layout on kernels with high
            # mmap randomisation; setarch -R turns randomisation off for the run.
            TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
              setarch "$(uname -m)" -R ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L threads ;;
    *) echo "unknown leg: $l" >&2; exit 2 ;;
  esac
done
