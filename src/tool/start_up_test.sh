#!/usr/bin/env bash
# What the tool costs before it does anything: it must load no shared library
# but the C library and its loader (the C++ runtime is linked in) and run no
# iostream initialiser.
#
#   start_up_test.sh BINARY...
set -uo pipefail
status=0
for binary in "$@"; do
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  if [[ -z $needed ]]; then
    echo "FAIL: no shared library listed in $binary (readelf failed?)"
    status=1
  fi
  for lib in $needed; do
    case $lib in
      libc.so.* | ld-linux*.so.*) ;;
      *) echo "FAIL: $binary loads $lib at start-up"; status=1 ;;
    esac
  done
  # grep reads to the end: an early exit would fail nm under pipefail.
  if nm -C "$binary" | grep 'std::ios_base::Init::Init' >/dev/null; then
    echo "FAIL: $binary initialises iostreams at start-up"
    status=1
  fi
done
exit $status
