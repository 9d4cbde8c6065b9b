#!/usr/bin/env bash
# Installs a configured and built tree in each way CMake installs and checks the result file by
# file, then runs the installed zulcan-host to see that it finds its plug-in.
#
# Usage: check_install.sh BUILD_DIR PREFIX BINDIR LIBDIR [EMULATOR...]
#   PREFIX, BINDIR, LIBDIR: the build's CMAKE_INSTALL_PREFIX, CMAKE_INSTALL_BINDIR and
#   CMAKE_INSTALL_LIBDIR; EMULATOR runs the target's programs (qemu-arm for a cross build).
#
# Ways: DESTDIR; --prefix at install time; both. Also: a second install over a changed
# configuration keeps it; --library overrides where the plug-in is looked for.
set -uo pipefail

build=$1 prefix=$2 bindir=$3 libdir=$4
shift 4
emulator=("$@")
source_ini=$(cd "$(dirname "$0")/.." && pwd)/expert/can_devices.ini
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')

work=$(mktemp -d /tmp/zulcan-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=packaging/checks.sh
source "$(dirname "$0")/checks.sh"

# Everything an install of the build puts down, under the install prefix INSIDE a root: the
# plug-in's files and the INI library's development files.
expected_files() {  # INSIDE
  printf '%s\n' \
    "$1/$bindir/zulcan-host" \
    "$1/$libdir/libzulcansae.so.1 -> libzulcansae.so.1.0.0" \
    "$1/$libdir/libzulcansae.so.1.0.0" \
    "$1/$libdir/libzulcanfirmwareupdate.so" \
    "$1/share/can_devices.ini" \
    "$1/include/ini/ini.h" \
    "$1/$libdir/libzulini.a" \
    "$1/$libdir/libzulini.so -> libzulini.so.1" \
    "$1/$libdir/libzulini.so.1 -> libzulini.so.1.0.0" \
    "$1/$libdir/libzulini.so.1.0.0" \
    "$1/$libdir/pkgconfig/zulini.pc" \
    "$1/$libdir/cmake/zulini/zuliniConfig.cmake" \
    "$1/$libdir/cmake/zulini/zuliniConfigVersion.cmake" \
    "$1/$libdir/cmake/zulini/zuliniTargets.cmake" \
    "$1/$libdir/cmake/zulini/zuliniTargets-$build_type.cmake" | sed 's|//*|/|g' | sort
}
# What is under ROOT: files, and symbolic links with their targets.
installed_files() {  # ROOT
  (cd "$1" && find . \( -type f -o -type l \) -printf '/%P\n' | sort | while read -r f; do
    if [[ -L .$f ]]; then echo "$f -> $(readlink ".$f")"; else echo "$f"; fi
  done)
}
# The plug-in path `zulcan-host info` reports in FILE.
loaded_library() { sed -n 's/^Library  *//p' "$1"; }

# install NAME DESTDIR|- PREFIX|-: runs cmake --install; the output is left in $work/NAME.log.
install() {
  local name=$1 destdir=$2 other=$3 args=()
  [[ $other == - ]] || args=(--prefix "$other")
  if [[ $destdir == - ]]; then
    env -u DESTDIR cmake --install "$build" "${args[@]}" >"$work/$name.log" 2>&1
  else
    DESTDIR=$destdir cmake --install "$build" "${args[@]}" >"$work/$name.log" 2>&1
  fi
}

# host NAME PROGRAM ARGS...: runs an installed host; $work/NAME.out holds what it printed.
host() {
  local name=$1
  shift
  "${emulator[@]}" "$@" >"$work/$name.out" 2>&1
}

if [[ $bindir == /* || $libdir == /* ]]; then
  echo "install checks: skipped, they need relative install directories (have $bindir, $libdir)"
  exit 77
fi

# The ways to install: name, DESTDIR, --prefix, the root that receives every file, the install
# prefix inside that root, and whether the warning about the compiled-in configuration path is
# due.
ways=(
  "destdir|$work/destdir|-|$work/destdir|$prefix|no"
  "prefix|-|$work/other|$work/other||yes"
  "destdir+prefix|$work/both|/opt/zulcan-check|$work/both|/opt/zulcan-check|yes"
)
for way in "${ways[@]}"; do
  IFS='|' read -r name destdir other root inside warn <<<"$way"
  installed=$root$inside
  if ! install "$name" "$destdir" "$other"; then
    fail "$name: cmake --install failed"
    cat "$work/$name.log"
    continue
  fi
  if diff <(expected_files "$inside") <(installed_files "$root") >"$work/$name.diff"; then
    pass
  else
    fail "$name: installed files differ from the expected ones (< expected, > installed)"
    cat "$work/$name.diff"
  fi
  if cmp -s "$source_ini" "$installed/share/can_devices.ini"; then pass; else
    fail "$name: the configuration is not the sample"
  fi
  if [[ $warn == yes ]]; then
    # CMake wraps the warning's lines.
    if tr -s ' \n' '  ' <"$work/$name.log" | grep -qF "still reads $prefix/share/can_devices.ini,"
    then
      pass
    else
      fail "$name: no warning that the plug-in reads $prefix/share/can_devices.ini"
      cat "$work/$name.log"
    fi
  elif grep -q "CMake Warning" "$work/$name.log"; then
    fail "$name: unexpected warning"
    cat "$work/$name.log"
  else
    pass
  fi

  # The installed host finds the installed plug-in through the install layout.
  program=$installed/$bindir/zulcan-host
  plugin=$(realpath "$installed/$libdir/libzulcansae.so.1")
  if host "$name-version" "$program" --version &&
    grep -qxF "zulcan-host $version" "$work/$name-version.out"; then
    pass
  else
    fail "$name: zulcan-host --version"
    cat "$work/$name-version.out"
  fi
  if host "$name-info" "$program" info && [[ $(loaded_library "$work/$name-info.out") == "$plugin" ]]
  then
    pass
  else
    fail "$name: zulcan-host info did not load $plugin"
    cat "$work/$name-info.out"
  fi
done

# Installing again over a configuration the user changed keeps the user's file.
config=$work/destdir$prefix/share/can_devices.ini
echo "; the user's own" >"$config"
if install again "$work/destdir" - && [[ $(cat "$config") == "; the user's own" ]] &&
  grep -q "Keeping existing: $config" "$work/again.log"; then
  pass
else
  fail "a second install did not keep the changed configuration"
  cat "$work/again.log"
fi

# --library overrides the layout: a host copied away from its install loads the plug-in only
# when told where it is.
mkdir -p "$work/away"
cp "$work/destdir$prefix/$bindir/zulcan-host" "$work/away/"
plugin=$work/destdir$prefix/$libdir/libzulcansae.so.1
if host away "$work/away/zulcan-host" info; then
  fail "a host away from its install still found a plug-in"
  cat "$work/away.out"
elif grep -q "cannot load the plug-in" "$work/away.out"; then
  pass
else
  fail "a host away from its install: unexpected failure"
  cat "$work/away.out"
fi
if host away-library "$work/away/zulcan-host" --library "$plugin" info &&
  [[ $(loaded_library "$work/away-library.out") == "$plugin" ]]; then
  pass
else
  fail "--library $plugin was not loaded"
  cat "$work/away-library.out"
fi

finish "install checks"
