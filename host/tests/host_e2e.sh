#!/usr/bin/env bash
# End-to-end checks of the installed zulcan-host against simulated bus files.
#
# Usage: host_e2e.sh setup PREFIX BUILD_DIR     install into PREFIX, write the test configuration
#        host_e2e.sh read|change PREFIX [EMULATOR...]
# Each case runs the installed program as its own process (through the emulator of a cross
# build) with ZULCAN_SIM_BUS pointing at a fresh copy of the test bus, and checks the exit
# status and what it printed. The configuration polls without pause, so no case waits for an
# interval.
set -uo pipefail

mode=$1
prefix=$2
shift 2

if [[ $mode == setup ]]; then
  cmake --install "$1" >/dev/null || exit 1
  # The plug-in reads <prefix>/share/can_devices.ini; this one replaces the sample there.
  cat >"$prefix/share/can_devices.ini" <<'INI'
; Test configuration of the host's end-to-end checks.
[Global]
SecondsBetweenUpdates=0

[Drive]
VendorName=Test Drives
MinDeviceID=1
MaxDeviceID=9
AssignDeviceIDBroadcast=False
DriverSupportRenameAlias=True
SupportSelfTest=True
FirmwareSupportUpdate=True
FirmwareFilePattern=drive-*.bin

[Sensor]
MinDeviceID=20
MaxDeviceID=29
SupportSelfTest=True
INI
  exit 0
fi

