#!/usr/bin/env bash
# End-to-end checks of the installed zulcan-host against simulated bus files.
#
# Usage: host_e2e.sh setup PREFIX BUILD_DIR     install into PREFIX, write the test configuration
#        host_e2e.sh read|change|signals PREFIX [EMULATOR...]
# Each case runs the installed program as its own process (through the emulator of a cross
# build) with ZULCAN_SIM_BUS pointing at a fresh copy of the test bus, and checks the exit
# status and what it printed. The configuration polls without pause, so no case waits for an
# interval. Cases that run the program in the background read its output through a FIFO and
# act on what it printed; every wait is bounded by `read -t`, none sleeps.
set -uo pipefail

mode=$1
prefix=$2
shift 2

if [[ $mode == setup ]]; then
  cmake --install "$1" >/dev/null || exit 1
  # The plug-in reads <prefix>/share/can_devices.ini; this one replaces the sample there.
  # Type "Gauge" has no section: it supports nothing and takes IDs by broadcast.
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
config=$prefix/share/can_devices.ini
work=$(mktemp -d /tmp/zulcan-host-e2e.XXXXXX)
cleanup() {
  [[ -f $work/config.away ]] && mv "$work/config.away" "$config"
  rm -rf "$work"
}
trap cleanup EXIT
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

[Device4]
Name = Spare Sensor
Type = Sensor
ID = 23

[Device5]
Name = Gauge 1
Type = Gauge
ID = 40

[Device6]
Name = "Odd \"q\" b\\s\tt\nn"
Type = Gauge
ID = 41
INI
}

# set_key DEVICE_NAME KEY VALUE: adds (or replaces) KEY in the section of the named device.
set_key() {
  sed -i "/^Name = $1\$/,/^\[/{/^$2 = /d}" "$work/bus.ini"
  sed -i "s/^Name = $1\$/&\n$2 = $3/" "$work/bus.ini"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run ARGS...: runs the host on the current bus; leaves $status, $work/out and $work/err.
# OUT=FILE sends standard output there instead; TERMINAL=1 runs it on a terminal of its own
# (script(1)), where standard output and error both land in $work/out.
run() {
  if [[ -n ${TERMINAL:-} ]]; then
    : >"$work/err"
    ZULCAN_SIM_BUS=$work/bus.ini script -qec "$(printf '%q ' "${emulator[@]}" "$host" "$@")" \
      /dev/null </dev/null >"$work/out" 2>&1
  else
    ZULCAN_SIM_BUS=$work/bus.ini "${emulator[@]}" "$host" "$@" >"${OUT:-$work/out}" 2>"$work/err"
  fi
  status=$?
}

# One row of a table of cases:
# check NAME STATUS [-o TEXT | -O REGEX | -n TEXT | -e TEXT | -E REGEX | -m TEXT]... -- ARGS...
#   -o/-O: standard output holds TEXT / matches REGEX; -n: standard output lacks TEXT;
#   -e/-E: standard error holds TEXT / matches REGEX; -m: standard error lacks TEXT.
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
  local bad=0 out=${OUT:-$work/out}
  [[ $status == "$want" ]] || { fail "$name: exit status $status, want $want"; bad=1; }
  local i
  for ((i = 0; i < ${#checks[@]}; i += 2)); do
    local kind=${checks[i]} text=${checks[i + 1]}
    case $kind in
      -o) grep -qF -- "$text" "$out" || { fail "$name: output lacks '$text'"; bad=1; } ;;
      -O) grep -qE -- "$text" "$out" || { fail "$name: output lacks /$text/"; bad=1; } ;;
      -n) grep -qF -- "$text" "$out" && { fail "$name: output holds '$text'"; bad=1; } ;;
      -e) grep -qF -- "$text" "$work/err" || { fail "$name: errors lack '$text'"; bad=1; } ;;
      -E) grep -qE -- "$text" "$work/err" || { fail "$name: errors lack /$text/"; bad=1; } ;;
      -m) grep -qF -- "$text" "$work/err" && { fail "$name: errors hold '$text'"; bad=1; } ;;
    esac
  done
  if ((bad)); then
    echo "--- stdout of '$name':"; [[ -r $out && ! -c $out ]] && cat "$out"
    echo "--- stderr of '$name':"; cat "$work/err"
  fi
}

