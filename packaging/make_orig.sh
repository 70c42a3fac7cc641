#!/usr/bin/env bash
# Makes the upstream tarball of a git checkout: the files git tracks (and new
# ones it does not ignore), everything but debian/, in a folder
# kvinkjetopt-VERSION, as OUT_DIR/kvinkjetopt_VERSION.orig.tar.gz. Its bytes
# depend on the files alone: names sorted, owner and group root, modes 0644
# or 0755 (0755 where the owner may execute), every entry dated by the
# newest entry of CHANGELOG.md, compressed without a name or time. So two
# checkouts of the same files give the same tarball, whoever makes it when,
# under whatever umask.
#
#   make_orig.sh SOURCE_DIR OUT_DIR
#
# VERSION is the upstream part of debian/changelog's version where there is
# one (a snapshot's "+git..." included), else project()'s. Prints the
# tarball's path.
set -euo pipefail
(($# == 2)) || { echo "usage: $0 SOURCE_DIR OUT_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
export LC_ALL=C

if [[ -f $source_dir/debian/changelog ]]; then
  version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
  version=${version#*:}
  version=${version%-*}
else
  version=$(sed -n 's/^  VERSION \([^ ]*\)$/\1/p' "$source_dir/CMakeLists.txt")
fi
release=$(sed -n 's/^## [^ ]* (\([0-9-]*\))$/\1/p' "$source_dir/CHANGELOG.md" | head -n 1)
[[ -n $version && -n $release ]] ||
  { echo "make_orig.sh: no version or no dated CHANGELOG.md entry in $source_dir" >&2; exit 1; }
mtime=$(date -u -d "$release 00:00:00" +%s)

name=kvinkjetopt-$version
tarball=$out/kvinkjetopt_$version.orig.tar.gz
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard -- . ':(exclude)debian' |
  while IFS= read -r -d '' file; do
    [[ -e $file || -L $file ]] && printf '%s\0' "$file"
  done | tar --null -T - -cf -) | tar -xf - -C "$stage/$name"
# The modes from the owner's execute bit alone: the umask and the checkout's
# own modes beyond it do not count.
find "$stage/$name" -type d -exec chmod 0755 {} +
find "$stage/$name" -type f -perm -u+x -exec chmod 0755 {} +
find "$stage/$name" -type f ! -perm -u+x -exec chmod 0644 {} +
tar -C "$stage" --sort=name --format=gnu --mtime="@$mtime" --owner=0 --group=0 --numeric-owner \
  -cf - "$name" | gzip -9 -n >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"
echo "$tarball"
