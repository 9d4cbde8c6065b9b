# The tally both check scripts keep: source it after setting `work` (a scratch directory).
# pass / fail WHAT count one check; check WHAT COMMAND... runs one and shows a failing command's
# output; finish NAME prints the tally and fails when anything failed.
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
check() {
  local what=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    pass
  else
    fail "$what"
    cat "$work/check.out"
  fi
}
finish() {
  echo "$1: $passed passed, $failed failed"
  ((failed == 0))
}