bus_has() {
  grep -qE -- "$1" "$work/bus.ini" || { fail "$2: bus file lacks /$1/"; cat "$work/bus.ini"; }
}

# ---- background runs: start, read what they print, signal them ----

# start ARGS...: runs the host in the background with standard output and error into a FIFO
# read through descriptor 3. Job control gives it SIGINT as a terminal would (a script's
# background jobs would otherwise ignore it).
start() {
  rm -f "$work/pipe" "$work/log"
  mkfifo "$work/pipe"
  set -m
  ZULCAN_SIM_BUS=$work/bus.ini "${emulator[@]}" "$host" "$@" >"$work/pipe" 2>&1 &
  pid=$!
  set +m
  exec 3<"$work/pipe"
}

# expect NAME REGEX: reads lines until one matches; fails after 30 s without one, or at the end.
expect() {
  local line
  while IFS= read -r -t 30 line <&3; do
    printf '%s\n' "$line" >>"$work/log"
    [[ $line =~ $2 ]] && return 0
  done
  fail "$1: no line matching /$2/"
  return 1
}

# finish NAME STATUS: the program must end (its output closes) within 10 s with STATUS.
finish() {
  local line rc
  while :; do
    IFS= read -r -t 10 line <&3
    rc=$?
    ((rc == 0)) || break
    printf '%s\n' "$line" >>"$work/log"
  done
  [[ -n $line ]] && printf '%s\n' "$line" >>"$work/log"
  if ((rc > 128)); then
    fail "$1: still running 10 s after the signal"
    kill -KILL "$pid"
  fi
  exec 3<&-
  wait "$pid"
  local got=$?
  [[ $got == "$2" ]] || fail "$1: exit status $got, want $2"
}

show_log() {
  echo "--- output of '$1':"
  cat "$work/log"
}

