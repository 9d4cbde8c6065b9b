#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh made.
#
# Usage: packaging/check_packages.sh [DIR]   (default build/packages)
#
# The zulcan packages: control fields (name, version, architecture, Depends, conffiles), the file
# list, that the binaries are built for the architecture the control file names (dpkg refuses
# a package of another architecture), and lintian without errors.
# amd64: installed with dpkg into a scratch root; zulcan-host items run from there against the
# demo bus, with the scratch root's /usr/local mounted over the real one in a private mount
# namespace (the plug-in reads its configuration at the compiled-in /usr/local/zul path); an
# upgrade keeps a configuration the user changed.
# armhf: extracted; zulcan-host --version and info run under qemu-arm.
# libzulini-dev (both): its files, Depends on libc alone, lintian; amd64: a C program builds
# against the extracted static library.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/packages}
prefix=/usr/local/zul
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/package-amd64/CMakeCache.txt")
sysroot=/usr/arm-linux-gnueabihf

work=$(mktemp -d /tmp/zulcan-packages.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=packaging/checks.sh
source "$(dirname "$0")/checks.sh"
same() {  # WANT GOT
  [[ $1 == "$2" ]] || { printf 'want: %s\ngot:  %s\n' "$1" "$2"; return 1; }
}

# What every package holds, apart from the directories.
expected_contents() {
  printf '%s\n' \
    "./usr/local/zul/bin/zulcan-host" \
    "./usr/local/zul/lib/libzulcanfirmwareupdate.so" \
    "./usr/local/zul/lib/libzulcansae.so.1 -> libzulcansae.so.1.0.0" \
    "./usr/local/zul/lib/libzulcansae.so.1.0.0" \
    "./usr/local/zul/share/can_devices.ini" \
    "./usr/share/doc/zulcan/changelog.gz" \
    "./usr/share/doc/zulcan/copyright" \
    "./usr/share/lintian/overrides/zulcan"
}
contents() {  # DEB
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort
}

# depends_ok DEB PACKAGES: the Depends line names each of the library packages PACKAGES once,
# plainly (no architecture qualifier, no cross-toolchain package), and no other package.
depends_ok() {
  local depends names
  depends=$(dpkg-deb -f "$1" Depends)
  names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | tr '\n' ' ')
  same "$(tr ' ' '\n' <<<"$2" | sort | tr '\n' ' ')" "$names" || return 1
  ! grep -qE ':|-cross' <<<"$depends" || { echo "Depends: $depends"; return 1; }
}

