#!/usr/bin/env bash
# Builds the Debian package of the staged build with cpack and checks its
# name, its control fields and that it holds the same files and links as the
# staged install.
#
#   check_deb_package.sh BUILD_DIR OUTPUT_DIR VERSION
set -uo pipefail
build_dir=$1
out=$2
version=$3
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

rm -rf "$out"
mkdir -p "$(dirname "$out")"
opt_guard_begin
if ! (cd "$build_dir" && cpack -G DEB -B "$out") >"$out.log" 2>&1; then
  cat "$out.log" >&2
  fail "cpack failed"
  finish deb_package
fi
opt_guard_end

deb=$out/kvinkjetopt_${version}_$(dpkg --print-architecture).deb
if [[ ! -f $deb ]]; then
  fail "no $deb; cpack made: $(ls "$out")"
  finish deb_package
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kvinkjetopt ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Maintainer) == "kvinkjetopt maintainers <kvinkjetopt@localhost>" ]] ||
  fail "Maintainer: $(field Maintainer)"
# Computed by dpkg-shlibdeps from the binary, not written by hand.
[[ $(field Depends) == *"libc6 (>="* ]] || fail "Depends: $(field Depends)"
[[ -n $(field Description) ]] || fail "no Description"

diff -u <(expected_entries) <(deb_entries "$deb") || fail "package contents differ (- expected, + package)"

# The sample's rc file survives upgrades as a conffile.
conffiles=$(dpkg-deb -I "$deb" conffiles 2>&1) || true
[[ $conffiles == "/$sample_dir/kvkx100rc" ]] || fail "conffiles: $conffiles"

finish deb_package