read_cases() {
  write_bus
  check "help lists commands with what they do" 0 -o "Usage: zulcan-host [OPTIONS] COMMAND" \
    -O "^  set-id +Gives a device a new device ID" -O "^  watch +Shows the item table" \
    -o "goes after '--'" -o "Exit status: 0 done" -- --help
  check "version" 0 -O "^zulcan-host [0-9]+\.[0-9]+\.[0-9]+$" -- --version
  check "command help" 0 -o "Usage: zulcan-host props [OPTIONS] ITEM" -o "--all" -- props --help
  check "no command" 2 -e "no command given" -e "Try 'zulcan-host --help'" --
  check "unknown command" 2 -e 'unknown command "blink"' -- blink
  check "unknown option" 2 -e "unknown option --frobnicate" -- --frobnicate items
  check "missing item" 2 -e "ITEM is required" -e "Try 'zulcan-host props --help'" -- props
  check "id is no number" 2 -e "device ID 3x is no decimal number" -- set-id "Pump 1" 3x
  check "negative id is a value" 2 -e "device ID -1 is out of range 0-63" -- set-id "Pump 1" -1
  check "id beyond 32 bits" 2 -e "device ID 4294967296 is out of range 0-63" \
    -- set-id "Pump 1" 4294967296
  check "dash value without --" 2 -e "unknown option -dash" -e "goes after '--'" \
    -- rename "Pump 1" -dash
  check "led state" 2 -e "dim: the LED is switched 'on' or 'off'" -- led "Pump 1" dim
  check "settle is no number" 2 -e "--settle-ms soon is no decimal number" \
    -- --settle-ms soon items
  check "firmware needs an image" 2 -e "needs an image file (or --no-image)" -- firmware "Pump 1"
  check "missing plug-in" 1 -e "cannot load the plug-in" -- --library "$work/none.so" items

  check "info" 0 -o "ZUL-CAN" -o "zulcan" -o "1.0.0a4" \
    -o "{67450e27-1fc6-4105-94b5-be6d09e35499}" -o "Init status    0 (ok)" \
    -O "^Configuration  .*/share/can_devices\.ini \(loads\)$" -o "Poll interval  0 s" -- info

  check "items" 0 -O "^NAME +PRESENT +TYPE +ID +FIRMWARE +RENAME +SELFTEST" \
    -O "^can0 +yes +CAN Interface +- +no +- +-" \
    -O "^Pump 1 +yes +Drive +3 +yes +yes +yes" \
    -O "^Fan Sensor +yes +Sensor +21 +no +no +yes" -m "warning" -- items
  check "names print escaped in tables" 0 -O '^Odd \\"q\\" b\\\\s\\tt\\nn +yes +Gauge +41' -- items
  check "items, clean exit" 0 -O "^Pump 1 +yes" -- --clean-exit items
  check "items as JSON" 0 \
    -o '{"name": "Pump 1", "present": true, "type": "Drive", "id": 3, "firmware": true, "rename": true, "selftest": true}' \
    -o '{"name": "can0", "present": true, "type": "CAN Interface", "id": null' \
    -o '{"name": "Odd \"q\" b\\s\tt\nn", "present": true' -- items --json
  OUT=/dev/full check "items into a full disk" 1 \
    -e "cannot write to standard output: No space left on device" -- items --json
  LC_ALL=C.UTF-8 check "items in a UTF-8 locale" 0 -O "^Förderband +yes +Drive +4" -- items
  LC_ALL=C check "items in the C locale" 0 -O "^Förderband +yes +Drive +4" -- items
  LC_ALL=POSIX check "JSON in the POSIX locale" 0 -o '"name": "Förderband"' -- items --json
  LC_ALL=C check "a name beyond ASCII in the C locale" 0 -o 'Properties of "Förderband"' \
    -- props "Förderband"

  check "props" 0 -o 'Properties of "Pump 1"' -O '^Identity$' -O '^  Name +Pump 1$' \
    -O '^  Vendor +Test Drives$' -O '^  Device ID +3$' -O '^Capabilities$' \
    -O '^  Firmware files +drive-\*\.bin$' -O '^  Self test +yes$' -O '^Device texts$' \
    -O '^  Info 1 +Firmware 1\.0$' -O '^State$' -O '^  Present +yes$' -O '^  LED +off$' \
    -o "fixed values not shown (--all shows them)" -n "0x01037000" -n "Fixed" -- props "Pump 1"
  check "props, all" 0 -O '^Fixed values$' -O '^  0x01037000 +Fixed +917504 \(0x000E0000\)$' \
    -O '^  0x1A110000 +Device ID +3$' -- props --all "Pump 1"
  check "props as JSON" 0 -o '{"item": "Pump 1", "properties": [' \
    -o '{"tag": "0x1A110000", "group": "identity", "label": "Device ID", "kind": "uint32", "value": 3}' \
    -o '{"tag": "0x01024000", "group": "state", "label": "Present", "kind": "int32", "value": 1}' \
    -o '"group": "fixed"' -- props --json "Pump 1"
  check "props of the interface" 0 -O '^  Vendor +Quellmark$' -n "Device ID" -- props can0
  check "props, clean exit" 0 -O '^  Info 1 +Firmware 1\.0$' -- --clean-exit props "Pump 1"
  check "props of a mistyped name" 1 \
    -e "no item is named \"Pump 2\" (did you mean \"Pump 1\"?); 'zulcan-host items' lists them" \
    -- props "Pump 2"
  check "props of an unknown name" 1 -e "no item is named \"Nobody\"; 'zulcan-host items'" \
    -- props Nobody
  check "props of a name with quotes, a backslash, a tab and a line feed" 0 \
    -o 'Properties of "Odd \"q\" b\\s\tt\nn"' -O '^  Name +Odd \\"q\\" b\\\\s\\tt\\nn$' \
    -- props $'Odd "q" b\\s\tt\nn'

  # A bus whose every poll fails, and a missing configuration, no longer pass for an empty bus.
  set_key "Pump 1" Present False
  sed -i 's/^\[Bus\]$/&\nListResult = -5/' "$work/bus.ini"
  check "every poll fails" 0 -O "^can0 " -n "Pump 1" \
    -e "no device seen on the bus within 200 ms: the bus is empty, or every poll" \
    -- --settle-ms 200 items
  write_bus
  mv "$config" "$work/config.away"
  check "configuration missing: items" 0 -O "^can0 " -n "Pump 1" \
    -E "warning: the device configuration \".*/share/can_devices\.ini\" does not load \(No such file or directory\)" \
    -- --settle-ms 200 items
  check "configuration missing: info" 1 \
    -O "^Configuration  .*/share/can_devices\.ini \(does not load: No such file or directory\)$" \
    -- info
  mkdir "$config"
  check "configuration unreadable" 0 -O "^can0 " \
    -e "can_devices.ini\" does not load (Is a directory): the plug-in polls no device" \
    -- --settle-ms 200 items
  rmdir "$config"
  mv "$work/config.away" "$config"
}

