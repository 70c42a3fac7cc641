#!/usr/bin/env bash
# One upstream version never gets two different tarballs: where the tag
# v<upstream version> exists (the upstream part of debian/changelog's
# version), the upstream tarball of the checkout (packaging/make_orig.sh)
# must be the tagged one's, byte for byte. A new version, or a snapshot's
# "+git..." version, has no tag yet and passes.
#
#   check_upstream_tag.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
make_orig=$(cd "$(dirname "$0")/.." && pwd)/make_orig.sh

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
version=${version#*:}
version=${version%-*}
tag=v$version
if ! git -C "$source_dir" rev-parse -q --verify "refs/tags/$tag^{commit}" >/dev/null; then
  echo "upstream tag: no tag $tag, so $version is a new upstream version"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q --no-checkout "$source_dir" "$work/tagged"
git -C "$work/tagged" -c advice.detachedHead=false checkout -q "$tag"
tagged=$(bash "$make_orig" "$work/tagged" "$work/tagged-orig")
ours=$(bash "$make_orig" "$source_dir" "$work/orig")
if ! cmp -s "$tagged" "$ours"; then
  {
    echo "upstream tag: the upstream files differ from those of $tag, which made another"
    echo "${ours##*/}. Raise the version (CMakeLists.txt, CHANGELOG.md), or give the Debian"
    echo "version a snapshot's upstream version ($version+git$(date -u +%Y%m%d)-1). What differs:"
    diff <(tar -tzvf "$tagged" | sed 's|^[^ ]* [^ ]* *\([0-9]*\) [^ ]* [^ ]* [^/]*/|\1 |') \
         <(tar -tzvf "$ours" | sed 's|^[^ ]* [^ ]* *\([0-9]*\) [^ ]* [^ ]* [^/]*/|\1 |') || true
    git -C "$source_dir" diff --stat "$tag" -- . ':(exclude)debian' || true
  } >&2
  exit 1
fi
echo "upstream tag: the upstream files are those of $tag (${ours##*/})"
