#!/usr/bin/env bash
# Runs check-docs.sh on small trees: each case a README.md and what the
# check must say about it ("" for no finding).
#
#   check-docs_test.sh SCRATCH
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check-docs.sh
scratch=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A tree beside each README: another page with a repeated heading, a build
# folder with three tests and a program its install puts on PATH, an
# executable script, and the list of the packages' programs. No debian/:
# the check must not need one.
make_tree() {
  rm -rf "$scratch"
  mkdir -p "$scratch/doc" "$scratch/scripts" "$scratch/build"
  printf 'add_test(Known.Test true)\nadd_test(Known.Other true)\nadd_test(pkg.thing true)\n' \
    >"$scratch/build/CTestTestfile.cmake"
  # A last run's log, which listing the tests must leave as it is.
  mkdir -p "$scratch/build/Testing/Temporary"
  echo "the last run" >"$scratch/build/Testing/Temporary/LastTest.log"
  echo kvtool >"$scratch/build/installable-commands.txt"
  printf '# base and packages\nbase: apt-get\ncmake: cmake ctest\nlibfoo-dev:\n' \
    >"$scratch/scripts/quick-start-packages.txt"
  # shellcheck disable=SC2016 # the backquotes are Markdown's
  printf '# Other\n\n## Two words\n\n## Two words\n\n```sh\n# Not a heading\n```\n' >"$scratch/doc/other.md"
  printf '#!/bin/sh\n' >"$scratch/scripts/run.sh"
  chmod +x "$scratch/scripts/run.sh"
  printf '%b' "$1" >"$scratch/README.md"
}

run_case() {  # NAME README WANT
  local out status
  make_tree "$2"
  out=$(bash "$check" "$scratch" "$scratch/build" 2>/dev/null)
  status=$?
  [[ $(<"$scratch/build/Testing/Temporary/LastTest.log") == "the last run" ]] ||
    fail "$1: the last run's test log was rewritten"
  if [[ -z $3 ]]; then
    ((status == 0)) || fail "$1: status $status: $out"
  else
    ((status == 1)) || fail "$1: status $status, not 1: $out"
    [[ $out == *"$3"* ]] || fail "$1: no '$3' in: $out"
  fi
}

while IFS='|' read -r name readme want; do
  [[ -z $name || $name == \#* ]] && continue
  run_case "$name" "$readme" "$want"
done <<'EOF'
# name | README.md (printf %b) | what the check says
links that resolve|[o](doc/other.md) [f](doc/) [a](doc/other.md#two-words-1) [s](#top) ![i](scripts/run.sh "t") <https://x.example/y>\n# Top\n[r]: doc/other.md#other\n<img src="doc/other.md">|
no such file|see [o](doc/missing.md)|README.md:1: link to 'doc/missing.md': no such file
no such anchor|[a](doc/other.md#two-words-2)|has no heading with the anchor #two-words-2
heading in a fenced block is none|[a](doc/other.md#not-a-heading)|has no heading with the anchor #not-a-heading
own anchor|# Top\n[a](#bottom)|README.md:2: link to '#bottom'
reference definition|[r]: ./nowhere|README.md:1: link to './nowhere'
html src|<img src="doc/shot.png">|link to 'doc/shot.png'
code spans and blocks hold no links|`[x](nowhere)`\n```\n[x](nowhere)\n```|
commands known|## Quick start\n```sh\nkvtool --show\nDESTDIR=/x kvtool -md A \\\n  nothing-checked-here\ncd /tmp  # builtin\nscripts/run.sh\n```|
unknown command in Usage|## Usage\n\n```sh\nkvtool\nnosuchprogram -x\n```|README.md:5: 'nosuchprogram' is no program
a missing script|## Usage\n```sh\nscripts/gone.sh\n```|'scripts/gone.sh' is no executable of the source tree
tests that exist|`Known.Test`, `Known.*`, `pkg.thing`, `notes.txt`, `Known.Other`|
a test that does not|see `Gone.Test`|README.md:1: 'Gone.Test' is no test
a pattern that matches none|see `Gone.*`|'Gone.*' is no test
a test of a known prefix|`pkg.other`|'pkg.other' is no test
a file's name is no test|see `README.Debian` and `NEWS.Debian`|
other sections are not checked|## Install\n```sh\nnosuchprogram\n```\n## Usage\n```\nnosuchprogram\n```|
EOF

# A package's programs count where the Quick start names it, by the list's
# word alone: a dpkg-query on PATH that calls apt "important", or one that
# fails outright, changes nothing.
fake_bin=$scratch.bin
mkdir -p "$fake_bin"
for fake in 'printf "apt\tno\timportant\tinstalled\n"' 'exit 2'; do
  printf '#!/bin/sh\n%s\n' "$fake" >"$fake_bin/dpkg-query"
  chmod +x "$fake_bin/dpkg-query"
  while IFS='|' read -r name readme want; do
    [[ -z $name || $name == \#* ]] && continue
    PATH=$fake_bin:$PATH run_case "$name ($fake)" "$readme" "$want"
  done <<'EOF'
# name | README.md (printf %b) | what the check says
base and a named package|## Quick start\n```sh\napt-get update\napt-get install -y cmake libfoo-dev\ncmake --version\nctest -N\n```|
a package not named|## Usage\n```sh\ncmake --version\n```|'cmake' is no program
a package not listed|## Quick start\n```sh\napt-get install -y cmake nosuchpackage\n```|README.md:3: package 'nosuchpackage' is not in
a program the list does not give|## Quick start\n```sh\napt-get install -y cmake\ncpack --help\n```|'cpack' is no program
EOF
done
rm -rf "$fake_bin"

rm -rf "$scratch"
if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "check-docs: all cases passed"
