#!/usr/bin/env bash
# piuparts on the Debian packages (as root): each binary package installed
# and purged in a Debian 12 chroot, leaving nothing behind, and upgraded
# from the packages it replaces, served as flat repositories:
#   1. kvinkjetopt alone, and with it from 1.0.0 (git commit a336fb6, whose
#      sample installed its files under /opt, the rc file a conffile);
#   2. kvinkjetopt-sample with it: installed where an rc file of the admin's
#      already stands, and upgraded from 1.0.0 after the admin changed the
#      rc file there;
#   3. a later build whose sample files changed, upgraded to from these
#      packages after the admin changed the rc file.
# The hooks in piuparts/ make and check the admin's rc file: kept by each
# install, upgrade (without a question) and purge, while the function list
# follows the package and the purge removes what nobody changed, not /opt.
#
#   run_piuparts.sh SOURCE_DIR DEB_DIR WORK_DIR
#
# The chroot is a bookworm minbase made once with debootstrap and kept in
# WORK_DIR/bookworm-minbase.tgz; the mirror is the machine's own.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
debs=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
old_commit=a336fb6

mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null |
  awk '$2 == "bookworm" && $1 !~ /security/ { print $1; exit }')
[[ -n $mirror ]] || { echo "run_piuparts.sh: no bookworm mirror among apt's sources" >&2; exit 1; }

base=$work/bookworm-minbase.tgz
if [[ ! -f $base ]]; then
  start=$SECONDS
  rm -rf "$work/chroot"
  debootstrap --variant=minbase bookworm "$work/chroot" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
  tar -C "$work/chroot" -czf "$base.tmp" . && mv "$base.tmp" "$base"
  rm -rf "$work/chroot"
  echo "debootstrap: bookworm minbase in $((SECONDS - start)) s"
fi

# Builds without the tests (they ran with the packages under test), in
# OUT_DIR, then makes OUT_DIR a flat repository.
repository() {
  (cd "$1" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
}
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)

old=$work/old
if [[ ! -f $old/Packages ]]; then
  start=$SECONDS
  rm -rf "$old"
  mkdir -p "$old/kvinkjetopt"
  git -C "$source_dir" archive "$old_commit" | tar -x -C "$old/kvinkjetopt"
  (cd "$old/kvinkjetopt" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage -b -us -uc >"$old/build.log" 2>&1) ||
    { tail -n 40 "$old/build.log" >&2; exit 1; }
  rm -rf "$old/kvinkjetopt"
  repository "$old"
  echo "built $old_commit in $((SECONDS - start)) s: $(cd "$old" && echo *.deb)"
fi

current=$work/current
rm -rf "$current"
mkdir -p "$current"
cp "$debs"/*_"$version"_*.deb "$current/"
repository "$current"

# The sample's files as a later version ships them: another function list
# (its sums added to those of every shipped version, as its maintainer
# does) and another default rc file.
changed=$work/changed
changed_version=$version+samplechange1
# shellcheck disable=SC2016 # expanded by the preparing shell
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" bash "$here/build_debs.sh" --prepare '
  sed -i "s/^SlowDrying={OFF}$/SlowDrying={OFF,ON}/" sample/kx100/kvkx100func
  sed -i "s/^Contrast=0$/Contrast=2/" sample/kx100/kvkx100rc
  (cd sample/kx100 && sha256sum kvkx100func kvkx100rc) >>debian/sample-shipped.sha256
  DEBEMAIL="kvinkjetopt CI <ci@example.org>" dch -v '"$changed_version"' "Sample files changed." ' \
  "$source_dir" "$changed" -us -uc -b >/dev/null
repository "$changed"

# piuparts PACKAGE_FILE... against REPOSITORY, whose packages it upgrades from.
piuparts_run() {
  local name=$1 repository=$2 start=$SECONDS
  shift 2
  echo "piuparts ($name): $* from $(cd "$repository" && echo *.deb)"
  rm -f "$work/piuparts-$name.log"
  if piuparts --basetgz="$base" --distribution=bookworm --mirror="$mirror main" \
      --extra-repo="deb [trusted=yes] file://$repository ./" --bindmount="$repository" \
      --scriptsdir="$here/piuparts" --log-file="$work/piuparts-$name.log" "$@" >/dev/null 2>&1; then
    echo "piuparts ($name): $(grep -F 'PASS: All tests.' "$work/piuparts-$name.log" | tail -n 1) ($((SECONDS - start)) s)"
  else
    grep -E 'FAIL|ERROR|error' "$work/piuparts-$name.log" | tail -n 40 >&2
    echo "piuparts ($name) failed; the whole log is $work/piuparts-$name.log" >&2
    return 1
  fi
}

arch=$(dpkg --print-architecture)
status=0
piuparts_run program "$old" "$current/kvinkjetopt_${version}_$arch.deb" || status=1
piuparts_run sample "$old" "$current/kvinkjetopt_${version}_$arch.deb" \
  "$current/kvinkjetopt-sample_${version}_all.deb" || status=1
piuparts_run changed-sample "$current" "$changed/kvinkjetopt_${changed_version}_$arch.deb" \
  "$changed/kvinkjetopt-sample_${changed_version}_all.deb" || status=1
exit $status
