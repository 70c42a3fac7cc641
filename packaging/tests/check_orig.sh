#!/usr/bin/env bash
# The upstream tarball and the tag check on clones of the repository's HEAD
# (what is committed): two clones, one made under umask 077 a second later,
# give the same tarball, which holds nothing of debian/; then, in a clone
# where HEAD is tagged with its own upstream version, check_upstream_tag.sh
# passes the checkout as tagged and after a change to debian/, and fails it
# after a change to an upstream file.
#
#   check_orig.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=packaging_lib.sh
source "$here/packaging_lib.sh"
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)

git clone -q "$source_dir" "$work/a"
sleep 1
(umask 077 && git clone -q "$source_dir" "$work/b")
first=$(bash "$here/../make_orig.sh" "$work/a" "$work/a-orig") || fail "make_orig.sh failed in the first clone"
second=$( (umask 077 && bash "$here/../make_orig.sh" "$work/b" "$work/b-orig")) ||
  fail "make_orig.sh failed in the second clone"
if [[ -f $first && -f $second ]]; then
  cmp "$first" "$second" || fail "the two clones gave different tarballs"
  sha256sum "$first"
  listing=$(tar -tzf "$first")
  grep '^[^/]*/debian/' <<<"$listing" && fail "the tarball holds debian/"
  grep -qx '[^/]*/CMakeLists.txt' <<<"$listing" || fail "the tarball has no CMakeLists.txt at its top"
fi

# The tag check: the case, then its verdict (pass or fail).
version=$(dpkg-parsechangelog -l "$work/a/debian/changelog" -S Version)
version=${version#*:}
version=${version%-*}
git -C "$work/a" tag "v$version"
while IFS='|' read -r change verdict; do
  (cd "$work/a" && eval "$change")
  if bash "$here/check_upstream_tag.sh" "$work/a" >"$work/tag.log" 2>&1; then
    got=pass
  else
    got=fail
  fi
  [[ $got == "$verdict" ]] || fail "check_upstream_tag.sh after '$change': $got, want $verdict:"$'\n'"$(cat "$work/tag.log")"
done <<'EOF'
:|pass
echo "# a Debian change" >>debian/rules|pass
echo "# an upstream change" >>CMakeLists.txt|fail
EOF

finish orig
