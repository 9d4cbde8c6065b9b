#!/usr/bin/env bash
# Installs the Debian packages the build, the ARM leg and the checks need, when any is missing.
set -euo pipefail
packages=(cmake g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          g++-arm-linux-gnueabihf qemu-user valgrind clang-format file binutils
          libclang-rt-14-dev locales libcli11-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
