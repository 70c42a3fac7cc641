#!/usr/bin/env bash
# Runs the README's Quick start as a newcomer would on a fresh Debian 12
# machine, and fails when any of its commands fails: every command line of
# the fenced sh blocks of README.md's "Quick start" section, in order, taken
# from the README itself. The machine is a debootstrap minbase of bookworm
# with the sources of an installed Debian 12 (bookworm, its updates and its
# security updates, as this machine's apt has them), entered by pivot_root
# in private mount and PID namespaces with /proc, /dev, /sys and a tmpfs
# /tmp mounted, and a copy of the source tree in the home of a user made
# there.
#
# Who runs a line: `apt-get` and `apt` lines, and every line of a block
# whose lead-in says "as root" outside parentheses, run as root; the rest
# run as that user. Each runs in a login shell, in the copy of the tree.
# Each command's time is printed.
#
#   fresh-machine.sh [--base TARBALL] SOURCE_DIR WORK_DIR
#   fresh-machine.sh --list README
#
# TARBALL is a bookworm minbase that debootstrap made (piuparts' base, say);
# without it one is made once and kept as WORK_DIR/bookworm-minbase.tgz.
# --list prints the steps: "root" or "user", a tab, the command.
# CMAKE_BUILD_PARALLEL_LEVEL, where set, is passed on to the commands.
# Exits 77, saying why, where debootstrap cannot run: not as root, without
# debootstrap, or without private mount namespaces.
set -euo pipefail

user=newcomer
tree=/home/$user/kvinkjetopt
# Inside the machine: this script, the steps and each step's log.
inside=/root/fresh-machine

# The steps of README $1's Quick start, one line each: who, a tab, the
# command (continuation lines joined).
list_steps() {
  awk '
    /^## / { section = substr($0, 4); lead = ""; next }
    section != "Quick start" { next }
    /^```/ {
      if (fence) { fence = 0; sh = 0; lead = ""; next }
      fence = 1
      sh = ($0 ~ /^```sh *$/)
      text = lead
      while (gsub(/\([^()]*\)/, "", text)) {}
      root = (text ~ /(^|[^A-Za-z])as root([^A-Za-z]|$)/)
      command = ""
      next
    }
    !fence { lead = lead " " $0; next }
    !sh { next }
    {
      line = $0
      sub(/^[ \t]+/, "", line)
      if (command == "" && (line == "" || line ~ /^#/)) next
      if (line ~ /\\$/) { command = command substr(line, 1, length(line) - 1); next }
      command = command line
      n = split(command, word, /[ \t]+/)
      i = 1
      while (i < n && word[i] ~ /^[A-Za-z_][A-Za-z0-9_]*=/) i++
      who = (root || word[i] == "apt-get" || word[i] == "apt") ? "root" : "user"
      printf "%s\t%s\n", who, command
      command = ""
    }
  ' "$1"
}

# Fails unless the steps hold each part of the Quick start that the newcomer
# must get through, so that a README that lost one cannot pass by running
# less.
check_steps() {  # STEPS
  local want
  for want in $'user\tcmake --workflow --preset try' $'user\tcmake --workflow --preset default' \
              $'root\tcmake --install ' $'root\tman ' $'root\tcmake --build .* --target uninstall'; do
    grep -q "^$want" <<<"$1" ||
      { echo "fresh-machine.sh: the README's Quick start has no step as ${want%%$'\t'*}: ${want#*$'\t'}" >&2
        return 1; }
  done
}

# Prints the seconds since START (from date +%s.%N), to a tenth.
elapsed() {
  awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - start }'
}

# --- Inside the machine, as its root -----------------------------------------

run_inside() {
  local who command start status n=0 shell_user parallel=
  useradd --create-home --shell /bin/bash "$user"
  mv "$inside/tree" "$tree"
  chown -R "$user:" "$tree"
  [[ -z ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]] ||
    parallel="export CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL; "
  mkdir -p "$inside/logs"
  while IFS=$'\t' read -r who command; do
    n=$((n + 1))
    shell_user=$user
    [[ $who == root ]] && shell_user=root
    start=$(date +%s.%N)
    status=0
    runuser -l "$shell_user" -c "${parallel}cd $tree && $command" \
      </dev/null >"$inside/logs/$n.log" 2>&1 || status=$?
    printf '%7s s  %-4s  %s\n' "$(elapsed "$start")" "$who" "$command"
    if ((status != 0)); then
      echo "--- the last lines it printed (exit status $status):"
      tail -n 60 "$inside/logs/$n.log"
      return 1
    fi
  done <"$inside/steps"
}

