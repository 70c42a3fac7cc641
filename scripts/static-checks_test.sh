#!/usr/bin/env bash
# The format and shell checks on a small repository of their own: each
# names the line it fails on and passes once that line is fixed, and the
# shell check finds a script by its "#!" line alone, as it will a new one.
#
#   static-checks_test.sh SCRATCH
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$1
for tool in git clang-format-14 shellcheck; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1
cp "$here/../.clang-format" .
printf '%s\n' '#include <cstdio>' '' 'int main() { return std::puts("x") < 0; }' >good.cc
printf '%s\n' '#include <cstdio>' '' 'int main() {return 0;}' >bad.cc
cat >clean.sh <<'SCRIPT'
#!/bin/sh
echo "$1"
SCRIPT
# No ".sh": found by its first line. Its finding is an unquoted expansion.
cat >tool <<'SCRIPT'
#!/usr/bin/env bash
set -u
ls $1
SCRIPT
cat >excused.sh <<'SCRIPT'
#!/bin/sh
# shellcheck disable=SC2086  # split on purpose
ls $1
SCRIPT
cat >not-shell <<'SCRIPT'
#!/usr/bin/env python3
ls $1
SCRIPT
git init -q . && git add -A

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
out=$(bash "$here/check-format.sh" . 2>&1) && fail "check-format.sh passed bad.cc"
[[ $out == *"bad.cc:3:"* && $out != *good.cc* ]] || fail "check-format.sh said: $out"
clang-format-14 -i bad.cc
out=$(bash "$here/check-format.sh" . 2>&1) || fail "check-format.sh failed a formatted tree: $out"

out=$(bash "$here/check-shell.sh" . 2>&1) && fail "check-shell.sh passed tool"
[[ $out == *"In tool line 3:"* && $out != *clean.sh* && $out != *excused.sh* &&
   $out != *not-shell* ]] || fail "check-shell.sh said: $out"
[[ $out == *"(3 scripts checked)"* ]] || fail "check-shell.sh did not check the three scripts: $out"
cat >tool <<'SCRIPT'
#!/usr/bin/env bash
set -u
ls "$1"
SCRIPT
out=$(bash "$here/check-shell.sh" . 2>&1) || fail "check-shell.sh failed clean scripts: $out"

cd / && rm -rf "$scratch"
((failures == 0)) || exit 1
echo "static checks: the bad line named, the fixed tree passed"
