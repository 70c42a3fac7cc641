#!/usr/bin/env bash
# Runs the autopkgtests of debian/tests/control on this machine (as root, the
# null testbed): autopkgtest installs the packages that build_debs.sh left in
# OUT_DIR and what the tests depend on, then runs each test against the
# installed files. The source is the build's source package where it made
# one, else its tree. The packages are purged afterwards unless they were
# installed before; the tests' own dependencies (lprng, bash-completion,
# man-db, Cockpit and the browser) stay.
#
#   run_autopkgtest.sh OUT_DIR
set -uo pipefail
out=$(cd "$1" && pwd)

version=$(dpkg-parsechangelog -l "$out/kvinkjetopt/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
debs=("$out/kvinkjetopt_${version}_$arch.deb" "$out/kvinkjetopt-sample_${version}_all.deb"
      "$out/cockpit-kvinkjetopt_${version}_all.deb")
source=$out/kvinkjetopt_$version.dsc
[[ -f $source ]] || source=$out/kvinkjetopt/

purge=()
for package in cockpit-kvinkjetopt kvinkjetopt-sample kvinkjetopt; do
  [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
    purge+=("$package")
done
cleanup() {
  if ((${#purge[@]} > 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${purge[@]}" >"$out/purge.log" 2>&1 ||
      { cat "$out/purge.log" >&2; echo "run_autopkgtest.sh: purging ${purge[*]} failed" >&2; }
  fi
}
trap cleanup EXIT

rm -rf "$out/autopkgtest"
autopkgtest --no-built-binaries --output-dir "$out/autopkgtest" "${debs[@]}" "$source" -- null
status=$?
# 2: at least one test was skipped (it says why), none failed.
case $status in
  0) echo "autopkgtest: all tests passed" ;;
  2) echo "autopkgtest: passed, some tests skipped (see above)" ;;
  *) echo "autopkgtest failed with status $status; logs in $out/autopkgtest" >&2; exit 1 ;;
esac
