#!/usr/bin/env bash
# The uninstall target removes exactly what the install of its DESTDIR and
# prefix put there, and nothing of other installs:
#
#   check_uninstall.sh destdir BUILD_DIR SCRATCH
#     two staged installs (DESTDIR a and b); a's uninstall gives back a's
#     tree as it was and leaves b byte for byte; the refusals; in b, what
#     changed since the install stays, and no link swapped in is followed.
#   check_uninstall.sh real-prefix BUILD_DIR SCRATCH
#     an install to /usr/local and /opt (tmpfs over both, in a private mount
#     namespace) is removed completely; skipped where no namespace can be made.
set -uo pipefail
mode=$1
build_dir=$2
scratch=$3
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"
# The records live in the build folder; every install of this check writes
# its own there, which its uninstall then removes.
records=$build_dir/install-records

# Every entry under $1 (folders too) with its type, mode and link target or
# content's sum, one line each: two listings are equal only when nothing
# under $1 was added, removed or changed.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %P -> %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# Runs the uninstall target with DESTDIR $1 ('-' for none), output in $out.
uninstall() {
  if [[ $1 == - ]]; then
    out=$(env -u DESTDIR cmake --build "$build_dir" --target uninstall 2>&1)
  else
    out=$(DESTDIR=$1 cmake --build "$build_dir" --target uninstall 2>&1)
  fi
}

install_to() {  # DESTDIR PREFIX
  DESTDIR=$1 cmake --install "$build_dir" --prefix "$2" >"$scratch/install.log" 2>&1 ||
    fail "install to DESTDIR $1, prefix $2: $(cat "$scratch/install.log")"
}