# depends_satisfied DEB: every versioned dependency is met by this machine's packages.
depends_satisfied() {
  local dep name op want have
  while read -r dep; do
    name=${dep%% *}
    have=$(dpkg-query -W -f='${Version}' "$name:$(dpkg --print-architecture)") || return 1
    if [[ $dep =~ \((..)\ (.*)\) ]]; then
      op=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
      dpkg --compare-versions "$have" "$op" "$want" || { echo "$name $have: not $op $want"; return 1; }
    fi
  done < <(dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//')
}

# machine_is DEB MACHINE: readelf's Machine of every ELF file in the package.
machine_is() {
  local tree f bad=0
  tree=$work/machine-$(basename "$1")
  dpkg-deb -x "$1" "$tree"
  while read -r f; do
    if ! readelf -h "$f" | grep -qE "^ *Machine: +$2\$"; then
      echo "$f: $(readelf -h "$f" | grep Machine)"
      bad=1
    fi
  done < <(find "$tree" -type f -name 'zulcan-host' -o -type f -name '*.so*')
  return $bad
}

# lintian_clean DEB: lintian finds no error; prints its other findings, and the tags the
# package overrides (shown separately: with --show-overrides lintian counts them as found).
lintian_clean() {
  local status
  lintian --fail-on error "$1" 2>&1 | grep -v "running with root privileges"
  status=${PIPESTATUS[0]}
  lintian --show-overrides "$1" 2>/dev/null | grep '^O:'
  return "$status"
}

for arch in amd64 armhf; do
  deb=$dir/zulcan_${version}_$arch.deb
  if [[ ! -f $deb ]]; then
    fail "no $deb (run scripts/package.sh)"
    continue
  fi
  echo "=== $(basename "$deb")"
  check "$arch: Package" same zulcan "$(dpkg-deb -f "$deb" Package)"
  check "$arch: Version" same "$version" "$(dpkg-deb -f "$deb" Version)"
  check "$arch: Architecture" same "$arch" "$(dpkg-deb -f "$deb" Architecture)"
  # The amd64 host has the web console, built on Debian's cpp-httplib library; the armhf
  # build has no such library for its target and leaves the console out.
  case $arch in
    amd64) libraries="libc6 libcpp-httplib0.11 libgcc-s1 libstdc++6" ;;
    armhf) libraries="libc6 libgcc-s1 libstdc++6" ;;
  esac
  check "$arch: Depends" depends_ok "$deb" "$libraries"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null
  check "$arch: conffiles" same "$prefix/share/can_devices.ini" "$(cat "$work/conffiles")"
  check "$arch: contents" diff <(expected_contents) <(contents "$deb")
  case $arch in
    amd64) check "$arch: binaries are x86-64" machine_is "$deb" "Advanced Micro Devices X86-64" ;;
    armhf) check "$arch: binaries are ARM" machine_is "$deb" "ARM" ;;
  esac
  echo "--- lintian $(basename "$deb")"
  if lintian_clean "$deb" >"$work/lintian"; then pass; else fail "$arch: lintian reports errors"; fi
  cat "$work/lintian"
done

# The INI library's development package: what it holds, that its libraries depend on libc
# alone, and that a C program builds against it (amd64, from the extracted tree).
dev_contents() {  # ARCH
  local lib=./usr/local/zul/lib
  printf '%s\n' \
    "./usr/local/zul/include/ini/ini.h" \
    "$lib/cmake/zulini/zuliniConfig.cmake" \
    "$lib/cmake/zulini/zuliniConfigVersion.cmake" \
    "$lib/cmake/zulini/zuliniTargets-relwithdebinfo.cmake" \
    "$lib/cmake/zulini/zuliniTargets.cmake" \
    "$lib/libzulini.a" \
    "$lib/libzulini.so -> libzulini.so.1" \
    "$lib/libzulini.so.1 -> libzulini.so.1.0.0" \
    "$lib/libzulini.so.1.0.0" \
    "$lib/pkgconfig/zulini.pc" \
    "./usr/share/doc/libzulini-dev/changelog.gz" \
    "./usr/share/doc/libzulini-dev/copyright" \
    "./usr/share/lintian/overrides/libzulini-dev"
}
builds_against() {  # DEB
  local tree=$work/dev-tree
  dpkg-deb -x "$1" "$tree"
  printf '#include <ini/ini.h>\nint main(void) {\n  IniDocument* d = iniCreate(0);\n'\
'  int ok = d && iniSetInt32(d, "A", "k", 7) == 1;\n  iniDestroy(d);\n  return ok ? 0 : 1;\n}\n' \
    >"$work/consumer.c"
  gcc -std=c11 -I"$tree$prefix/include" "$work/consumer.c" "$tree$prefix/lib/libzulini.a" \
    -o "$work/consumer" && "$work/consumer"
}
for arch in amd64 armhf; do
  deb=$dir/libzulini-dev_${version}_$arch.deb
  if [[ ! -f $deb ]]; then
    fail "no $deb (run scripts/package.sh)"
    continue
  fi
  echo "=== $(basename "$deb")"
  check "$arch dev: Package" same libzulini-dev "$(dpkg-deb -f "$deb" Package)"
  check "$arch dev: Architecture" same "$arch" "$(dpkg-deb -f "$deb" Architecture)"
  check "$arch dev: Depends" same "libc6" "$(dpkg-deb -f "$deb" Depends | sed 's/ (.*//')"
  check "$arch dev: contents" diff <(dev_contents) <(contents "$deb")
  [[ $arch == amd64 ]] && check "amd64 dev: a C program builds against it" builds_against "$deb"
  echo "--- lintian $(basename "$deb")"
  if lintian_clean "$deb" >"$work/lintian"; then pass; else fail "$arch dev: lintian reports errors"; fi
  cat "$work/lintian"
