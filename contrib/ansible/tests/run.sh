#!/usr/bin/env bash
# Tests the Ansible collection against the test-root build of the tool:
#
#   contrib/ansible/tests/run.sh BUILD_DIR
#
# Needs Debian's ansible, ansible-lint and python3-voluptuous, and installs
# nothing. It builds and installs the collection into BUILD_DIR/ansible/,
# checks its metadata, runs ansible-test's validate-modules and ansible-lint
# on it, runs the playbook cases of cases.yml on localhost and the example
# playbooks of examples/, and checks the rc files and markers on disk around
# each run. Everything it writes lies in BUILD_DIR/ansible/ and in the test
# root's models "ansiblekx", "ansiblekx2" (copies of the sample model) and
# "kx100" (the sample, reset first, as the try preset does). Logs stay in
# BUILD_DIR/ansible/logs/.
#
# The tool and the checker run in their test-root variants, laid out as the
# package installs them: bin/kvinkjetopt-check, libexec/kvinkjetopt/kvinkjetopt
# and the models' commands in bin/ as links to it.
set -euo pipefail

if (($# != 1)) || [[ ! -d $1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
collection=$(dirname "$here")
project=$(cd "$collection/../.." && pwd)
sample=$project/sample/kx100
build=$(cd "$1" && pwd)
tool=$build/src/tool/kvinkjetopt_testroot
checker=$build/src/check/kvinkjetopt-check_testroot
for program in "$tool" "$checker"; do
  if [[ ! -x $program ]]; then
    echo "$0: $program is missing; build the targets kvinkjetopt_testroot and kvinkjetopt-check_testroot first" >&2
    exit 2
  fi
done

root=$build/testroot
model=ansiblekx
inf=$root/opt/kestova/Printers/$model/inf
rc=$inf/kv${model}rc
rc2=$root/opt/kestova/Printers/${model}2/inf/kv${model}2rc
marker=$root/var/tmp/lprng_${model}_rcname
work=$build/ansible
bin=$work/installed/bin
doubles=$work/doubles
unrunnable=$work/unrunnable
other_rc=$work/other/kv${model}rc
fork_rc=$work/forks/kv${model}rc
# A PATH where no model's command and no checker lie: an empty folder of
# the test's own, so that a checker the machine has installed in /usr/bin
# (the project's package, say) is never found.
system_path=$work/system-path

rm -rf "$work" "$root/opt/kestova/Printers/$model" "$root/opt/kestova/Printers/${model}"[23]
mkdir -p "$system_path" "$work/logs" "$work/home" "$work/other" "$work/forks" "$work/keys" "$doubles/old" \
  "$unrunnable"/{file,folder/kvinkjetopt_$model,interpreter} "$inf" "$(dirname "$rc2")" \
  "$(dirname "$marker")"
cp "$sample/kvkx100func" "$inf/kv${model}func"
cp "$sample/kvkx100rc" "$rc"
cp "$sample/kvkx100rc" "$fork_rc"
cp "$sample/kvkx100func" "$(dirname "$rc2")/kv${model}2func"
sed 's/^Media=.*/Media=Inkjet/' "$sample/kvkx100rc" >"$rc2"
rm -f "$marker"
# install_layout DIR MODEL...: DIR/bin and DIR/libexec as the package lays
# them out, with a command for each model. The checker lists a model for
# each such link, and takes the folders from where it runs.
install_layout() {
  local dir=$1 name
  shift
  mkdir -p "$dir/bin" "$dir/libexec/kvinkjetopt"
  cp "$checker" "$dir/bin/kvinkjetopt-check"
  cp "$tool" "$dir/libexec/kvinkjetopt/kvinkjetopt"
  for name in "$@"; do
    ln -s ../libexec/kvinkjetopt/kvinkjetopt "$dir/bin/kvinkjetopt_$name"
  done
}
# Three models, the third without files, and a command that is not the
# tool, which the checker does not list.
install_layout "$work/installed" "$model" "${model}2" "${model}3"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$tool" >"$bin/kvinkjetopt_impostor"
chmod +x "$bin/kvinkjetopt_impostor"
# Commands named right that cannot be run: a file without x bits, a folder,
# a script whose interpreter is missing.
touch "$unrunnable/file/kvinkjetopt_$model"
printf '#!%s/nowhere/sh\n' "$work" >"$unrunnable/interpreter/kvinkjetopt_$model"
chmod +x "$unrunnable/interpreter/kvinkjetopt_$model"
# A tool from before --dry-run: it reads --dry-run and the pairs after it
# as words that are not whole pairs, before it touches the marker.
cat >"$doubles/old/kvinkjetopt_$model" <<EOF
#!/bin/sh
if [ "\$1" = --dry-run ]; then
  echo "Error: invalid option !!" >&2
  exit 2
fi
exec "$bin/kvinkjetopt_$model" "\$@"
EOF
# The tool, but --show fails once a rewrite has run: a step after the
# rewrite that fails.
cat >"$doubles/kvinkjetopt_$model" <<EOF
#!/bin/sh
case " \$* " in
  *" --show "*) if [ -e "$doubles/rewrote" ]; then
      echo "Error: standing in for a failed read !!" >&2
      exit 1
    fi ;;
  *" --dry-run "* | *" --print-rc "*) ;;
  *) : >"$doubles/rewrote" ;;
