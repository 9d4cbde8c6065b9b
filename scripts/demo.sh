#!/usr/bin/env bash
# The one-command demo: installs the native build tools (cmake, g++, make, CLI11; Debian
# packages, so root or sudo the first time), builds the product, installs it together
# with the sample device configuration into a staging prefix inside the build tree
# (build/demo/stage), and runs zulcan-host against the bus simulator's built-in demo bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build
build=$root/build/demo
stage=$build/stage

echo "=== build and install into $stage"
# No tests: those are scripts/test.sh's, and would need GoogleTest.
cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_TESTING=OFF >/dev/null
# What gets installed: the plug-in, the CAN device library (here the simulator) and the host.
cmake --build "$build" -j "$(nproc)" --target zulcansae zulcanfirmwareupdate zulcan-host
# Only what the demo runs (component runtime); the INI library's development files are not built.
cmake --install "$build" --component runtime >/dev/null

host=$stage/bin/zulcan-host
unset ZULCAN_SIM_BUS # no bus file: the simulator's built-in demo bus
echo
echo "\$ $host items"
"$host" items
echo
echo "\$ $host props \"Hoist Drive Left\""
"$host" props "Hoist Drive Left"