done

amd64=$dir/zulcan_${version}_amd64.deb
armhf=$dir/zulcan_${version}_armhf.deb

if [[ -f $amd64 ]]; then
  echo "=== amd64: install, run, upgrade"
  check "amd64: Depends met on this machine" depends_satisfied "$amd64"

  # A scratch root with an empty dpkg database: the libraries the package depends on are the
  # machine's own, so their absence from that database is forced past.
  scratch=$work/root
  mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
  : >"$scratch/var/lib/dpkg/status"
  dpkg_root() { dpkg --root="$scratch" --force-depends --force-not-root "$@" </dev/null; }
  check "amd64: dpkg -i into a scratch root" dpkg_root -i "$amd64"
  check "amd64: configuration registered as a conffile" grep -q "^ $prefix/share/can_devices.ini [0-9a-f]\{32\}\$" \
    <(dpkg-query --admindir="$scratch/var/lib/dpkg" -W -f='${Conffiles}\n' zulcan)

  # The installed host at its real path, reading the installed configuration.
  in_place() {
    local mount=(unshare -m)
    [[ $(id -u) == 0 ]] || mount=(unshare -r -m)
    # shellcheck disable=SC2016 # expanded by the inner shell
    "${mount[@]}" bash -c 'mount --bind "$1/usr/local" /usr/local && shift && exec "$@"' \
      bash "$scratch" env -u ZULCAN_SIM_BUS "$@"
  }
  # The demo bus's first drive, with what the sample configuration says about its type.
  items_ok() {
    in_place "$prefix/bin/zulcan-host" items &&
      in_place "$prefix/bin/zulcan-host" items |
      grep -qE "^Hoist Drive Left +yes +QM-Drive 400 +1 +yes +yes +yes$"
  }
  check "amd64: zulcan-host items from the installed package" items_ok

  # An upgrade (the same package as a newer version) keeps the configuration the user changed.
  config=$scratch$prefix/share/can_devices.ini
  printf '; changed on the controller\n' >>"$config"
  cp "$config" "$work/changed.ini"
  dpkg-deb -R "$amd64" "$work/next"
  sed -i "s/^Version: .*/Version: $version+next/" "$work/next/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" >/dev/null
  check "amd64: upgrade" dpkg_root -i "$work/next.deb"
  check "amd64: upgraded" same "$version+next" \
    "$(dpkg-query --admindir="$scratch/var/lib/dpkg" -W -f='${Version}' zulcan)"
  check "amd64: upgrade kept the changed configuration" cmp "$work/changed.ini" "$config"
fi

if [[ -f $armhf ]]; then
  echo "=== armhf: run under qemu-arm"
  tree=$work/armhf
  dpkg-deb -x "$armhf" "$tree"
  qemu=(qemu-arm -L "$sysroot")
  check "armhf: zulcan-host --version" same "zulcan-host $version" \
    "$("${qemu[@]}" "$tree$prefix/bin/zulcan-host" --version 2>&1)"
  "${qemu[@]}" "$tree$prefix/bin/zulcan-host" info >"$work/info" 2>&1
  check "armhf: zulcan-host info loads the packaged plug-in" \
    grep -qx "Library  *$tree$prefix/lib/libzulcansae.so.1.0.0" "$work/info"
fi

finish "package checks"