esac
exec "$bin/kvinkjetopt_$model" "\$@"
EOF
# A tool from before --print-rc: it reads the words of that read as words
# that are not whole pairs.
mkdir -p "$doubles/old-print-rc"
cat >"$doubles/old-print-rc/kvinkjetopt_$model" <<EOF
#!/bin/sh
case " \$* " in
  *" --print-rc "*) echo "Error: invalid option !!" >&2
    exit 2 ;;
esac
exec "$bin/kvinkjetopt_$model" "\$@"
EOF
# A tool from before --show: it reads "--show --json" as an option pair.
mkdir -p "$doubles/old-show"
cat >"$doubles/old-show/kvinkjetopt_$model" <<EOF
#!/bin/sh
case " \$* " in
  *" --show --json "*) echo "Error: --show --json :invalid option !!" >&2
    exit 2 ;;
esac
exec "$bin/kvinkjetopt_$model" "\$@"
EOF
# The attacks of a member of a queue folder's group (below). slow/ tells the
# module's pid (its parent's) and waits a little in the dry run, so that the
# names of the module's backup are known ahead; swap/ has that member swap
# the rc file for a FIFO right after the module's --show.
attack=$work/attack
attack_rc=$attack/queue/kv${model}rc
attacker=kvansa
attack_group=kvansg
mkdir -p "$doubles/slow" "$doubles/swap"
cat >"$doubles/slow/kvinkjetopt_$model" <<EOF
#!/bin/sh
case " \$* " in
  *" --dry-run "*) echo \$PPID >"$attack/module.pid"
    sleep 2 ;;
esac
exec "$bin/kvinkjetopt_$model" "\$@"
EOF
cat >"$doubles/swap/kvinkjetopt_$model" <<EOF
#!/bin/sh
"$bin/kvinkjetopt_$model" "\$@" || exit
case " \$* " in
  *" --show "*) setpriv --reuid=$attacker --regid=$attack_group --clear-groups -- \\
    sh -c 'mv "\$1" "\$1.moved" && mkfifo -m 666 "\$1"' - "$attack_rc" ;;
esac
EOF
# Commands whose names give the tool no model; the module must not run them.
misnamed=("$doubles/printer_$model" "$doubles/kvinkjetopt_")
for name in "${misnamed[@]}"; do
  printf '#!/bin/sh\n: >"%s/misnamed-ran"\nexec "%s" "$@"\n' "$doubles" "$bin/kvinkjetopt_$model" >"$name"
