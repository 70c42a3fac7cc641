#!/usr/bin/env bash
# Two builds of the same sources (build_debs.sh, in other folders, at other
# times, under other umasks and users) must give the same packages, byte for
# byte. Prints the checksums of both; where a package differs, diffoscope
# says how.
#
#   check_reproducible.sh FIRST_OUT_DIR SECOND_OUT_DIR
set -uo pipefail
first=$1
second=$2
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

shopt -s nullglob
debs=("$first"/*.deb)
((${#debs[@]} > 0)) || { fail "no packages in $first"; finish reproducible; }
names=$(cd "$first" && ls -1 -- *.deb)
[[ $names == "$(cd "$second" && ls -1 -- *.deb 2>/dev/null)" ]] ||
  fail "the builds made different packages:"$'\n'"$names"$'\n'"and"$'\n'"$(ls "$second")"

sha256sum "$first"/*.deb "$second"/*.deb
for deb in "${debs[@]}"; do
  other=$second/${deb##*/}
  [[ -f $other ]] || continue
  if ! cmp -s "$deb" "$other"; then
    fail "${deb##*/} differs between the builds"
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$deb" "$other" >&2
    else
      echo "(install diffoscope-minimal to see how)" >&2
    fi
  fi
done

finish reproducible