check_destdir() {
  local a=$scratch/a b=$scratch/b before_a before_b dest want
  rm -rf "$scratch" "$records"
  mkdir -p "$scratch"
  # a already holds folders of its own, one with a file: they stay.
  mkdir -p "$a/usr/bin" "$a/usr/share/man/man1"
  echo foreign >"$a/usr/share/man/man1/foreign.1"
  before_a=$(snapshot "$a")
  opt_guard_begin
  install_to "$a" /usr
  install_to "$b" /usr
  opt_guard_end
  [[ -x $a/usr/libexec/kvinkjetopt/kvinkjetopt && -L $a/usr/bin/kvinkjetopt_$sample_model ]] ||
    fail "the install did not reach $a"

  before_b=$(snapshot "$b")
  uninstall "$a" || fail "uninstall of $a failed: $out"
  diff -u <(echo "$before_a") <(snapshot "$a") >&2 ||
    fail "after the uninstall $a is not as before the install (- before, + after)"
  [[ $(snapshot "$b") == "$before_b" ]] || fail "uninstalling $a changed $b"

  # A second prefix in b: now its DESTDIR alone does not say which to undo.
  install_to "$b" /usr/local
  before_b=$(snapshot "$b")
  # Each refusal: DESTDIR, then what its message says.
  while IFS='|' read -r dest want; do
    if uninstall "$dest"; then
      fail "uninstall with DESTDIR $dest succeeded: $out"
    fi
    [[ $out == *"$want"* ]] || fail "uninstall with DESTDIR $dest: no '$want' in: $out"
    [[ $(snapshot "$b") == "$before_b" ]] || fail "the refused uninstall ($dest) changed $b"
  done <<EOF
$a|no install of this build to DESTDIR $a is recorded
-|no install of this build to the root (DESTDIR empty) is recorded
stage/b|is relative
$b|installed to DESTDIR $b with several prefixes
$b|-DPREFIX=<prefix>
EOF

  # What changed in b since its install stays: the admin's rc file, a link
  # pointed elsewhere, and a folder swapped for a link to copies of its
  # files outside, through which nothing is removed.
  local inf=$b/$sample_dir elsewhere=$scratch/elsewhere swapped=usr/share/bash-completion/completions
  echo "Media=Glossy" >>"$inf/kvkx100rc"
  ln -sfn ../elsewhere "$b/usr/bin/kvinkjetopt_${stage_models[0]}"
  mkdir -p "$elsewhere"
  mv "$b/$swapped"/* "$elsewhere/"
  rmdir "$b/$swapped"
  ln -s "$elsewhere" "$b/$swapped"
  before_elsewhere=$(snapshot "$elsewhere")
  # The prefix named; the sample's files under /opt stood there before the
  # /usr/local install, so they stay for the /usr one.
  out=$(DESTDIR=$b cmake "-DKV_INSTALL_RECORDS=$records" -DPREFIX=/usr/local \
    -P "$(dirname "$0")/../../cmake/kv_uninstall.cmake" 2>&1) ||
    fail "uninstall of $b with prefix /usr/local failed: $out"
  [[ -f $inf/kvkx100func && ! -e $b/usr/local ]] ||
    fail "the uninstall of prefix /usr/local did not remove exactly its own files"
  uninstall "$b" || fail "uninstall of $b with prefix /usr (the one left) failed: $out"
  want=$(LC_ALL=C sort <<EOF
d opt -> 
d opt/kestova -> 
d opt/kestova/Printers -> 
d opt/kestova/Printers/kx100 -> 
d $sample_dir -> 
d usr -> 
d usr/bin -> 
d usr/share -> 
d usr/share/bash-completion -> 
f $sample_dir/kvkx100rc -> 
l $swapped -> $elsewhere
l usr/bin/kvinkjetopt_${stage_models[0]} -> ../elsewhere
EOF
  )
  diff -u <(echo "$want") <(cd "$b" && find . -mindepth 1 -printf '%y %P -> %l\n' | LC_ALL=C sort) >&2 ||
    fail "left in $b after both uninstalls (- expected, + left)"
  [[ $(snapshot "$elsewhere") == "$before_elsewhere" ]] ||
    fail "the uninstall removed files through the link $b/$swapped"
  [[ -z $(find "$records" -name '*.record') ]] || fail "records left: $(ls "$records")"
  finish uninstall_destdir
}

# In the namespace: tmpfs over /usr/local and /opt, a /usr/local as Debian
# has it, the install and its uninstall.
check_real_prefix_inside() {
  local before
  if ! mount -t tmpfs kvtest /usr/local || ! mount -t tmpfs kvtest /opt; then
    fail "cannot mount tmpfs over /usr/local and /opt"
    return
  fi
  mkdir -p /usr/local/{bin,etc,games,include,lib,sbin,share/man,src}
  ln -s share/man /usr/local/man
  before=$(snapshot /usr/local; snapshot /opt)
  install_to "" /usr/local
  [[ -x /usr/local/libexec/kvinkjetopt/kvinkjetopt && -f /$sample_dir/kvkx100func ]] ||
    fail "the install did not reach /usr/local and /opt"
  uninstall - || fail "uninstall failed: $out"
  diff -u <(echo "$before") <(snapshot /usr/local; snapshot /opt) >&2 ||
    fail "after the uninstall /usr/local and /opt are not as before (- before, + after)"
}

check_real_prefix() {
  rm -rf "$scratch" "$records"
  mkdir -p "$scratch"
  local unshare=(unshare --mount --propagation private)
  ((EUID == 0)) || unshare=(unshare --user --map-root-user --mount)
  if ! "${unshare[@]}" sh -c "mount -t tmpfs kvtest '$scratch'" 2>"$scratch/unshare.log"; then
    echo "SKIP: no private mount namespace can be made here ($(head -n 1 "$scratch/unshare.log"))"
    exit 0
  fi
  "${unshare[@]}" bash "$0" real-prefix-inside "$build_dir" "$scratch" ||
    fail "the install and uninstall in the namespace failed"
  finish uninstall_real_prefix
}

case $mode in
  destdir) check_destdir ;;
  real-prefix) check_real_prefix ;;
  real-prefix-inside) check_real_prefix_inside; ((failures == 0)) ;;
  *) echo "usage: $0 destdir|real-prefix BUILD_DIR SCRATCH" >&2; exit 2 ;;
esac