done
chmod +x "$doubles"/kvinkjetopt_* "$doubles"/printer_* "$doubles"/*/kvinkjetopt_$model

# The modules import ansible: run them, and the checks, with the Python that
# Ansible itself runs on.
read -r ansible_python _ < <(sed -n '1s/^#! *//p' "$(command -v ansible-doc)")
# Nothing from the user's or the machine's Ansible set-up, nothing in ~/.ansible
# or ~/.cache.
cat >"$work/ansible.cfg" <<EOF
[defaults]
stdout_callback = default
retry_files_enabled = False
interpreter_python = $ansible_python
EOF
export ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/home XDG_CACHE_HOME=$work/home/cache
export ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_REMOTE_TEMP=$work/home/tmp
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_NOCOLOR=1 NO_COLOR=1

passed=0
failed=0
skipped=0
# report NAME STATUS LOG: one line per check; a failure shows the check's log.
report() {
  if (($2 == 0)); then
    passed=$((passed + 1))
    echo "ok   $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1"
    sed 's/^/     | /' "$3"
  fi
}
# skip NAME REASON: a check that cannot run here.
skip() {
  skipped=$((skipped + 1))
  echo "skip $1: $2"
}
# play TAG [ansible-playbook options]: runs one case of cases.yml.
play() {
  local tag=$1
  shift
  (cd "$work" && ansible-playbook -i localhost, -c local -e "@$work/vars.json" \
    -t "$tag" "$@" "$here/cases.yml") >"$work/logs/$tag.log" 2>&1
}
# flunk TEXT: notes a failed file check in the current check's log.
flunk() {
  echo "check failed: $1" >>"$log"
  status=1
}
state() { echo "$(sha256sum <"$1") $(stat -c %i "$1")"; }
begin() {
  log=$work/logs/$1.log
  status=0
}

# The collection as a user installs it.
begin install
{
  ansible-galaxy collection build "$collection" --output-path "$work/dist" &&
    ansible-galaxy collection install "$work"/dist/kvinkjetopt-printer-*.tar.gz \
      -p "$work/collections"
} >"$log" 2>&1 || status=1
report "the collection builds and installs" "$status" "$log"
if ((status != 0)); then
  echo "ansible: $passed passed, $failed failed"
  exit 1
fi
installed=$work/collections/ansible_collections/kvinkjetopt/printer

begin metadata
"$ansible_python" "$here/checks.py" galaxy "$collection" "$project/LICENSE" >"$log" 2>&1 || status=1
report "galaxy.yml passes the schema but for its repository; MIT, changelog" "$status" "$log"

