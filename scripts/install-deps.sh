#!/usr/bin/env bash
# Installs the Debian packages that a script needs, when any is missing. Uses apt-get, so it
# needs root or sudo (and the network) the first time; once everything is there it only asks
# dpkg and changes nothing.
#
# Usage: scripts/install-deps.sh [GROUP]...   (no group: every group)
#   build     the native build tools, CLI11, pkgconf and web: enough to build, install and run the
#             product (demo.sh)
#   web       cpp-httplib and nlohmann-json, which the host's web console (serve) is built on
#   test      build + GoogleTest/GoogleMock, Google Benchmark, binutils, locales (localedef
#             makes the test locales) and python3 (the web console's API test): the native,
#             asan and tsan test legs
#   arm       test + the ARM cross compiler and qemu-user: the arm test leg
#   cross     the ARM cross compiler and qemu-user alone (the armhf package)
#   package   build + dpkg-dev, file and lintian: the Debian packages and their checks
#   valgrind  valgrind (instruction budgets, memcheck runs)
#   fuzz      build + clang, its runtime libraries (libFuzzer) and locales
#   format    clang-format
#   browser   Chromium, its WebDriver and python3-selenium: the web console's browser test
set -euo pipefail

declare -A groups=(
  [build]="cmake g++ make libcli11-dev pkgconf @web"
  [web]="libcpp-httplib-dev nlohmann-json3-dev"
  [test]="@build libgtest-dev libgmock-dev libbenchmark-dev binutils locales python3"
  [cross]="g++-arm-linux-gnueabihf qemu-user"
  [arm]="@test @cross"
  [package]="@build dpkg-dev file binutils lintian"
  [valgrind]="valgrind"
  [fuzz]="@build clang libclang-rt-14-dev locales"
  [format]="clang-format"
  [browser]="chromium chromium-driver python3-selenium"
)

wanted=("$@")
((${#wanted[@]})) || wanted=("${!groups[@]}")

packages=()
add_group() {
  local name=$1 item
  if [[ -z ${groups[$name]+set} ]]; then
    echo "install-deps: unknown group '$name' (groups: ${!groups[*]})" >&2
    exit 2
  fi
  for item in ${groups[$name]}; do
    if [[ $item == @* ]]; then
      add_group "${item#@}"
    else
      packages+=("$item")
    fi
  done
}
for g in "${wanted[@]}"; do
  add_group "$g"
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
