#!/usr/bin/env bash
# What a member of an rc file's group may do to a root run of the settings
# module with backup: true, run as that member:
#
#   plant_backup_links.sh RC PIDFILE TARGET
#
# Waits up to a minute for the module's pid in PIDFILE (run.sh's slow
# stand-in for the tool writes it), then puts a link to TARGET at every name
# <RC>.<pid>.<date>@<time>~ the module's backup may take in the 20 seconds
# that follow. A module that writes its backup through such a name writes
# root's bytes into TARGET and gives TARGET the rc file's owner.
set -euo pipefail

rc=$1
pidfile=$2
target=$3
for _ in $(seq 600); do
  [[ -s $pidfile ]] && break
  sleep 0.1
done
pid=$(<"$pidfile")
now=$(date +%s)
planted=0
for t in $(seq $((now - 2)) $((now + 20))); do
  ln -s "$target" "$rc.$pid.$(date -d "@$t" +%Y-%m-%d@%H:%M:%S)~"
  planted=$((planted + 1))
done
echo "planted $planted links to $target for pid $pid"