# ansible-test sanity would fetch pip from the network; its validate-modules
# checker runs alone, from the installed tree, as sanity runs it.
begin validate-modules
version=$(sed -n 's/^version: *//p' "$collection/galaxy.yml")
(cd "$installed" &&
  "$ansible_python" "$(dirname "$("$ansible_python" -c 'import ansible_test; print(ansible_test.__file__)')")/_util/controller/sanity/validate-modules/validate.py" \
    --collection ansible_collections/kvinkjetopt/printer --collection-version "$version" \
    --arg-spec --format json --output "$work/validate-modules.json" plugins/modules/*.py) \
  >"$log" 2>&1 || true
"$ansible_python" "$here/checks.py" sanity "$here/sanity/ignore-2.14.txt" \
  "$work/validate-modules.json" >>"$log" 2>&1 || status=1
report "validate-modules finds only what tests/sanity/ignore-2.14.txt excuses" "$status" "$log"

# ansible-lint on the source tree, found as the collection it is, as the
# collection's README tells to lint it by hand. It loads collections from
# the parent of the path given, so the path names the ansible_collections
# folder itself (Ansible accepts either). An assert's condition that YAML
# reads as a mapping passes unseen by both, so that is checked here too.
begin lint
mkdir -p "$work/source/ansible_collections/kvinkjetopt"
ln -s "$collection" "$work/source/ansible_collections/kvinkjetopt/printer"
(cd "$work/source/ansible_collections/kvinkjetopt/printer" &&
  ANSIBLE_COLLECTIONS_PATH=$work/source/ansible_collections \
    ansible-lint --offline --nocolor -p) >"$log" 2>&1 || status=1
grep -q 'Unable to' "$log" && flunk "ansible-lint could not load a module"
"$ansible_python" "$here/checks.py" conditions "$here"/*.yml "$here"/tasks/*.yml \
  "$collection"/examples/*.yml >>"$log" 2>&1 || status=1
report "ansible-lint passes the collection, its tests and its examples; every assert condition is text" "$status" "$log"

# A user's playbooks, linted as the README says, against the collection as
# installed above (-p, as into ~/.ansible/collections or a shared folder).
# ansible-lint passes a task whose module it cannot resolve, with only a
# warning, so a parameter that does not exist must be found.
begin lint-users
mkdir -p "$work/playbooks"
cp -r "$collection"/examples/* "$work/playbooks/"
cat >"$work/playbooks/misspelt.yml" <<'EOF'
---
- name: A task with a parameter the module does not have
  hosts: all
  gather_facts: false
  tasks:
    - name: Settings
      kvinkjetopt.printer.settings:
        model: kx100
        setings: {Media: Glossy}
EOF
lint_users() {
  (cd "$work/playbooks" && ANSIBLE_COLLECTIONS_PATH=$work/collections/ansible_collections \
    ansible-lint --offline --nocolor "$@") >>"$log" 2>&1
}
lint_users printers.yml audit.yml || status=1
lint_users misspelt.yml || true
grep -q 'Unable to' "$log" && flunk "ansible-lint could not load a module"
grep -q "args\[module\]: missing required arguments: settings" "$log" ||
  flunk "ansible-lint did not find the misspelt parameter"
report "users' playbooks lint as the README says: the module found, its parameters checked" "$status" "$log"

begin doc
for name in settings settings_info; do
  ansible-doc "kvinkjetopt.printer.$name" >>"$log" 2>&1 || status=1
done
"$ansible_python" "$here/checks.py" returned kvinkjetopt.printer.settings \
  kvinkjetopt.printer.settings_info >"$work/documented.json" 2>>"$log" || status=1
report "ansible-doc renders both modules" "$status" "$log"

"$ansible_python" -c '
import json, sys
names = ("tool", "rc", "rc2", "other_rc", "fork_rc", "func3", "bin", "search_path",
         "system_path", "double", "old_tool", "unrunnable", "work", "keys_dir",
         "old_print_rc_tool", "attack_rc", "slow_tool", "swap_tool", "marker", "old_show_tool")
values = dict(zip(names, sys.argv[4:], strict=True))
values["documented"] = json.load(open(sys.argv[2]))
values["misnamed"] = sys.argv[3].split(":")
json.dump(values, open(sys.argv[1], "w"))
' "$work/vars.json" "$work/documented.json" "$(IFS=:; echo "${misnamed[*]}")" \
  "$bin/kvinkjetopt_$model" "$rc" "$rc2" "$other_rc" "$fork_rc" \
  "$root/opt/kestova/Printers/${model}3/inf/kv${model}3func" "$bin" "$bin:$PATH" "$system_path" \
  "$doubles/kvinkjetopt_$model" "$doubles/old/kvinkjetopt_$model" "$unrunnable" "$work" \
  "$work/keys" "$doubles/old-print-rc/kvinkjetopt_$model" "$attack_rc" \
  "$doubles/slow/kvinkjetopt_$model" "$doubles/swap/kvinkjetopt_$model" "$marker" \
  "$doubles/old-show/kvinkjetopt_$model"

# A file the tool reads otherwise than it is spelled: a comment, a token
# that is none, a number with a leading 0, an unknown key, no RedKey line.
grep -v -e '^RedKey=' -e '^Media=' -e '^Brightness=' "$sample/kvkx100rc" |
  sed -e '1a # front office queue' -e '1a Media=plain' -e '$a Foo=1' -e '$a Brightness=05' \
    >"$other_rc"

begin predict
before=$(state "$other_rc")
play predict || status=1
[[ $(state "$other_rc") == "$before" ]] || flunk "$other_rc was rewritten"
[[ ! -e $marker ]] || flunk "the marker was written"
grep -q -- "--- before: $other_rc" "$log" || flunk "no diff shown"
grep -qx -- '-# front office queue' "$log" || flunk "the dropped comment is not in the diff"
grep -qx -- '+Brightness=5' "$log" || flunk "the normalised row is not in the diff"
report "check mode shows the whole rewrite as a diff and writes nothing" "$status" "$log"

begin apply
before=$(state "$other_rc")
play apply || status=1
[[ $(state "$other_rc") != "$before" ]] || flunk "$other_rc is as it was"
[[ $(cat "$marker" 2>/dev/null) == "$other_rc" ]] || flunk "the marker does not name $other_rc"
report "the real run writes what check mode foresaw" "$status" "$log"

begin again
rm -f "$marker"
before=$(state "$other_rc")
play again || status=1
[[ $(state "$other_rc") == "$before" ]] || flunk "$other_rc was rewritten"
[[ ! -e $marker ]] || flunk "the marker was written, so a rewrite ran"
report "the same task again foresees and makes no change, and runs no rewrite" "$status" "$log"

begin refused
echo "/srv/queues/elsewhere/kv${model}rc" >"$marker"
marker_before=$(state "$marker")
before=$(state "$rc")
play refused || status=1
[[ $(state "$rc") == "$before" ]] || flunk "$rc changed"
[[ $(state "$marker") == "$marker_before" ]] || flunk "the marker changed"
[[ ! -e $rc.old ]] || flunk "$rc.old was made"
report "refused values (status 2, 11, 12) fail with the tool's message and status, in check mode and not; file and marker stay" "$status" "$log"

# The rewrite itself fails: a folder stands at <rc>.old, which the tool
# leaves alone. The tool has moved the marker by then.
begin marker
echo "/srv/queues/elsewhere/kv${model}rc" >"$marker"
mkdir "$rc.old"
before=$(state "$rc")
play marker || status=1
[[ $(state "$rc") == "$before" ]] || flunk "$rc changed"
[[ $(cat "$marker") == "$rc" ]] || flunk "the marker does not name $rc"
[[ -d $rc.old ]] || flunk "the folder $rc.old is gone"
rmdir "$rc.old"
report "a rewrite that fails leaves the file, and the marker names it" "$status" "$log"

begin backup
sed -i '1a # kept in the backup' "$rc"
cp -p "$rc" "$work/rc-before-backup"
play backup || status=1
backups=("$rc".*~)
((${#backups[@]} == 1)) || flunk "${#backups[@]} backups beside $rc"
cmp -s "${backups[0]}" "$work/rc-before-backup" || flunk "${backups[0]} does not hold the old bytes"
report "backup keeps a copy of the old bytes, only when the file changes" "$status" "$log"

begin later
rm -f "$doubles/rewrote"
before=$(state "$rc")
play later || status=1
[[ $(state "$rc") != "$before" ]] || flunk "$rc is as it was"
grep -qx 'Media=Inkjet' "$rc" || flunk "Media=Inkjet not in $rc"
report "a failure after the rewrite still reports the change" "$status" "$log"

begin early
rm -f "$marker"
before=$(state "$rc")
play early || status=1
[[ $(state "$rc") == "$before" ]] || flunk "$rc changed"
[[ ! -e $marker ]] || flunk "the marker was written"
[[ ! -e $doubles/misnamed-ran ]] || flunk "a misnamed command was run"
report "unknown names, booleans, non-numbers, misnamed, missing and unrunnable commands fail first; one that cannot start fails with cmd, no rc" "$status" "$log"

begin info
before="$(state "$rc") $(state "$rc2") $(state "$other_rc")"
play info || status=1
[[ "$(state "$rc") $(state "$rc2") $(state "$other_rc")" == "$before" ]] || flunk "a file changed"
[[ ! -e $marker ]] || flunk "the marker was written"
report "settings_info reads the models the checker lists or given, and rc files; one without files does not stop the others" "$status" "$log"

# Ten hosts that are this machine, each on its own fork, set each its own
# Brightness (1 to 10) on one rc file at once.
begin forks
{
  echo '[forks]'
  for i in $(seq 1 10); do echo "fork$i brightness=$i"; done
  echo '[forks:vars]'
  echo 'ansible_connection=local'
} >"$work/forks.ini"
play forks -i "$work/forks.ini" -f 10 || status=1
recaps=$(grep -cE '^fork[0-9]+ +: ok=2 +changed=1 +unreachable=0 +failed=0 ' "$log" || true)
((recaps == 10)) || flunk "$recaps of 10 hosts ended ok=2 changed=1 failed=0"
grep -qxE 'Brightness=([1-9]|10)' "$fork_rc" || flunk "$fork_rc holds no host's Brightness"
[[ $(grep -c . "$fork_rc") == $(grep -c . "$sample/kvkx100rc") ]] || flunk "$fork_rc is not whole"
report "ten forks on one rc file: each task's settings are the tool's reading of its diff's after" "$status" "$log"

# What a member of a queue folder's group can do to a root run of the
# module, on a folder set up as doc/permissions.md recommends (root, group
# kvansg, 2775), as the user kvansa, who is in that group alone; and a run
# of the module as that user, without become. Creating the user and
# running as it needs root, useradd and setpriv.
users_skip=
if ((EUID != 0)); then
  users_skip="needs root, to create the user $attacker and run as it"
else
  for program in useradd userdel groupadd groupdel setpriv; do
    command -v "$program" >/dev/null || users_skip="needs $program"
  done
fi
# retried COMMAND...: another run on this machine may hold the user
# database's lock for a moment.
retried() {
  local i
  for i in $(seq 20); do
    "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  "$@"
}
remove_users() {
  if id -u "$attacker" >/dev/null 2>&1; then retried userdel "$attacker"; fi
  if getent group "$attack_group" >/dev/null; then retried groupdel "$attack_group"; fi
}
as_attacker() { setpriv --reuid="$attacker" --regid="$attack_group" --clear-groups -- "$@"; }
if [[ -z $users_skip ]]; then
  remove_users # a killed run's
  trap remove_users EXIT
  retried groupadd "$attack_group" && retried useradd --no-create-home --gid "$attack_group" \
    --shell /usr/sbin/nologin "$attacker" || users_skip="useradd $attacker failed"
fi
mkdir -p "$attack/queue"
printf 'root only\n' >"$attack/secret"
chmod 600 "$attack/secret"
# reset_attack_rc: the queue's rc file as the sample, root's, writable by the group.
reset_attack_rc() {
  rm -f "$attack_rc" "$attack_rc".* "$attack/module.pid"
  cp "$sample/kvkx100rc" "$attack_rc"
  chown "root:$attack_group" "$attack/queue" "$attack_rc"
  chmod 2775 "$attack/queue"
  chmod 664 "$attack_rc"
}
owned() { echo "$(state "$1") $(stat -c '%u:%g %a' "$1")"; }

begin attack-backup
if [[ -n $users_skip ]]; then
  skip "backup: true against backup names planted as links" "$users_skip"
else
  reset_attack_rc
  # World-writable, which the backup must not copy.
  chmod 666 "$attack_rc"
  secret_before=$(owned "$attack/secret")
  cp "$attack_rc" "$work/attack-rc-before"
  as_attacker bash "$here/plant_backup_links.sh" "$attack_rc" "$attack/module.pid" \
    "$attack/secret" >"$work/logs/planter.log" 2>&1 &
  planter=$!
  play attack-backup || status=1
  wait "$planter" || flunk "the planter failed"
  cat "$work/logs/planter.log" >>"$log"
  [[ $(owned "$attack/secret") == "$secret_before" ]] ||
    flunk "root's file changed: $(owned "$attack/secret"), was $secret_before"
  backups=()
  for name in "$attack_rc".*~; do
    [[ -L $name ]] || backups+=("$name")
  done
  if ((${#backups[@]} != 1)); then
    flunk "${#backups[@]} backups beside $attack_rc, not the one of the second run"
  else
    cmp -s "${backups[0]}" "$work/attack-rc-before" || flunk "${backups[0]} does not hold the old bytes"
    [[ $(stat -c '%U:%G %a' "${backups[0]}") == "root:$attack_group 664" ]] ||
      flunk "${backups[0]} is $(stat -c '%U:%G %a' "${backups[0]}"), not root:$attack_group 664"
  fi
  report "attack: backup names planted as links to a root-only file are refused, never followed; a backup keeps owner, group and mode & 0775" "$status" "$log"
fi

begin attack-fifo
if [[ -n $users_skip ]]; then
  skip "the rc file swapped for a FIFO under the module's read" "$users_skip"
else
  reset_attack_rc
  SECONDS=0
  play attack-fifo &
  player=$!
  for _ in $(seq 600); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
  done
  took=$SECONDS
  if [[ -p $attack_rc ]]; then
    # Lets go a reader still blocked in open(): opened for reading and
    # writing, a FIFO never blocks.
    exec {fifo}<>"$attack_rc"
    exec {fifo}>&-
  else
    flunk "$attack_rc was not swapped for a FIFO"
  fi
  wait "$player" || status=1
  echo "the play took $took s" >>"$log"
  ((took <= 20)) || flunk "the play took $took s"
  report "attack: the rc file swapped for a FIFO after --show fails the task with the tool's message, at once" "$status" "$log"
fi

# A run without become, as a user who may read the rc file but not write
# its folder.
begin no-become
if [[ -n $users_skip ]]; then
  skip "a run without become on a file the user may not write" "$users_skip"
else
  user_home=$work/user-home
  rootonly=$work/rootonly
  mkdir -p "$user_home/keys" "$rootonly"
  chown -R "$attacker:$attack_group" "$user_home"
  cp "$sample/kvkx100rc" "$rootonly/kv${model}rc"
  # The marker's folder as /var/tmp is, so that the rewrite gets as far as
  # the rc file's folder.
  var_tmp=$(dirname "$marker")
  var_tmp_mode=$(stat -c %a "$var_tmp")
  chmod 1777 "$var_tmp"
  before=$(owned "$rootonly/kv${model}rc")
  (cd "$work" && as_attacker env HOME="$user_home" ANSIBLE_HOME="$user_home/ansible" \
    ANSIBLE_LOCAL_TEMP="$user_home/tmp" ANSIBLE_REMOTE_TEMP="$user_home/tmp" \
    XDG_CACHE_HOME="$user_home/cache" ansible-playbook -i localhost, -c local \
    -e "@$work/vars.json" -e "keys_dir=$user_home/keys rootonly=$rootonly uid=$(id -u "$attacker")" \
    -t no-become "$here/cases.yml") >"$log" 2>&1 || status=1
  chmod "$var_tmp_mode" "$var_tmp"
  [[ $(owned "$rootonly/kv${model}rc") == "$before" ]] || flunk "the rc file changed"
  cp "$user_home"/keys/*.json "$work/keys/" || flunk "no keys recorded"
  report "a run without become that cannot write the folder gets a hint: the folder, the uid, become" "$status" "$log"
fi

begin covered
"$ansible_python" "$here/checks.py" covered "$work/documented.json" "$work/keys" >"$log" 2>&1 ||
  status=1
report "each documented key is returned in some case" "$status" "$log"

# The examples as an admin runs them, on two hosts that are this machine:
# print1 (printservers) and print3 (photolab), on the test root's kx100.
# The command of a second model, kx200, is installed before its files.
examples=$collection/examples
ex=$work/examples
kx_inf=$root/opt/kestova/Printers/kx100/inf
kx_rc=$kx_inf/kvkx100rc
kx_marker=$root/var/tmp/lprng_kx100_rcname
proof_rc=$ex/proof/kvkx100rc
rm -rf "$(dirname "$kx_inf")" "$kx_marker"
mkdir -p "$ex/proof" "$kx_inf"
install_layout "$ex" kx100 kx200
cp "$sample/kvkx100func" "$kx_inf/"
cp "$sample/kvkx100rc" "$proof_rc"
# A queue set up by hand: a comment, a token in the wrong case, a number
# spelled with a leading 0.
sed -e '1a # front desk, see ticket 4711' -e 's/^Media=.*/Media=plain/' \
  -e 's/^RedKey=.*/RedKey=00/' "$sample/kvkx100rc" >"$kx_rc"
# Become is for real servers; here the hosts are this machine and its user.
cat >"$ex/inventory.ini" <<EOF
[printservers]
print1.example.org

[photolab]
print3.example.org proof_rcfile=$proof_rc

[printservers:children]
photolab

[all:vars]
ansible_connection=local
ansible_become=false
EOF
# example PLAYBOOK [ansible-playbook options]: appends the run to the log.
example() {
  local playbook=$1
  shift
  echo "\$ ansible-playbook -i inventory.ini $playbook $*" >>"$log"
  (cd "$examples" && PATH=$ex/bin:/usr/bin:/bin ansible-playbook -i "$ex/inventory.ini" \
    "$playbook" "$@") >>"$log" 2>&1
}
# recap HOST CHANGED: the last run's recap line of HOST, ok and CHANGED changes.
recap() {
  grep "^$1 " "$log" | tail -1 | grep -Eq ": ok=[0-9]+ +changed=$2 +unreachable=0 +failed=0 " ||
    flunk "$1 did not end with changed=$2"
}

begin examples-audit-before
example audit.yml --limit print1.example.org && flunk "the audit passed a queue with Media=plain"
grep -q "$kx_rc: Media: " "$log" || flunk "the audit did not name Media"
grep -q 'kx200: Error: .*/kvkx200func :cannot open file !!' "$log" ||
  flunk "the audit did not name kx200, which it could not read"
report "examples: the audit finds a value the model does not allow, beside a model it cannot read" "$status" "$log"

begin examples-print1
before=$(state "$kx_rc")
example printers.yml --limit print1.example.org --check --diff || status=1
recap print1.example.org 1
[[ $(state "$kx_rc") == "$before" ]] || flunk "$kx_rc was rewritten in check mode"
[[ ! -e $kx_marker ]] || flunk "the marker was written in check mode"
for line in '-# front desk, see ticket 4711' '-Media=plain' '+Media=Plain' '-RedKey=00' '+RedKey=0'; do
  grep -qx -- "$line" "$log" || flunk "the diff lacks $line"
done
example printers.yml --limit print1.example.org --diff || status=1
recap print1.example.org 1
grep -q '^# front desk' "$kx_rc" && flunk "the comment is still in $kx_rc"
grep -qx 'RedKey=0' "$kx_rc" || flunk "RedKey=0 not in $kx_rc"
grep -qx 'BResolution=Normal' "$kx_rc" || flunk "BResolution=Normal not in $kx_rc"
before=$(state "$kx_rc")
example printers.yml --limit print1.example.org --diff || status=1
recap print1.example.org 0
[[ $(state "$kx_rc") == "$before" ]] || flunk "the rerun rewrote $kx_rc"
report "examples: check and diff, the real run, then a rerun that is ok" "$status" "$log"

begin examples-photolab
example printers.yml --limit print3.example.org || status=1
recap print3.example.org 1
grep -qx 'Media=KestovaGlossyR' "$kx_rc" || flunk "photolab's Media not in $kx_rc"
grep -qx 'ColorOrMono=Mono' "$proof_rc" || flunk "the proof queue's ColorOrMono not in $proof_rc"
before="$(state "$kx_rc") $(state "$proof_rc")"
example printers.yml --limit print3.example.org || status=1
recap print3.example.org 0
[[ "$(state "$kx_rc") $(state "$proof_rc")" == "$before" ]] || flunk "the rerun rewrote a file"
example audit.yml --limit print3.example.org || status=1
report "examples: a group's own settings and a second rc file; the audit passes" "$status" "$log"

echo "ansible: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
