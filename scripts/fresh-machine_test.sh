#!/usr/bin/env bash
# How fresh-machine.sh reads a README's Quick start: the commands of its sh
# blocks in order, continuation lines joined, comments and other blocks and
# sections left out, and who runs each; and that it refuses a Quick start
# that lacks a step, before it needs root or debootstrap.
#
#   fresh-machine_test.sh SCRATCH
set -uo pipefail
script=$(cd "$(dirname "$0")" && pwd)/fresh-machine.sh
scratch=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
rm -rf "$scratch"
mkdir -p "$scratch/tree"

cat >"$scratch/README.md" <<'EOF'
# tool

```sh
echo not in the Quick start
```

## Quick start

On Debian 12, as root, once:

```sh
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y g++ \
    cmake   # a comment after the command
```

Try it without root (the packages once, as root; without root some skip,
see [the notes](doc/notes.md#as-root)):

```sh
# a comment line
cmake --workflow --preset try

apt install ./thing.deb
```

What it prints:

```
cmake --install build/never
```

Then, as root, install it:

```sh
cmake --install build/install --prefix /usr/local
man tool
```

Sudo, as rooted: a user's.

```sh
cmake --build build/install
```

## Usage

```sh
rm -rf /
```
EOF
want=$'root\tapt-get update
root\tDEBIAN_FRONTEND=noninteractive apt-get install -y g++ cmake   # a comment after the command
user\tcmake --workflow --preset try
root\tapt install ./thing.deb
root\tcmake --install build/install --prefix /usr/local
root\tman tool
user\tcmake --build build/install'
got=$(bash "$script" --list "$scratch/README.md")
diff -u <(echo "$want") <(echo "$got") >&2 || fail "the steps differ (- expected, + read)"

# That Quick start lacks the test workflow and the uninstall: refused at
# once, naming the first missing step, whoever runs it.
cp "$scratch/README.md" "$scratch/tree/README.md"
out=$(bash "$script" "$scratch/tree" "$scratch/work" 2>&1)
status=$?
[[ $status -eq 1 && $out == *"has no step as user: cmake --workflow --preset default"* ]] ||
  fail "a Quick start without every step: status $status, output: $out"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "fresh-machine steps: all checks passed"
