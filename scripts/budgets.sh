#!/usr/bin/env bash
# Instruction budgets of the host operations and the refresh loop, counted by callgrind (exact
# and repeatable on a busy machine, unlike wall time). Builds bench/budget_driver in the native
# RelWithDebInfo build, runs it once under callgrind, prints each count against its budget and
# fails when one is over.
#
# What is counted (see bench/budget_driver.cpp): 64 devices with every text set, one type
# whose configuration section sets every key; each operation warm (run once before).
#   refresh pass     one pass over the 64 known devices, without the time spent inside the CAN
#                    library's getNumberOfDevices and getListOfDevices
#   GetItemProperties of the last device (27 properties), and of "can0"
#   CloneBag         of that device's bag
#   EnumerateItemProperties over the 65 items, with a collector that keeps every bag; budget
#                    65 times the GetItemProperties count plus 10 %
#   EnumItemNames    over the 65 items
# Usage: scripts/budgets.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

dir=$root/build/native
echo "=== budgets: build the driver (native, RelWithDebInfo)"
cmake -S "$root" -B "$dir" -DCMAKE_INSTALL_PREFIX="$dir/stage" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
cmake --build "$dir" --target budget_driver -j 2 >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
declare -A count
# Collection is switched on and off for the whole process; the driver counts on one thread
# with the refresh thread stopped. As a guard against any other thread falling into a window,
# the driver runs three times and each operation keeps its smallest count.
for run in 1 2 3; do
  if ! valgrind --tool=callgrind --collect-atstart=no \
    --toggle-collect=zulbudget_measured \
    --toggle-collect='CANDeviceInterface1::getNumberOfDevices(*' \
    --toggle-collect='CANDeviceInterface1::getListOfDevices(*' \
    --callgrind-out-file="$out/run$run.out" \
    "$dir/bench/budget_driver" >"$out/run.log" 2>&1; then
    cat "$out/run.log" >&2
    echo "budgets: the driver failed under callgrind" >&2
    exit 1
  fi
  for f in "$out"/run$run.out.*; do
    name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    total=$(sed -n 's/^totals: //p' "$f")
    if [ -n "$name" ] && [ -n "$total" ]; then
      if [ -z "${count[$name]:-}" ] || ((total < count[$name])); then
        count[$name]=$total
      fi
    fi
  done
done
for name in refresh-pass-64 get-item-properties-device enumerate-item-properties-65 \
  get-item-properties-can0 enum-item-names-65 clone-device-bag; do
  if [ -z "${count[$name]:-}" ]; then
    cat "$out/run.log" >&2
    echo "budgets: no count for $name" >&2
    exit 1
  fi
done

single=${count[get-item-properties-device]}
enumerate_budget=$((65 * single * 110 / 100))
failed=0
row() {  # label count budget
  local verdict=ok
  if (($2 > $3)); then
    verdict=OVER
    failed=1
  fi
  printf '%-52s %12s %12s  %s\n' "$1" "$2" "$3" "$verdict"
}
printf '%-52s %12s %12s\n' "operation" "instructions" "budget"
row "refresh pass, 64 known devices (without CAN calls)" "${count[refresh-pass-64]}" 25000
row "GetItemProperties, device with all texts set" "$single" 8000
row "EnumerateItemProperties, 65 items (65 x single + 10 %)" \
  "${count[enumerate-item-properties-65]}" "$enumerate_budget"
row "GetItemProperties(\"can0\")" "${count[get-item-properties-can0]}" 5000
row "EnumItemNames, 65 items" "${count[enum-item-names-65]}" 10000
row "CloneBag of a device bag (27 values)" "${count[clone-device-bag]}" 3000
if ((failed)); then
  echo "budgets: over budget" >&2
  exit 1
fi
echo "budgets: all within budget"