# --- In the new namespaces, still on this machine's root -----------------------

enter() {  # ROOT
  local root=$1
  mount --rbind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir -p "$root/.host"
  cd "$root"
  pivot_root . .host
  cd /
  umount -l /.host
  rmdir /.host
  exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    bash "$inside/fresh-machine.sh" --inside
}

# --- On this machine ---------------------------------------------------------

skip() { echo "SKIP: the Quick start on a fresh Debian 12: $*"; exit 77; }

# "URI CODENAME" of each source of this machine's apt.
apt_sources() {
  # shellcheck disable=SC2016 # apt's own placeholders
  apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null | sort -u
}

main() {
  local base='' source_dir work root steps mirror start total
  if [[ ${1:-} == --base ]]; then
    base=$2
    shift 2
  fi
  if [[ $# -ne 2 ]]; then
    echo "usage: $0 [--base TARBALL] SOURCE_DIR WORK_DIR | $0 --list README" >&2
    exit 2
  fi
  source_dir=$(cd "$1" && pwd)
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
  root=$work/root
  steps=$(list_steps "$source_dir/README.md")
  check_steps "$steps"

  ((EUID == 0)) || skip "debootstrap and the namespaces need root"
  command -v debootstrap >/dev/null || skip "no debootstrap (apt-get install debootstrap)"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "no private mount namespace can be made here"
  total=$(date +%s.%N)

  # A fresh root each time; never one where a mount of an earlier run stands.
  if awk -v root="$root" '$5 == root || index($5, root "/") == 1 { found = 1 } END { exit !found }' \
      /proc/self/mountinfo; then
    echo "fresh-machine.sh: something is mounted below $root; not removing it" >&2
    exit 1
  fi
  rm -rf "$root"
  if [[ -z $base ]]; then
    base=$work/bookworm-minbase.tgz
    if [[ ! -f $base ]]; then
      mirror=$(apt_sources | awk '$2 == "bookworm" { print $1; exit }')
      [[ -n $mirror ]] || { echo "fresh-machine.sh: no bookworm mirror among apt's sources" >&2; exit 1; }
      start=$(date +%s.%N)
      if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
        tail -n 30 "$work/debootstrap.log" >&2
        exit 1
      fi
      tar -C "$root" -czf "$base.tmp" . && mv "$base.tmp" "$base"
      rm -rf "$root"
      printf '%7s s  debootstrap --variant=minbase bookworm (kept as %s)\n' "$(elapsed "$start")" "$base"
    fi
  fi
  start=$(date +%s.%N)
  mkdir -p "$root"
  tar -C "$root" -xzf "$base"
  # What an installed Debian 12 has that the minbase lacks: the updates'
  # sources beside the release's, and a resolver.
  apt_sources |
    awk '$2 ~ /^bookworm(-updates|-security)?$/ && !seen[$0]++ { print "deb " $1 " " $2 " main" }' \
    >"$root/etc/apt/sources.list"
  [[ -s $root/etc/apt/sources.list ]] ||
    { echo "fresh-machine.sh: no bookworm sources among apt's" >&2; exit 1; }
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # The source tree as a clone has it: tracked and new files, nothing ignored
  # (no build folder), no .git.
  mkdir -p "$root$inside/tree"
  if [[ $(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) == "$source_dir" ]]; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$root$inside/tree" -xf -
  else
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$root$inside/tree" -xf -
  fi
  printf '%s\n' "$steps" >"$root$inside/steps"
  cp "$0" "$root$inside/fresh-machine.sh"
  printf '%7s s  a bookworm minbase with the tree in %s\n' "$(elapsed "$start")" "$tree"

  if ! unshare --mount --pid --fork --propagation private bash "$0" --enter "$root"; then
    echo "fresh-machine.sh: the Quick start failed on a fresh Debian 12; the machine is kept in $root" >&2
    exit 1
  fi
  # Each command's output stays, the machine goes.
  rm -rf "$work/logs"
  cp -r "$root$inside/logs" "$work/logs"
  rm -rf "$root"
  printf '%7s s  the Quick start on a fresh Debian 12, all of it (its output in %s)\n' \
    "$(elapsed "$total")" "$work/logs"
}

case ${1:-} in
  --list) list_steps "$2" ;;
  --enter) enter "$2" ;;
  --inside) run_inside ;;
  *) main "$@" ;;
esac