change_cases() {
  printf 'image bytes' >"$work/drive-2.0.bin"
  printf 'image bytes' >"$work/other-2.0.bin"
  local long
  long=$(printf 'x%.0s' {1..200})

  write_bus
  check "rename" 0 -o 'Renamed "Pump 1" to "Pump 9"' -- rename "Pump 1" "Pump 9"
  bus_has "^Name = \"?Pump 9\"?$" "rename"
  check "renamed device listed" 0 -O "^Pump 9 +yes +Drive" -n "Pump 1" -- items
  check "rename to a name in use" 1 \
    -e 'cannot rename "Pump 9" to "Fan Sensor": E_NAME_IN_USE (0x8004037B): name already in use by another item' \
    -- rename "Pump 9" "Fan Sensor"
  check "rename reports the stored name" 0 \
    -o "Renamed \"Pump 9\" to \"${long:0:63}\" (cut to 63 bytes, the most a device keeps)" \
    -- rename "Pump 9" "$long"
  write_bus
  check "rename to a name that starts with a dash" 0 -o 'Renamed "Pump 1" to "-dash"' \
    -- rename "Pump 1" -- -dash
  write_bus
  check "rename refused by the library" 1 -e 'cannot rename "Pump 1" to "": -22 EINVAL: Invalid argument' \
    -- rename "Pump 1" ""
  check "rename of the interface" 1 -e "can0 is the CAN interface; it cannot be renamed" \
    -- rename can0 can1
  check "rename of an unknown name" 1 -e 'no item is named "Pump 2" (did you mean "Pump 1"?)' \
    -- rename "Pump 2" x
  check "rename unsupported by the type" 1 \
    -e 'devices of type "Sensor" do not support renaming (the device configuration says so); --force tries all the same' \
    -- rename "Fan Sensor" "Fan 2"
  check "rename unsupported, forced" 0 -e "trying all the same (--force)" \
    -o 'Renamed "Fan Sensor" to "Fan 2"' -- rename --force "Fan Sensor" "Fan 2"
  LC_ALL=C check "rename beyond ASCII in the C locale" 0 \
    -o 'Renamed "Förderband" to "Förderband 2"' -- rename "Förderband" "Förderband 2"
  bus_has "^Name = \"?Förderband 2\"?$" "rename beyond ASCII"

  write_bus
  check "set-id direct" 0 -o 'Done: device ID of "Pump 1" set to 5' -m "press" -- set-id "Pump 1" 5
  bus_has "^ID = 5$" "set-id direct"
  check "set-id out of the type's range" 1 -e "Device ID must be in the range 1 - 9" \
    -e "E_INVALIDARG (0x80070057)" -n "range" -- set-id "Pump 1" 12
  check "set-id to an ID in use" 0 -e 'warning: "Förderband" already has device ID 4' \
    -o 'Done: device ID of "Pump 1" set to 4' -- set-id "Pump 1" 4
  check "set-id by broadcast, nobody presses" 1 \
    -e "Please press the user button on the device within 5 seconds" \
    -e 'device ID 22 for "Fan Sensor" not assigned: -110 ETIMEDOUT: no device had its button pressed in time' \
    -n "press" -- set-id "Fan Sensor" 22
  TERMINAL=1 check "the button wait counts down on a terminal" 1 \
    -o "Please press the user button" -o "5 s left" -- set-id "Spare Sensor" 25
  set_key "Fan Sensor" ButtonPressed True
  check "set-id by broadcast" 0 -e "Please press the user button" \
    -o 'Done: device ID of "Fan Sensor" set to 22 (was 21)' -- set-id "Fan Sensor" 22
  bus_has "^ID = 22$" "set-id by broadcast"
  check "set-id by broadcast, another button pressed" 0 \
    -o 'Done: device ID 24 went to "Fan Sensor" (was 22), the device whose button was pressed; "Spare Sensor" keeps device ID 23' \
    -- set-id "Spare Sensor" 24
  check "set-id of the interface" 1 -e "can0 is the CAN interface; it has no device ID" \
    -- set-id can0 5
  check "set-id of an unknown name" 1 -e 'no item is named "Pump 2" (did you mean "Pump 1"?)' \
    -- set-id "Pump 2" 5

  write_bus
  check "led on" 0 -o 'Done: LED of "Pump 1" switched on' -- led "Pump 1" on
  bus_has "^Led = True$" "led on"
  check "led off, clean exit" 0 -o "switched off" -- --clean-exit led "Pump 1" off
  bus_has "^Led = False$" "led off"
  check "led of the interface" 1 -e "can0 is the CAN interface; it has no LED" -- led can0 on
  check "led of an unknown name" 1 -e 'no item is named "Pump 2" (did you mean "Pump 1"?)' \
    -- led "Pump 2" on
  set_key "Förderband" LedResult -5
  check "library result by name" 1 -e 'LED of "Förderband" switched on failed: -5 EIO: Input/output error' \
    -- led "Förderband" on

  write_bus
  check "selftest passes" 0 -o 'Self test of "Pump 1":' -o "  Supply 24 V: ok" \
    -o "Self test passed" -- selftest "Pump 1"
  check "selftest fails" 1 -o "  Probe open: FAILED" -n "Self test passed" \
    -e 'self test of "Fan Sensor" failed: 2 (0x00000002): failure code of the CAN device library' \
    -- selftest "Fan Sensor"
  check "selftest of the interface" 1 -e "can0 is the CAN interface; it has no self test" \
    -- selftest can0
  check "selftest of an unknown name" 1 -e 'no item is named "Pump 2" (did you mean "Pump 1"?)' \
    -- selftest "Pump 2"
  check "selftest unsupported by the type" 1 \
    -e 'devices of type "Gauge" do not support the self test' -n "Self test of" -- selftest "Gauge 1"
  check "selftest unsupported, forced" 0 -e "trying all the same (--force)" \
    -o "Self test passed" -- selftest --force "Gauge 1"

  check "firmware" 0 -o 'Updating the firmware of "Pump 1" with drive-2.0.bin (11 bytes)' \
    -o "progress 100%" -o 'Firmware of "Pump 1" updated' -n "idle" \
    -- firmware "Pump 1" "$work/drive-2.0.bin"
  TERMINAL=1 check "firmware bar on a terminal" 0 -o "[########################################] 100%" \
    -o 'Firmware of "Pump 1" updated' -- firmware "Pump 1" "$work/drive-2.0.bin"
  check "firmware without image, clean exit" 0 -o "without an image" -o "updated" \
    -- --clean-exit firmware "Pump 1" --no-image
  check "firmware unsupported by the type" 1 \
    -e 'devices of type "Sensor" do not support firmware updates' -n "Updating" \
    -- firmware "Fan Sensor" "$work/drive-2.0.bin"
  check "firmware fails" 1 -e "trying all the same (--force)" \
    -e 'firmware update of "Fan Sensor" failed: Image does not fit' -n "progress 100%" \
    -- firmware --force "Fan Sensor" "$work/drive-2.0.bin"
  check "firmware image against the pattern" 1 \
    -e 'the image name "other-2.0.bin" does not match the firmware file pattern "drive-*.bin" of type "Drive"; --force uses it all the same' \
    -n "Updating" -- firmware "Pump 1" "$work/other-2.0.bin"
  check "firmware image against the pattern, forced" 0 -e "using it all the same (--force)" \
    -o "updated" -- firmware --force "Pump 1" "$work/other-2.0.bin"
  check "firmware of the interface" 1 -e "can0 is the CAN interface; it has no firmware to update" \
    -- firmware can0 --no-image
  check "firmware of an unknown name" 1 -e 'no item is named "Pump 2" (did you mean "Pump 1"?)' \
    -- firmware "Pump 2" --no-image
  check "firmware image missing" 1 -e "cannot open image" -- firmware "Pump 1" "$work/drive-none.bin"
  : >"$work/drive-empty.bin"
  check "firmware image empty" 1 -e "is empty" -- firmware "Pump 1" "$work/drive-empty.bin"
}

