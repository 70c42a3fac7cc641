#!/usr/bin/env bash
# What a power cut leaves on a real ext4, as a diagnostic beside the
# power-loss test (PowerLoss.*): it depends on the kernel's timing, so it
# gates nothing and CI does not run it.
#
# In a private mount namespace an ext4 image on a loop device (commit=1: the
# journal commits every second) is mounted over the test variant's root.
# The tool rewrites the sample model's rc file there; while the run is held
# at a chosen call (strace's delay_enter) or a few seconds after it ended,
# the image file is copied, as a power cut would find the disk: what ext4
# had written to its device, nothing of its page cache. Each copy is then
# mounted (its journal replayed, as after a reboot) and the rc file and the
# marker are read.
#
#   src/end_to_end/real_ext4_crash.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR holds the test variant (src/tool/kvinkjetopt_testroot, built by
# any preset), whose root BUILD_DIR/testroot is covered only inside the
# namespace. SECONDS (default 3) is how long after the held call or the
# run's end the image is copied. As root, with strace, e2fsprogs and
# util-linux; exits 77 where those or loop devices are not to be had.
set -euo pipefail

build=${1:?usage: real_ext4_crash.sh BUILD_DIR [SECONDS]}
wait_s=${2:-3}
build=$(cd "$build" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
tool=$build/src/tool/kvinkjetopt_testroot
root=$build/testroot

skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) == 0 ]] || skip "needs root (loop devices and mounts)"
[[ -x $tool ]] || { echo "no test variant at $tool" >&2; exit 1; }
for program in strace mkfs.ext4 losetup unshare mount; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done
losetup -f >/dev/null 2>&1 || skip "no free loop device"

if [[ ${KV_EXT4_CRASH_INSIDE:-} != 1 ]]; then
  mkdir -p "$root"
  exec unshare -m --propagation private env KV_EXT4_CRASH_INSIDE=1 "$0" "$@"
fi

work=$(mktemp -d /var/tmp/kv-ext4-crash.XXXXXX)
cleanup() {
  for mounted in "$work/copy" "$root"; do
    mountpoint -q "$mounted" && umount "$mounted"
  done
  rm -rf "$work"
}
trap cleanup EXIT

model=kx100
inf=opt/kestova/Printers/$model/inf
rc=$inf/kv${model}rc
marker=var/tmp/lprng_${model}_rcname
mkdir -p "$work/bin" "$work/copy"
ln -s "$tool" "$work/bin/kvinkjetopt_$model"
old_rc=$(cat "$repo/sample/$model/kv${model}rc")

# A fresh file system with the sample model, and a marker where asked,
# all of it on the disk before the run.
prepare() {
  mountpoint -q "$root" && umount "$root"
  rm -f "$work/disk.img"
  truncate -s 64M "$work/disk.img"
  mkfs.ext4 -q -F "$work/disk.img"
  mount -o loop,commit=1 "$work/disk.img" "$root"
  mkdir -p "$root/$inf" "$root/var/tmp"
  chmod 1777 "$root/var/tmp"
  cp "$repo/sample/$model/"* "$root/$inf/"
  if [[ $1 == standing ]]; then
    printf %s /var/spool/lpd/second-queue/kv${model}rc >"$root/$marker"
    chmod 0777 "$root/$marker"
  fi
  sync
}

# What the copy of the disk holds: the rc file (old, new or its size) and
# the marker (none, old, new or its size).
read_copy() {
  local new_rc=$1 rc_state marker_state
  mount -o loop "$work/copy.img" "$work/copy"
  if [[ ! -e $work/copy/$rc ]]; then
    rc_state=missing
  elif [[ $(cat "$work/copy/$rc") == "$old_rc" ]]; then
    rc_state=old
  elif [[ $(cat "$work/copy/$rc") == "$new_rc" ]]; then
    rc_state=new
  else
    rc_state="$(stat -c %s "$work/copy/$rc") bytes, neither"
  fi
  if [[ ! -e $work/copy/$marker ]]; then
    marker_state=none
  elif [[ $(cat "$work/copy/$marker") == /var/spool/lpd/second-queue/kv${model}rc ]]; then
    marker_state=old
  elif [[ $(cat "$work/copy/$marker") == "$root/$rc" ]]; then
    marker_state=new
  else
    marker_state="$(stat -c %s "$work/copy/$marker") bytes, neither"
  fi
  umount "$work/copy"
  printf '%-10s rc: %-8s marker: %s\n' "$2" "$rc_state" "$marker_state"
}

# One run: held at the backup's link (the marker is in place, the rc file
# not yet replaced) or let through; the disk copied SECONDS later.
run_case() {
  local marker_before=$1 point=$2 strace_args=(-f -qq -o /dev/null -e trace=linkat) pid
  prepare "$marker_before"
  if [[ $point == held ]]; then
    strace_args+=(-e "inject=linkat:delay_enter=$(((wait_s + 2) * 1000000)):when=1")
  fi
  (cd "$work" && strace "${strace_args[@]}" "$work/bin/kvinkjetopt_$model" -md Glossy) &
  pid=$!
  if [[ $point == held ]]; then
    sleep "$wait_s"
    cp --sparse=always "$work/disk.img" "$work/copy.img"
    wait "$pid"
  else
    wait "$pid"
    sleep "$wait_s"
    cp --sparse=always "$work/disk.img" "$work/copy.img"
  fi
  read_copy "$(cat "$root/$rc")" "$point"
}

echo "ext4 on a loop device, commit=1; the disk copied ${wait_s} s after the point"
for marker_before in none standing; do
  echo "marker before the run: $marker_before"
  for point in held ended; do
    run_case "$marker_before" "$point"
  done
done
