#!/usr/bin/env bash
# Builds the Debian packages into build/packages/.
#
# Usage: scripts/package.sh [amd64|armhf]...   (default: both)
#   amd64  built natively (on an amd64 machine)
#   armhf  cross-built with cmake/arm-linux-gnueabihf.cmake
# Each architecture has its own build tree, build/package-<arch>, configured for the
# packages' prefix /usr/local/zul (the configuration path compiled into the plug-in) without
# tests. Installs what it needs first (Debian packages: root or sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/packages
prefix=/usr/local/zul

arches=("$@")
((${#arches[@]})) || arches=(amd64 armhf)
native=$(dpkg --print-architecture)
deps=(package)
for arch in "${arches[@]}"; do
  case $arch in
    amd64 | armhf) [[ $arch == "$native" ]] || deps+=(cross) ;;
    *) echo "package.sh: unknown architecture '$arch' (amd64 or armhf)" >&2; exit 2 ;;
  esac
done
bash "$root/scripts/install-deps.sh" "${deps[@]}"

mkdir -p "$out"
for arch in "${arches[@]}"; do
  dir=$root/build/package-$arch
  args=("-DCMAKE_INSTALL_PREFIX=$prefix" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [[ $arch != "$native" ]]; then
    if [[ $arch != armhf || $native != amd64 ]]; then
      echo "package.sh: cannot build $arch packages on $native" >&2
      exit 2
    fi
    args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-linux-gnueabihf.cmake")
  fi
  echo "=== package $arch: configure and build ($dir)"
  if ! { cmake -S "$root" -B "$dir" "${args[@]}" && cmake --build "$dir" -j "$(nproc)"; } \
    >"$dir.log" 2>&1; then
    tail -n 40 "$dir.log" >&2
    echo "package.sh: the $arch build failed (whole log: $dir.log)" >&2
    exit 1
  fi
  got=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake")
  if [[ $got != "$arch" ]]; then
    echo "package.sh: the $arch build makes packages for '$got'" >&2
    exit 1
  fi
  echo "=== package $arch: cpack"
  rm -f "$dir"/packages/*.deb
  if ! (cd "$dir" && cpack -G DEB -B "$dir/packages" >"$dir/cpack.log" 2>&1); then
    cat "$dir/cpack.log" >&2
    echo "package.sh: cpack failed for $arch" >&2
    exit 1
  fi
  for deb in "$dir"/packages/*.deb; do
    cp "$deb" "$out/"
    echo "$out/$(basename "$deb")"
  done
done
