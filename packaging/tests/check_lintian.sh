#!/usr/bin/env bash
# Runs lintian with every tag shown on what a build made (the .changes of
# build_debs.sh: the source package and the binary packages). Fails on any
# error or warning; what the packages' overrides cover passes, and the
# remaining info, pedantic and experimental tags are printed for the log. An
# override that no longer matches anything fails too: its reason would be
# stale.
#
#   check_lintian.sh CHANGES_FILE
set -uo pipefail
changes=$1
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

[[ -f $changes ]] || { fail "no $changes"; finish lintian; }
grep -q '^ [0-9a-f]\{40\} [0-9]* kvinkjetopt_[^ ]*\.dsc$' "$changes" ||
  fail "$changes lists no source package: build with dpkg-buildpackage -us -uc"

# The verdict is read from the tags, since lintian's own (--fail-on) counts
# overridden errors as errors once the overrides are shown. It says on stderr
# that it runs as root (CI does); that is no finding.
stderr=$(mktemp)
report=$(lintian --pedantic --display-info --display-experimental --show-overrides \
  --fail-on none "$changes" 2>"$stderr")
status=$?
echo "lintian on ${changes##*/}:"
[[ -n $report ]] && echo "$report"
grep -v '^running with root privileges is not recommended!$' "$stderr" >&2
rm -f "$stderr"
((status == 0)) || fail "lintian failed with status $status"
findings=$(grep -E '^[EW]: ' <<<"$report")
[[ -z $findings ]] || fail "lintian errors or warnings:"$'\n'"$findings"
stale=$(grep -E '^[A-Z]: [^ ]+( source)?: (unused-override|mismatched-override|malformed-override) ' <<<"$report")
[[ -z $stale ]] || fail "overrides that do not fit the packages:"$'\n'"$stale"

finish lintian
