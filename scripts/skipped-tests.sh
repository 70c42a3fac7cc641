#!/usr/bin/env bash
# Lists the tests that the latest ctest run of a build folder skipped, each
# with its reason: ctest counts them but prints the reason only with -V, so
# this reads it from the run's log: GoogleTest's line after "Skipped", a
# shell check's "SKIP:" line, or else the test's last line of output.
#
#   scripts/skipped-tests.sh BUILD_DIR
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
log=$1/Testing/Temporary/LastTest.log
[[ -f $log ]] || { echo "no test log in $1: run ctest there first" >&2; exit 1; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { test = $3; reason = ""; last = ""; next_is_reason = 0; next }
  next_is_reason { reason = $0; next_is_reason = 0; next }
  /^<end of output>$/ { if (reason == "") reason = last; next }
  { if ($0 != "") last = $0 }
  / Skipped$/ && reason == "" { next_is_reason = 1; next }
  /^SKIP: / && reason == "" { reason = substr($0, 7); next }
  /^Skip regular expression found in output/ {
    if (reason == "") reason = "(no reason given)"
    printf "%s: %s\n", test, reason
    skipped++
  }
  END { printf "%d skipped\n", skipped }
' "$log"
