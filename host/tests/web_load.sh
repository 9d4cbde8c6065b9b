#!/usr/bin/env bash
# Load on the installed web console: zulcan-web-load runs CLIENTS clients reading the item
# table and properties for SECONDS while one firmware update runs and the bus file changes;
# then a stop signal, and the console must end cleanly (status 0; in a sanitizer build the
# sanitizer's exit status and report show any leak or error). Loopback only; every wait is
# bounded.
#
# Usage: web_load.sh HOST_PROGRAM LOAD_PROGRAM SECONDS CLIENTS
set -uo pipefail
host=$1
load=$2
seconds=$3
clients=$4
work=$(mktemp -d /tmp/zulcan-web-load.XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "web load: FAILED: $*" >&2
  echo "--- console output:" >&2
  cat "$work/log" "$work/err" >&2
  exit 1
}

# The update runs through about two thirds of the load.
{
  printf '[Bus]\nButtonWaitMs = 300\n'
  printf '\n[Device1]\nName = Pump 1\nType = Drive\nID = 3\nFirmwareMs = %d\n' \
    $((seconds * 650))
  for i in $(seq 2 12); do
    printf '\n[Device%d]\nName = Drive %02d\nType = Drive\nID = %d\n' "$i" "$i" "$i"
    printf 'Info0 = Serial 40-118-%04d\nInfo1 = Firmware 2.4.1\n' "$i"
  done
} >"$work/bus.ini"

mkfifo "$work/out"
ZULCAN_SIM_BUS=$work/bus.ini "$host" serve --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"
: >"$work/log"
port=
while IFS= read -r -t 60 line <&3; do
  printf '%s\n' "$line" >>"$work/log"
  if [[ $line =~ ^Web\ console\ at\ http://127\.0\.0\.1:([0-9]+)/$ ]]; then
    port=${BASH_REMATCH[1]}
    break
  fi
done
[[ -n $port ]] || fail "the console printed no address within 60 s"

"$load" "$port" "$seconds" "$clients" "$work/bus.ini" "Pump 1"
load_status=$?

kill -TERM "$pid"
while IFS= read -r -t 60 line <&3; do
  printf '%s\n' "$line" >>"$work/log"
done
(($? > 128)) && fail "the console did not end within 60 s of SIGTERM"
wait "$pid"
status=$?
pid=
((load_status == 0)) || fail "the load failed (exit status $load_status)"
((status == 0)) || fail "the console ended with exit status $status"
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/err"; then
  fail "the sanitizer reported"
fi
echo "web load: passed ($clients clients, $seconds s)"
