#!/usr/bin/env bash
# piuparts on the Debian packages (as root): each binary package installed
# and purged in a Debian 12 chroot, leaving nothing behind, and upgraded
# from the packages it replaces, served as flat repositories:
#   1. kvinkjetopt alone, and with it from 1.0.0;
#   2. kvinkjetopt-sample with it, from the 1.0.0 that shipped the sample's
#      files under /opt, the rc file a conffile (git commit a336fb6), after
#      the admin changed that rc file;
#   3. the same from the 1.0.0 whose postinst copied the files to /opt
#      (commit 16ad552), upgrade only;
#   4. a later build whose sample files changed, installed and purged, and
#      upgraded to from these packages after the admin changed the rc file,
#      all with /opt read-only: no maintainer script may write there.
# The hooks in piuparts/ change the admin's rc file before each upgrade and
# before each removal, and check what each step leaves: the changed bytes
# kept under /var/lib without a question, the function list the shipped
# one, nothing under /opt; after the purge no /var/lib/kvinkjetopt.
#
#   run_piuparts.sh SOURCE_DIR DEB_DIR WORK_DIR
#
# The chroot is a bookworm minbase made once with debootstrap and kept in
# WORK_DIR/bookworm-minbase.tgz, as are the 1.0.0 builds; the mirror is the
# machine's own. The builds use DEB_BUILD_OPTIONS' parallel=N where it has
# one.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
debs=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
parallel=$(grep -o 'parallel=[0-9]*' <<<"${DEB_BUILD_OPTIONS:-}" || echo "parallel=$(nproc)")

# shellcheck disable=SC2016 # apt's own placeholders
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

# Makes OUT_DIR a flat repository of the packages in it.
repository() {
  (cd "$1" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
}
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)

# Builds the packages of git commit $2 without the tests into $1, once.
build_old() {
  local out=$1 commit=$2 start=$SECONDS
  [[ ! -f $out/Packages ]] || return 0
  rm -rf "$out"
  mkdir -p "$out/kvinkjetopt"
  git -C "$source_dir" archive "$commit" | tar -x -C "$out/kvinkjetopt"
  (cd "$out/kvinkjetopt" && DEB_BUILD_OPTIONS="nocheck $parallel" \
    dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) ||
    { tail -n 40 "$out/build.log" >&2; exit 1; }
  rm -rf "$out/kvinkjetopt"
  repository "$out"
  echo "built $commit in $((SECONDS - start)) s: $(cd "$out" && echo *.deb)"
}
old_conffiles=$work/old-conffiles
old_copies=$work/old-copies
build_old "$old_conffiles" a336fb6
build_old "$old_copies" 16ad552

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
DEB_BUILD_OPTIONS="nocheck $parallel" bash "$here/build_debs.sh" --prepare '
  sed -i "s/^SlowDrying={OFF}$/SlowDrying={OFF,ON}/" sample/kx100/kvkx100func
  sed -i "s/^Contrast=0$/Contrast=2/" sample/kx100/kvkx100rc
  (cd sample/kx100 && sha256sum kvkx100func kvkx100rc) >>debian/sample-shipped.sha256
  DEBEMAIL="kvinkjetopt CI <ci@example.org>" dch -v '"$changed_version"' "Sample files changed." ' \
  "$source_dir" "$changed" -us -uc -b >/dev/null
repository "$changed"

# piuparts [--read-only-opt] NAME REPOSITORY [OPTION...] PACKAGE_FILE...:
# the packages against REPOSITORY, whose packages it upgrades from. With
# --read-only-opt, piuparts runs in a mount namespace of its own where an
# empty read-only tmpfs lies over /opt, and binds that into its chroot.
piuparts_run() {
  local wrapper=() options=()
  if [[ $1 == --read-only-opt ]]; then
    wrapper=(unshare --mount --propagation private -- sh -c
             'mount -t tmpfs -o ro,mode=0755,size=64k kv-read-only-opt /opt && exec "$@"' read-only-opt)
    options=(--bindmount=/opt)
    shift
  fi
  local name=$1 repository=$2 start=$SECONDS
  shift 2
  while [[ $1 == --* ]]; do options+=("$1"); shift; done
  echo "piuparts ($name): $* from $(cd "$repository" && echo *.deb)"
  rm -f "$work/piuparts-$name.log"
  if "${wrapper[@]}" piuparts --basetgz="$base" --distribution=bookworm --mirror="$mirror main" \
      --extra-repo="deb [trusted=yes] file://$repository ./" --bindmount="$repository" \
      --scriptsdir="$here/piuparts" --log-file="$work/piuparts-$name.log" "${options[@]}" "$@" \
      >/dev/null 2>&1; then
    echo "piuparts ($name): $(grep -F 'PASS: All tests.' "$work/piuparts-$name.log" | tail -n 1) ($((SECONDS - start)) s)"
  else
    grep -E 'FAIL|ERROR|error' "$work/piuparts-$name.log" | tail -n 40 >&2
    echo "piuparts ($name) failed; the whole log is $work/piuparts-$name.log" >&2
    return 1
  fi
}

arch=$(dpkg --print-architecture)
program=$current/kvinkjetopt_${version}_$arch.deb
sample=$current/kvinkjetopt-sample_${version}_all.deb
status=0
piuparts_run program "$old_conffiles" "$program" || status=1
piuparts_run sample-from-conffiles "$old_conffiles" "$program" "$sample" || status=1
piuparts_run sample-from-copies "$old_copies" --no-install-purge-test "$program" "$sample" || status=1
piuparts_run --read-only-opt changed-sample-read-only-opt "$current" \
  "$changed/kvinkjetopt_${changed_version}_$arch.deb" "$changed/kvinkjetopt-sample_${changed_version}_all.deb" ||
  status=1
exit $status
