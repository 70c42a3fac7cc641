#!/usr/bin/env bash
# A ctest run with one passing test and two skipped ones (a GoogleTest-style
# "Skipped" with its reason on the next line, and a script's "SKIP:" line),
# then the documentation check over the same build folder, as the test run
# does: skipped-tests.sh must still list both skips with their reasons.
#
#   skipped-tests_test.sh SCRATCH
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch/build" "$scratch/src"
cat >"$scratch/build/CTestTestfile.cmake" <<'CTEST'
add_test(demo.passes sh -c "exit 0")
add_test(demo.gtest_skip sh -c "echo '[  SKIPPED ] Demo.Skip'; echo 'x.cc:1: Skipped'; echo 'needs root'; exit 0")
set_tests_properties(demo.gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "Skipped")
add_test(demo.script_skip sh -c "echo 'SKIP: no strace here'; exit 0")
set_tests_properties(demo.script_skip PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: ")
CTEST
(cd "$scratch/build" && ctest >/dev/null 2>&1)
bash "$here/check-docs.sh" "$scratch/src" "$scratch/build" >/dev/null 2>&1
out=$(bash "$here/skipped-tests.sh" "$scratch/build" 2>&1)
want=$'demo.gtest_skip: needs root\ndemo.script_skip: no strace here\n2 skipped'
rm -rf "$scratch"
if [[ $out != "$want" ]]; then
  printf 'FAIL: skipped-tests.sh after the documentation check said:\n%s\nnot:\n%s\n' "$out" "$want" >&2
  exit 1
fi
echo "skipped-tests: both skips listed with their reasons"
