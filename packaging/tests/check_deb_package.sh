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
[[ $(field Maintainer) == "kvinkjetopt maintainers <kvinkjetopt@example.org>" ]] ||
  fail "Maintainer: $(field Maintainer)"
# Computed by dpkg-shlibdeps from the binaries, not written by hand: both link
# the C++ runtime in, so the C library is all they need.
[[ $(field Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends: $(field Depends)"
[[ -n $(field Description) ]] || fail "no Description"

diff -u <(expected_entries) <(deb_entries "$deb") || fail "package contents differ (- expected, + package)"

# The packaged programs are stripped as Debian strips them (no symbols, no
# compiler notes) and hardened as Debian builds them: relocations read-only
# and bound at start, string and memory calls checked (__*_chk; the stack
# protector's __stack_chk_fail does not count).
root=$out/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for program in usr/libexec/kvinkjetopt/kvinkjetopt usr/bin/kvinkjetopt-check; do
  binary=$root/$program
  [[ $(file -b "$binary") == *", stripped"* ]] || fail "$program is not stripped: $(file -b "$binary")"
  sections=$(readelf -SW "$binary" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
  for section in .comment .note .symtab; do
    grep -qxF -- "$section" <<<"$sections" && fail "$program has a $section section"
  done
  # grep reads to the end: an early exit would fail readelf under pipefail.
  readelf -lW "$binary" | grep GNU_RELRO >/dev/null || fail "$program has no RELRO segment"
  readelf -dW "$binary" | grep 'FLAGS.*BIND_NOW' >/dev/null || fail "$program does not bind at start"
  readelf --dyn-syms -W "$binary" | grep '__[a-z0-9_]*_chk@' >/dev/null || fail "$program calls no checked function"
done

# The sample's rc file survives upgrades as a conffile.
conffiles=$(dpkg-deb -I "$deb" conffiles 2>&1) || true
[[ $conffiles == "/$sample_dir/kvkx100rc" ]] || fail "conffiles: $conffiles"

finish deb_package
