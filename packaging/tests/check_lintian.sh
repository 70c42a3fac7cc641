#!/usr/bin/env bash
# Builds the Debian package as an admin would (release, no tests, one model
# and the sample) and runs lintian on it with every tag shown. Fails on any
# error or warning; what the package's overrides cover passes, and the
# remaining info and pedantic tags are printed for the log. An override that
# no longer matches anything fails too: its reason would be stale.
#
#   check_lintian.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

mkdir -p "$build_dir"
log=$build_dir/check_lintian.log
: >"$log"
step() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    fail "$*"
    finish lintian
  fi
}
# -U: the maintainer's default, also where a kept folder has an older one.
step cmake -S "$source_dir" -B "$build_dir" -G Ninja -UKV_PACKAGE_MAINTAINER \
  -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DKV_MODELS=kx100 -DKV_INSTALL_SAMPLE=ON
step cmake --build "$build_dir"
rm -rf "$build_dir/deb"
opt_guard_begin
step cpack -G DEB -B "$build_dir/deb" --config "$build_dir/CPackConfig.cmake"
opt_guard_end

debs=("$build_dir"/deb/kvinkjetopt_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  fail "expected one package in $build_dir/deb, found: ${debs[*]}"
  finish lintian
fi

# The verdict is read from the tags, since lintian's own (--fail-on) counts
# overridden errors as errors once the overrides are shown. It says on stderr
# that it runs as root (CI does); that is no finding.
report=$(lintian --pedantic --display-info --display-experimental --show-overrides \
  --fail-on none "${debs[0]}" 2>"$build_dir/lintian.stderr")
status=$?
echo "lintian on ${debs[0]##*/}:"
[[ -n $report ]] && echo "$report"
grep -v '^running with root privileges is not recommended!$' "$build_dir/lintian.stderr" >&2
((status == 0)) || fail "lintian failed with status $status"
findings=$(grep -E '^[EW]: ' <<<"$report")
[[ -z $findings ]] || fail "lintian errors or warnings:"$'\n'"$findings"
stale=$(grep -E '^[A-Z]: [^ ]+: (unused-override|mismatched-override|malformed-override) ' <<<"$report")
[[ -z $stale ]] || fail "overrides that do not fit the package:"$'\n'"$stale"

finish lintian