emulator=("$@")
host=$prefix/bin/zulcan-host
work=$(mktemp -d /tmp/zulcan-host-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

write_bus() {
  cat >"$work/bus.ini" <<'INI'
[Bus]
ButtonWaitMs = 300

[Device1]
Name = Pump 1
Type = Drive
ID = 3
Info0 = Serial 1-001
Info1 = Firmware 1.0
SelfTestReport = "Supply 24 V: ok\nResult: passed"
FirmwareMs = 200

[Device2]
Name = Fan Sensor
Type = Sensor
ID = 21
SelfTestResult = 2
SelfTestReport = "Probe open: FAILED\nResult: failed"
FirmwareResult = 5
FirmwareText = Image does not fit
FirmwareMs = 100

[Device3]
Name = Förderband
Type = Drive
ID = 4
INI
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run ARGS...: runs the host on the current bus; leaves $status, $work/out and $work/err.
run() {
  ZULCAN_SIM_BUS=$work/bus.ini "${emulator[@]}" "$host" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# check NAME STATUS [-o TEXT | -O REGEX | -e TEXT | -n TEXT]... -- ARGS...
#   -o/-e: standard output/error holds TEXT; -O: standard output matches REGEX;
#   -n: standard output does not hold TEXT.
check() {
  local name=$1 want=$2
  shift 2
  local checks=()
  while [[ $1 != -- ]]; do
    checks+=("$1" "$2")
    shift 2
  done
  shift
  run "$@"
  local bad=0
  [[ $status == "$want" ]] || { fail "$name: exit status $status, want $want"; bad=1; }
  local i
  for ((i = 0; i < ${#checks[@]}; i += 2)); do
    local kind=${checks[i]} text=${checks[i + 1]}
    case $kind in
      -o) grep -qF -- "$text" "$work/out" || { fail "$name: output lacks '$text'"; bad=1; } ;;
      -O) grep -qE -- "$text" "$work/out" || { fail "$name: output lacks /$text/"; bad=1; } ;;
      -e) grep -qF -- "$text" "$work/err" || { fail "$name: errors lack '$text'"; bad=1; } ;;
      -n) grep -qF -- "$text" "$work/out" && { fail "$name: output holds '$text'"; bad=1; } ;;
    esac
  done
  if ((bad)); then
    echo "--- stdout of '$name':"; cat "$work/out"
    echo "--- stderr of '$name':"; cat "$work/err"
  fi
}

# Waits up to 20 s until FILE holds TEXT.
wait_for_text() {
  local file=$1 text=$2 i
  for ((i = 0; i < 400; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

bus_has() {
  grep -qE -- "$1" "$work/bus.ini" || { fail "$2: bus file lacks /$1/"; cat "$work/bus.ini"; }
}

read_cases() {
  write_bus
  check "help" 0 -o "Usage: zulcan-host" -o "firmware ITEM IMAGE" -- --help
  check "command help" 0 -o "props ITEM [--json]" -- props --help
  check "no command" 2 -e "no command given" --
  check "unknown command" 2 -e 'unknown command "blink"' -- blink
  check "unknown option" 2 -e "unknown option --frobnicate" -- --frobnicate items
  check "missing item" 2 -e "usage: zulcan-host props ITEM" -- props
  check "id is no number" 2 -e "decimal number" -- set-id "Pump 1" 3x
  check "led state" 2 -e "'on' or 'off'" -- led "Pump 1" dim
  check "settle is no number" 2 -e "--settle-ms needs" -- --settle-ms soon items
  check "missing plug-in" 1 -e "cannot load the plug-in" -- --library "$work/none.so" items

  check "info" 0 -o "ZUL-CAN" -o "zulcan" -o "1.0.0a4" \
    -o "{67450e27-1fc6-4105-94b5-be6d09e35499}" -o "Init status  0 (ok)" -- info

  check "items" 0 -O "^NAME +PRESENT +TYPE +ID +FIRMWARE +RENAME +SELFTEST" \
    -O "^can0 +yes +CAN Interface +- +no +- +-" \
    -O "^Pump 1 +yes +Drive +3 +yes +yes +yes" \
    -O "^Fan Sensor +yes +Sensor +21 +no +no +yes" -- items
  check "items, clean exit" 0 -O "^Pump 1 +yes" -- --clean-exit items
  check "items as JSON" 0 \
    -o '{"name": "Pump 1", "present": true, "type": "Drive", "id": 3, "firmware": true, "rename": true, "selftest": true}' \
    -o '{"name": "can0", "present": true, "type": "CAN Interface", "id": null' -- items --json
  LC_ALL=C.UTF-8 check "items in a UTF-8 locale" 0 -O "^Förderband +yes +Drive +4" -- items

  check "props" 0 -o 'Properties of "Pump 1"' \
    -O '^0x0101D000 +name +string +"Pump 1"$' \
    -O '^0x01004000 +vendor +string +"Test Drives"$' \
    -O '^0x1A110000 +device ID +uint32 +3$' \
    -O '^0x01024000 +present +int32 +1$' \
    -O '^0x1A115000 +LED on +bool +false$' \
    -O '^0x01037000 +fixed \(class\) +uint32 +917504 \(0x000E0000\)$' -- props "Pump 1"
  check "props as JSON" 0 -o '{"item": "Pump 1", "properties": [' \
    -o '{"tag": "0x1A110000", "name": "device ID", "kind": "uint32", "value": 3}' \
    -o '{"tag": "0x0101D000", "name": "name", "kind": "string", "value": "Pump 1"}' \
    -- props --json "Pump 1"
  check "props of the interface" 0 -O '^0x01004000 +vendor +string +"Quellmark"$' \
    -n "0x1A110000" -- props can0
  check "props, clean exit" 0 -O '^0x1A111000 +info text 1 +string +"Firmware 1.0"$' \
    -- --clean-exit props "Pump 1"
  check "props of an unknown item" 1 -e 'cannot read the properties of "Nobody"' \
    -e "E_FAIL (0x80004005): unspecified failure" -- props Nobody

  # watch: devices vanish and come back while it runs; a stop signal ends it cleanly.
  ZULCAN_SIM_BUS=$work/bus.ini "${emulator[@]}" "$host" watch --refresh-ms 20 \
    >"$work/watch" 2>"$work/watch.err" &
  local pid=$!
  if wait_for_text "$work/watch" "Fan Sensor"; then
    sed -i 's/^Name = Fan Sensor$/&\nPresent = False/' "$work/bus.ini"
    wait_for_text "$work/watch" '"Fan Sensor" vanished' || fail "watch: no vanish reported"
    sed -i '/^Present = False$/d' "$work/bus.ini"
    wait_for_text "$work/watch" '"Fan Sensor" appeared' || fail "watch: no return reported"
  else
    fail "watch: the items never showed"
  fi
  kill -TERM "$pid" # as Ctrl-C would; background jobs of a script ignore SIGINT
  wait "$pid"
  status=$?
  [[ $status == 0 ]] || fail "watch: exit status $status after SIGTERM, want 0"
  grep -qE "^Fan Sensor +no" "$work/watch" || fail "watch: no table with the sensor absent"
  if ((failures)); then
    echo "--- watch output:"; cat "$work/watch" "$work/watch.err"
  fi
}

change_cases() {
  printf 'image bytes' >"$work/drive-2.0.bin"

  write_bus
  check "rename" 0 -o 'Renamed "Pump 1" to "Pump 9"' -- rename "Pump 1" "Pump 9"
  bus_has "^Name = \"?Pump 9\"?$" "rename"
  check "renamed device listed" 0 -O "^Pump 9 +yes +Drive" -n "Pump 1" -- items
  check "rename to a name in use" 1 \
    -e 'rename "Pump 9" to "Fan Sensor": E_NAME_IN_USE (0x8004037B): name already in use by another item' \
    -- rename "Pump 9" "Fan Sensor"
  check "rename of the interface" 1 -e "E_ITEM_NOT_FOUND (0x80040375)" -- rename can0 can1

  write_bus
  check "set-id direct" 0 -o 'Done: device ID of "Pump 1" set to 5' -n "press" -- set-id "Pump 1" 5
  bus_has "^ID = 5$" "set-id direct"
  check "set-id out of range" 1 -o "Device ID must be in the range 1 - 9" \
    -e "E_INVALIDARG (0x80070057)" -- set-id "Pump 1" 12
  check "set-id by broadcast, nobody presses" 1 \
    -o "Please press the user button on the device within 5 seconds" \
    -e "failure reported by the CAN device library" -- set-id "Fan Sensor" 22
  sed -i 's/^Name = Fan Sensor$/&\nButtonPressed = True/' "$work/bus.ini"
  check "set-id by broadcast" 0 -o "Please press the user button" \
    -o 'Done: device ID of "Fan Sensor" set to 22' -- set-id "Fan Sensor" 22
  bus_has "^ID = 22$" "set-id by broadcast"
  check "set-id of the interface" 1 -e "E_ITEM_NOT_FOUND (0x80040375)" -- set-id can0 5

  write_bus
  check "led on" 0 -o 'Done: LED of "Pump 1" switched on' -- led "Pump 1" on
  bus_has "^Led = True$" "led on"
  check "led off, clean exit" 0 -o "switched off" -- --clean-exit led "Pump 1" off
  bus_has "^Led = False$" "led off"

  check "selftest passes" 0 -o 'Self test of "Pump 1":' -o "  Supply 24 V: ok" \
    -o "Self test passed" -- selftest "Pump 1"
  check "selftest fails" 1 -o "  Probe open: FAILED" -n "Self test passed" \
    -e 'self test of "Fan Sensor" failed: 2 (0x00000002)' -- selftest "Fan Sensor"
  check "selftest of the interface" 1 -e "E_TARGET_NOT_FOUND (0x80040383)" -- selftest can0

  check "firmware" 0 -o "progress " -o 'Firmware update of "Pump 1" finished' \
    -- firmware "Pump 1" "$work/drive-2.0.bin"
  check "firmware without image, clean exit" 0 -o "(without an image)" -o "finished" \
    -- --clean-exit firmware "Pump 1" --no-image
  check "firmware fails" 1 -e 'firmware update of "Fan Sensor" failed (final state: failed): Image does not fit' \
    -- firmware "Fan Sensor" "$work/drive-2.0.bin"
  check "firmware of the interface" 1 -e "E_TARGET_NOT_FOUND (0x80040383)" -- firmware can0 --no-image
  check "firmware image missing" 1 -e "cannot open image" -- firmware "Pump 1" "$work/none.bin"
  : >"$work/empty.bin"
  check "firmware image empty" 1 -e "is empty" -- firmware "Pump 1" "$work/empty.bin"
  check "firmware usage" 2 -e "needs an item and an image" -- firmware "Pump 1"
}

case $mode in
  read) read_cases ;;
  change) change_cases ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