signal_cases() {
  # watch into a pipe: the table once, then one line per change of any column.
  write_bus
  start watch --refresh-ms 20
  if expect "watch" "^  Fan Sensor +yes +Sensor +21"; then
    set_key "Fan Sensor" Present False
    expect "watch: presence" '"Fan Sensor": present yes -> no \(vanished\)$'
    sed -i 's/^ID = 3$/ID = 7/' "$work/bus.ini"
    expect "watch: ID" '"Pump 1": ID 3 -> 7$'
    sed -i 's/^Name = Pump 1$/Name = Pump 7/' "$work/bus.ini"
    expect "watch: new name" '"Pump 7" appeared: present yes, type Drive, ID 7$'
    sed -i '/^Present = False$/d' "$work/bus.ini"
    expect "watch: back" '"Fan Sensor": present no -> yes \(back\)$'
  fi
  kill -INT "$pid"
  finish "watch ended by Ctrl-C" 0
  grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  "Pump 1": ID 3 -> 7$' "$work/log" ||
    fail "watch: change lines carry no time stamp"
  ((failures)) && show_log "watch"

  write_bus
  start watch --refresh-ms 20
  expect "watch" "^  Pump 1 " && kill -TERM "$pid"
  finish "watch ended by SIGTERM" 0

  # A stop signal while the plug-in waits for a button: a clean-exit run ends within a second.
  write_bus
  sed -i 's/^ButtonWaitMs = 300$/ButtonWaitMs = 600000/' "$work/bus.ini"
  start --clean-exit set-id "Spare Sensor" 25
  expect "clean exit" "Please press the user button" && kill -INT "$pid"
  finish "clean exit stopped during a button wait" 130
  grep -qF "stopped while the plug-in was still busy" "$work/log" ||
    fail "clean exit: no word on the unclean end"

  # Ctrl-C during a firmware update: the first warns and the progress goes on, the second quits.
  write_bus
  printf 'image bytes' >"$work/drive-2.0.bin"
  set_key "Pump 1" FirmwareMs 30000
  start firmware "Pump 1" "$work/drive-2.0.bin"
  if expect "firmware" "^progress [0-9]+%$"; then
    kill -INT "$pid"
    expect "firmware: first Ctrl-C" \
      'the firmware update goes on in the device; stopping now may leave "Pump 1" half-updated' &&
      expect "firmware: progress after the warning" "^progress [1-9][0-9]*%$" &&
      kill -INT "$pid"
    expect "firmware: second Ctrl-C" \
      'quitting while the firmware update goes on in the device: "Pump 1" may be left half-updated'
  fi
  finish "firmware quit by a second Ctrl-C" 130
  ((failures)) && show_log "firmware"
}

case $mode in
  read) read_cases ;;
  change) change_cases ;;
  signals) signal_cases ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
