#!/usr/bin/env bash
# The uninstall target removes exactly what the install of its DESTDIR and
# prefix put there, and nothing of other installs:
#
#   check_uninstall.sh destdir BUILD_DIR SCRATCH
#     two staged installs (DESTDIR a and b); a's uninstall gives back a's
#     tree as it was and leaves b byte for byte; the refusals; in b, an
#     edited rc file outlives a reinstall, what changed since the install
#     stays, and no link swapped in is followed; as root, an install into a
#     folder others may write is refused.
#   check_uninstall.sh real-prefix BUILD_DIR SCRATCH
#     an install to /usr/local and /opt (tmpfs over both, in a private mount
#     namespace) is removed completely; skipped where no namespace can be made.
#   check_uninstall.sh folder-rules BUILD_DIR SCRATCH
#     (root) entries under a folder another user owns or may write are left
#     and named, those under a sticky folder go where the next name is
#     root's; the rest is removed.
#   check_uninstall.sh folder-swap BUILD_DIR SCRATCH EXCHANGE_ON_READ
#     (root) a user who owns the folder above an installed one exchanges it
#     for a link to root's files as soon as the uninstall has read an entry
#     there, with the removal delayed (strace, where installed): nothing
#     outside the record is removed, and the entries there are left, named.
set -uo pipefail
mode=$1
build_dir=$2
scratch=$3
exchange_on_read=${4:-}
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
    [[ $out != *"Call Stack"* ]] || fail "uninstall with DESTDIR $dest ends in a call stack: $out"
    [[ $(snapshot "$b") == "$before_b" ]] || fail "the refused uninstall ($dest) changed $b"
  done <<EOF
$a|no install of this build to DESTDIR $a is recorded
$a|; DESTDIR '$b' prefix /usr
-|no install of this build to the root (DESTDIR empty) is recorded
stage/b|is relative
$b|installed to DESTDIR $b with several prefixes
$b|-DPREFIX=<prefix>
EOF

  # The admin's edited rc file outlives a reinstall, which says it kept it.
  local inf=$b/$sample_dir elsewhere=$scratch/elsewhere edited
  echo "Media=Glossy" >>"$inf/kvkx100rc"
  edited=$(sha256sum <"$inf/kvkx100rc")
  install_to "$b" /usr
  [[ $(sha256sum <"$inf/kvkx100rc") == "$edited" ]] || fail "the reinstall replaced the edited rc file"
  grep -qF "Kept: $inf/kvkx100rc (an rc file stands there" "$scratch/install.log" ||
    fail "the reinstall did not say it kept the rc file: $(cat "$scratch/install.log")"

  # What changed in b since its install stays: the admin's rc file, a link
  # pointed elsewhere, and a folder swapped for a link to copies of its
  # files outside, through which nothing is removed.
  local swapped=usr/share/bash-completion/completions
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
  # The rc file stood before the /usr/local install, which therefore never
  # wrote it: its uninstall does not name it.
  [[ $out != *kvkx100rc* ]] || fail "the uninstall of prefix /usr/local names the rc file: $out"
  uninstall "$b" || fail "uninstall of $b with prefix /usr (the one left) failed: $out"
  [[ $out == *"$inf/kvkx100rc (changed since the install)"* ]] ||
    fail "the uninstall of prefix /usr does not leave the edited rc file as changed: $out"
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
  check_refused_folders
  finish uninstall_destdir
}

# As the machine's root, an install into a folder that others may write is
# refused before anything is installed, naming that folder: a print admins'
# group folder of the sample, and a sticky /opt where the install would make
# its folders.
check_refused_folders() {
  if ((EUID != 0)) || [[ $(tr -s ' ' <"/proc/self/uid_map") != " 0 0 4294967295" ]]; then
    echo "the refusal of folders others may write is checked only as root"
    return
  fi
  local dest folder mode before
  while IFS='|' read -r dest folder mode; do
    dest=$scratch/$dest
    mkdir -p "$dest/$folder"
    chmod "$mode" "$dest/$folder"
    chgrp 4242 "$dest/$folder"
    before=$(snapshot "$dest")
    if DESTDIR=$dest cmake --install "$build_dir" --prefix /usr >"$scratch/install.log" 2>&1; then
      fail "the install into $dest/$folder (mode $mode) was not refused"
    fi
    grep -qF "install refused: $(realpath "$dest/$folder") may be written by others than root" \
      "$scratch/install.log" || fail "the refusal does not name $dest/$folder: $(cat "$scratch/install.log")"
    [[ $(snapshot "$dest") == "$before" ]] || fail "the refused install changed $dest"
    [[ -z $(find "$records" -name '*.record') ]] || fail "the refused install left a record"
  done <<EOF
group|$sample_dir|2775
sticky|opt|1777
EOF
}

