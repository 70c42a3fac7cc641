#!/usr/bin/env bash
# The terminate handler of the statically linked programs: it names an
# exception that escaped (by its linkage name) and its text, or says that
# none was active, then aborts as the C++ runtime's own handler does.
#
#   terminate_handler_test.sh PROBE
set -uo pipefail
probe=$1
status=0
ulimit -c 0  # the aborts are expected: no core files

expect() {
  local name=$1 expected=$2 err code
  shift 2
  err=$("$probe" "$@" 2>&1 >/dev/null)
  code=$?
  if [[ $code -ne 134 ]]; then  # 128 + SIGABRT
    echo "FAIL ($name): exit status $code, not an abort"
    status=1
  fi
  if [[ $err != "$expected" ]]; then
    printf 'FAIL (%s): standard error\n%s\nexpected\n%s\n' "$name" "$err" "$expected"
    status=1
  fi
}

expect escaped $'terminate called after throwing an instance of \'St13runtime_error\'\n  what():  nothing caught this'
expect plain 'terminate called without an active exception' plain
exit $status
