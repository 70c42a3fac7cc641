#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage from a copy of the
# sources, as a maintainer builds them: the files git tracks (and new ones
# it does not ignore) are copied to OUT_DIR/kvinkjetopt, and the upstream
# tarball made from them (packaging/make_orig.sh) lies beside it, where the
# build leaves the packages, .changes and .buildinfo. Its log goes to
# OUT_DIR/build.log.
#
#   build_debs.sh [--umask MASK] [--other-user] [--prepare COMMANDS] SOURCE_DIR OUT_DIR
#                 [DPKG_BUILDPACKAGE_ARG]...
#
# --umask builds under that umask; --other-user (as root) builds as a new
# system user that is removed afterwards, so that neither decides a byte of
# the packages. --prepare runs COMMANDS (bash) in the copy before the build,
# e.g. to give it another version with dch.
set -euo pipefail

umask_value=$(umask)
other_user=no
prepare=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --umask) umask_value=$2; shift 2 ;;
    --prepare) prepare=$2; shift 2 ;;
    --other-user) other_user=yes; shift ;;
    *) echo "build_debs.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$2
shift 2

rm -rf "$out"
mkdir -p "$out/kvinkjetopt"
out=$(cd "$out" && pwd)
# Only what belongs to the sources: no build folders, nothing ignored.
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [[ -e $file || -L $file ]] && printf '%s\0' "$file"
  done | tar --null -T - -cf -) | (umask "$umask_value" && tar -xf - -C "$out/kvinkjetopt" --no-same-permissions)

# Before --prepare, which may change upstream's files for a binary-only
# build.
bash "$here/../make_orig.sh" "$source_dir" "$out" >/dev/null

if [[ -n $prepare ]]; then
  (cd "$out/kvinkjetopt" && umask "$umask_value" && bash -euo pipefail -c "$prepare")
fi

run=()
user=
if [[ $other_user == yes ]]; then
  user=kvdebbuild$$
  useradd --system --user-group --no-create-home --home-dir "$out" --shell /usr/sbin/nologin "$user"
  # The results go back to the caller; the user goes.
  trap 'chown -R "$(id -u):$(id -g)" "$out"; userdel "$user" 2>/dev/null || true' EXIT
  chown -R "$user:$user" "$out"
  run=(setpriv --reuid="$user" --regid="$user" --init-groups --reset-env --)
  "${run[@]}" test -w "$out/kvinkjetopt" || {
    echo "build_debs.sh: $user cannot reach $out: every folder above it needs search permission" >&2
    exit 1
  }
fi

echo "building in $out/kvinkjetopt (umask $umask_value${user:+, user $user}): dpkg-buildpackage $*"
start=$SECONDS
if ! (cd "$out/kvinkjetopt" && umask "$umask_value" &&
      "${run[@]}" env ${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS"} \
        ${DEB_BUILD_PROFILES:+DEB_BUILD_PROFILES="$DEB_BUILD_PROFILES"} \
        dpkg-buildpackage "$@") >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log" >&2
  echo "build_debs.sh: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
echo "built in $((SECONDS - start)) s:"
(cd "$out" && ls -1 -- *.deb *.changes *.orig.tar.*)
