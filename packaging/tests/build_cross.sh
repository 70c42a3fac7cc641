#!/usr/bin/env bash
# Cross-builds the Debian packages for another architecture (as root, which
# installs the cross compiler and the host's C and C++ runtime through
# dpkg's multiarch), as Debian's cross builders do:
# dpkg-buildpackage -a ARCH -Pcross,nocheck -d. Then checks that the
# program is built for ARCH and depends on ARCH's shared runtime, and that
# the documents generated during the build (by kv_doc_gen, built for this
# machine) are those of the native packages in NATIVE_DEB_DIR. Where the
# cross compiler or ARCH's libraries cannot be installed, it says so and
# ends with 0.
#
#   build_cross.sh SOURCE_DIR NATIVE_DEB_DIR OUT_DIR [ARCH]
set -uo pipefail
source_dir=$1
native=$(cd "$2" && pwd)
out=$3
arch=${4:-arm64}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=packaging_lib.sh
source "$here/packaging_lib.sh"
skip() { echo "cross build: SKIP: $*"; exit 0; }

gnu_type=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null) || skip "dpkg knows no architecture $arch"
export DEBIAN_FRONTEND=noninteractive
if ! command -v "$gnu_type-g++" >/dev/null; then
  apt-get install -y -qq "g++-$gnu_type" >/dev/null 2>&1 ||
    skip "the cross compiler g++-$gnu_type does not install"
fi
# dpkg-shlibdeps finds the host's libraries through dpkg's database.
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  dpkg --add-architecture "$arch"
  apt-get update -qq >/dev/null 2>&1 || skip "apt-get update with $arch failed"
fi
apt-get install -y -qq "libc6-dev:$arch" "libstdc++6:$arch" >/dev/null 2>&1 ||
  skip "$arch's libc6-dev and libstdc++6 do not install"

# As many jobs as DEB_BUILD_OPTIONS' parallel=N says, else one per processor.
parallel=$(grep -o 'parallel=[0-9]*' <<<"${DEB_BUILD_OPTIONS:-}" || echo "parallel=$(nproc)")
DEB_BUILD_OPTIONS="nocheck $parallel" bash "$here/build_debs.sh" "$source_dir" "$out" \
  -a "$arch" -Pcross,nocheck -d -us -uc -b || exit 1

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
deb=$out/kvinkjetopt_${version}_$arch.deb
native_deb=$(echo "$native"/kvinkjetopt_"${version}"_*.deb)
[[ -f $deb && -f $native_deb ]] || { fail "no $deb or no native package"; finish cross_build; }
root=$out/root
rm -rf "$root" "$root.native"
if ! { dpkg-deb -x "$deb" "$root" && dpkg-deb -x "$native_deb" "$root.native"; }; then
  fail "dpkg-deb -x failed"
fi
# file names the machine as the GNU type does (aarch64, x86-64, ...).
want_machine=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
for program in usr/libexec/kvinkjetopt/kvinkjetopt usr/bin/kvinkjetopt-check; do
  [[ $(file -b "$root/$program") == *"ELF"*"${want_machine//_/-}"* ]] ||
    fail "$program is not built for $arch: $(file -b "$root/$program")"
done
[[ $(dpkg-deb -f "$deb" Depends) == *"libstdc++6"* ]] || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
for document in usr/share/man/man1/kvinkjetopt.1.gz usr/share/bash-completion/completions/kvinkjetopt; do
  cmp -s "$root/$document" "$root.native/$document" || fail "$document differs from the native package's"
done
echo "cross build for $arch: $(cd "$out" && echo *.deb)"
finish cross_build