# In the namespace: tmpfs over /usr/local and /opt, a /usr/local as Debian
# has it, the install and its uninstall.
check_real_prefix_inside() {
  local before
  if ! mount -t tmpfs -o mode=0755 kvtest /usr/local || ! mount -t tmpfs -o mode=0755 kvtest /opt; then
    fail "cannot mount tmpfs over /usr/local and /opt"
    return
  fi
  mkdir -p /usr/local/{bin,etc,games,include,lib,sbin,share/man,src}
  ln -s share/man /usr/local/man
  before=$(snapshot /usr/local; snapshot /opt)
  install_to "" /usr/local
  [[ -x /usr/local/libexec/kvinkjetopt/kvinkjetopt && -f /$sample_dir/kvkx100func ]] ||
    fail "the install did not reach /usr/local and /opt"
  if [[ $(stat -c %u /) != 0 ]]; then
    # A user namespace without root maps only its caller: / belongs to an
    # unmapped user here, so no path is safe and every entry is left.
    local installed
    installed=$(snapshot /usr/local; snapshot /opt)
    uninstall - || fail "uninstall failed: $out"
    [[ $out == *"Left: /usr/local/libexec/kvinkjetopt/kvinkjetopt (folder / owned by "* &&
       $out != *"Removed: "* ]] ||
      fail "under a / that is not root's the uninstall did not leave everything, naming /: $out"
    [[ $(snapshot /usr/local; snapshot /opt) == "$installed" ]] ||
      fail "under a / that is not root's the uninstall changed the install"
    return
  fi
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

# Skips unless this runs as root with the tools to make a user.
needs_root_and_users() {
  local tool
  if ((EUID != 0)); then
    echo "SKIP: needs root, to make a user and give it folders of an install"
    exit 0
  fi
  for tool in useradd userdel groupdel setpriv; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed"
      exit 0
    fi
  done
}

# Makes the user $1, with a group of its name, for this check; it goes
# again on exit. Other checks make and remove users at the same time and
# each takes the password file's lock, so a failure is tried again a while.
made_user=
make_user() {
  local try
  userdel "$1" >/dev/null 2>&1
  groupdel "$1" >/dev/null 2>&1  # leftovers of a killed run
  for try in {1..50}; do
    useradd --no-create-home --user-group --shell /usr/sbin/nologin "$1" \
      2>"$scratch/useradd.log" && break
    sleep 0.1
  done
  if ! id -u "$1" >/dev/null 2>&1; then
    fail "useradd $1 (tried $try times): $(cat "$scratch/useradd.log")"
    finish "uninstall_$mode"
  fi
  made_user=$1
}
remove_made_user() {
  local try
  [[ -n $made_user ]] || return 0
  for try in {1..50}; do
    userdel "$made_user" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "check_uninstall.sh: cannot remove the user $made_user (tried $try times)" >&2
}
trap remove_made_user EXIT

# Runs the uninstall script for DESTDIR $1 under the command words after it
# (none, or strace's), output in $out.
uninstall_under() {
  local destdir=$1
  shift
  out=$(DESTDIR=$destdir "$@" cmake "-DKV_INSTALL_RECORDS=$records" \
    -P "$(dirname "$0")/../../cmake/kv_uninstall.cmake" 2>&1)
}

# Fails unless what stands under $1 is the listing on standard input
# (find's "%y %P -> %l"), showing the difference as $2.
expect_tree() {
  diff -u <(LC_ALL=C sort) <(cd "$1" && find . -mindepth 1 -printf '%y %P -> %l\n' | LC_ALL=C sort) >&2 ||
    fail "$2 (- expected, + found)"
}

# The man1 folder of an install, as expect_tree lists it.
man1_tree() {
  local model
  echo "d usr/share/man/man1 -> "
  echo "f usr/share/man/man1/$page_command.1.gz -> "
  echo "f usr/share/man/man1/kvinkjetopt-check.1.gz -> "
  for model in "${stage_models[@]}" "$sample_model"; do
    [[ kvinkjetopt_$model == "$page_command" ]] ||
      echo "l usr/share/man/man1/kvinkjetopt_$model.1.gz -> $page_command.1.gz"
  done
}

check_folder_rules() {
  needs_root_and_users
  local b=$scratch/b user=kvunrules row owner bits want model
  local completions=usr/share/bash-completion/completions
  rm -rf "$scratch" "$records"
  mkdir -p "$scratch"
  install_to "$b" /usr
  make_user "$user"
  # Each row: a folder or entry of the install, the owner (chown) and mode
  # (chmod) it is given ('-': unchanged), and what the uninstall says of an
  # entry under it.
  local wants=()
  while IFS='|' read -r row owner bits want; do
    [[ $owner == - ]] || chown -h "$owner" "$b/$row"
    [[ $bits == - ]] || chmod "$bits" "$b/$row"
    wants+=("$want")
  done <<EOF
usr/bin|$user|-|Left: $b/usr/bin/kvinkjetopt-check (folder $b/usr/bin owned by $user)
$sample_dir|:$user|2775|Left: $b/$sample_dir/kvkx100func (folder $b/$sample_dir writable by group $user)
usr/share/man|-|0777|Left: $b/usr/share/man/man1/kvinkjetopt-check.1.gz (folder $b/usr/share/man writable by others)
usr/libexec|-|1777|Removed: $b/usr/libexec/kvinkjetopt/kvinkjetopt
$completions|-|1777|Removed: $b/$completions/kvinkjetopt
$completions/kvinkjetopt_$sample_model|$user|-|Left: $b/$completions/kvinkjetopt_$sample_model (owned by $user, in the sticky folder $b/$completions)
EOF
  uninstall_under "$b" || fail "uninstall of $b failed: $out"
  for want in "${wants[@]}"; do
    [[ $out == *"-- $want"$'\n'* ]] || fail "no '$want' in: $out"
  done
  # Everything under the folders that passed went, and nothing else.
  {
    echo "d opt -> "
    echo "d opt/kestova -> "
    echo "d opt/kestova/Printers -> "
    echo "d opt/kestova/Printers/kx100 -> "
    echo "d $sample_dir -> "
    echo "f $sample_dir/kvkx100func -> "
    echo "f $sample_dir/kvkx100rc -> "
    echo "d usr -> "
    echo "d usr/bin -> "
    echo "f usr/bin/kvinkjetopt-check -> "
    for model in "${stage_models[@]}" "$sample_model"; do
      echo "l usr/bin/kvinkjetopt_$model -> ../libexec/kvinkjetopt/kvinkjetopt"
    done
    echo "d usr/share -> "
    echo "d usr/share/bash-completion -> "
    echo "d $completions -> "
    echo "l $completions/kvinkjetopt_$sample_model -> kvinkjetopt"
    echo "d usr/share/man -> "
    man1_tree
  } | expect_tree "$b" "left in $b"
  finish uninstall_folder_rules
}

check_folder_swap() {
  needs_root_and_users
  local b=$scratch/b victim=$scratch/victim user=kvunswap docs attacker file before_victim
  local as_user=(setpriv --reuid=kvunswap --regid=kvunswap --init-groups --) trace=()
  rm -rf "$scratch" "$records"
  mkdir -p "$scratch"
  install_to "$b" /usr
  make_user "$user"
  if ! "${as_user[@]}" test -x "$scratch"; then
    echo "SKIP: $user cannot reach $scratch: every folder above it needs search permission for others"
    exit 0
  fi
  # Root's own file elsewhere, under the name of the installed folder's.
  docs=$b/usr/libexec
  mkdir -m 0700 "$victim"
  file=kvinkjetopt
  echo "root's own $file" >"$victim/$file"
  chmod 0600 "$victim/$file"
  before_victim=$(snapshot "$victim")
  # The user owns the folder above the installed one and puts a link to
  # root's folder beside it, which it exchanges for the installed folder
  # once the uninstall has read (hashed) an entry of it.
  chown "$user" "$docs"
  "${as_user[@]}" ln -s "$victim" "$docs/elsewhere"
  "${as_user[@]}" "$exchange_on_read" "$docs/kvinkjetopt" "$docs/kvinkjetopt" "$docs/elsewhere" 60 \
    >"$scratch/attacker.log" 2>&1 &
  attacker=$!
  for _ in {1..100}; do
    grep -q watching "$scratch/attacker.log" && break
    sleep 0.1
  done
  grep -q watching "$scratch/attacker.log" ||
    fail "the attacker did not start: $(cat "$scratch/attacker.log")"
  # The removal held 0.3 s, so that the exchange surely falls between the
  # hash and the removal; without strace the two race.
  if command -v strace >/dev/null; then
    trace=(strace -f -o /dev/null -e "trace=unlink,unlinkat"
           -e "inject=unlink,unlinkat:delay_enter=300000")
  else
    echo "strace is not installed: the exchange races the removal unaided"
  fi
  uninstall_under "$b" "${trace[@]}" || fail "uninstall of $b failed: $out"
  kill "$attacker" 2>/dev/null
  wait "$attacker"
  [[ $(snapshot "$victim") == "$before_victim" ]] ||
    fail "root's files outside the record were removed (attacker: $(cat "$scratch/attacker.log")): $out"
  want="Left: $docs/kvinkjetopt/$file (folder $docs owned by $user)"
  [[ $out == *"-- $want"$'\n'* ]] || fail "no '$want' in: $out"
  {
    echo "d usr -> "
    echo "d usr/libexec -> "
    echo "l usr/libexec/elsewhere -> $victim"
    echo "d usr/libexec/kvinkjetopt -> "
    echo "f usr/libexec/kvinkjetopt/kvinkjetopt -> "
  } | expect_tree "$b" "left in $b"
  finish uninstall_folder_swap
}

case $mode in
  destdir) check_destdir ;;
  real-prefix) check_real_prefix ;;
  real-prefix-inside) check_real_prefix_inside; ((failures == 0)) ;;
  folder-rules) check_folder_rules ;;
  folder-swap) check_folder_swap ;;
  *) echo "usage: $0 destdir|real-prefix|folder-rules|folder-swap BUILD_DIR SCRATCH [EXCHANGE_ON_READ]" >&2
     exit 2 ;;
esac
