#!/usr/bin/env bash
# ftp-master's automatic rejection, as a maintainer checks for it before an
# upload: lintian with the profile of packaging/lintian (every tag of
# lintian's auto-rejection lists) on the .changes. Fails on any tag of the
# fatal list, overridden or not, and on any tag of the nonfatal list that no
# override covers. Fails too when the profile's lists are not those of the
# installed lintian (/usr/share/lintian/data/archive/auto-rejection.yaml):
# the profile is then to be made again from it.
#
#   check_lintian_auto_reject.sh CHANGES_FILE
set -uo pipefail
changes=$1
here=$(cd "$(dirname "$0")" && pwd)
include_dir=$here/../lintian
profile=$include_dir/profiles/debian/kvinkjetopt-auto-reject.profile
yaml=/usr/share/lintian/data/archive/auto-rejection.yaml
# shellcheck source=packaging_lib.sh
source "$here/packaging_lib.sh"

[[ -f $changes ]] || { fail "no $changes"; finish lintian_auto_reject; }

# The tags of one list of the yaml file, one a line, sorted.
yaml_list() {
  awk -v list="$1" '/^  [a-z]+:/ { in_list = ($1 == list ":"); next }
                    in_list && /^    - / { print $2 }' "$yaml" | LC_ALL=C sort
}
# The tags of field FIELD of the profile's paragraph number N (1 the header).
profile_list() {
  awk -v want="$1" -v field="$2:" '
    /^#/ { next }
    /^$/ { if (seen) paragraph++; seen = 0; in_field = 0; next }
    { if (!seen) { seen = 1; paragraph += (paragraph == 0) } }
    /^[A-Za-z-]+:/ { in_field = ($1 == field && paragraph == want); next }
    in_field && /^ / { print $1 }' "$profile" | LC_ALL=C sort
}
fatal=$(yaml_list fatal)
nonfatal=$(yaml_list nonfatal)
if [[ -f $yaml ]]; then
  diff -u <(printf '%s\n%s\n' "$fatal" "$nonfatal" | LC_ALL=C sort) <(profile_list 1 Enable-Tags) ||
    fail "the profile's tags are not lintian's auto-rejection lists (- lintian, + profile)"
  diff -u <(printf '%s\n' "$fatal") <(profile_list 2 Tags) ||
    fail "the profile's non-overridable tags are not lintian's fatal list (- lintian, + profile)"
else
  fail "no $yaml: this lintian has no auto-rejection lists"
fi

stderr=$(mktemp)
report=$(lintian --include-dir "$include_dir" --profile debian/kvinkjetopt-auto-reject \
  --show-overrides --fail-on none "$changes" 2>"$stderr")
status=$?
echo "lintian (ftp-master auto-reject tags) on ${changes##*/}:"
[[ -n $report ]] && echo "$report"
grep -v '^running with root privileges is not recommended!$' "$stderr" >&2
rm -f "$stderr"
((status == 0)) || fail "lintian failed with status $status"

# Each line "X: package[ type]: tag ..."; O is an overridden tag.
while IFS= read -r line; do
  [[ $line =~ ^([A-Z]):\ [^:]+:\ ([^ ]+) ]] || continue
  kind=${BASH_REMATCH[1]} tag=${BASH_REMATCH[2]}
  if grep -qxF -- "$tag" <<<"$fatal"; then
    note=
    [[ $kind == O ]] && note=" (overridden, which does not count)"
    fail "fatal auto-reject tag$note: $line"
  elif [[ $kind != O ]] && grep -qxF -- "$tag" <<<"$nonfatal"; then
    fail "auto-reject tag without an override: $line"
  fi
done <<<"$report"

finish lintian_auto_reject
