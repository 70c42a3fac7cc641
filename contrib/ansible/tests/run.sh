#!/usr/bin/env bash
# Tests the Ansible collection against the test-root build of the tool:
#
#   contrib/ansible/tests/run.sh BUILD_DIR
#
# Needs Debian's ansible and installs nothing. It builds and installs the
# collection into BUILD_DIR/ansible/, runs the playbook cases of cases.yml on
# localhost, and checks the rc files on disk around each run. Everything it
# writes lies in BUILD_DIR/ansible/ and in the model "ansiblekx" of the test
# root, a copy of the sample model. Logs stay in BUILD_DIR/ansible/logs/.
set -euo pipefail

if (($# != 1)) || [[ ! -d $1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
collection=$(dirname "$here")
sample=$(cd "$collection/../../sample/kx100" && pwd)
build=$(cd "$1" && pwd)
tool=$build/src/tool/kvinkjetopt_testroot
if [[ ! -x $tool ]]; then
  echo "$0: $tool is missing; build the target kvinkjetopt_testroot first" >&2
  exit 2
fi

model=ansiblekx
inf=$build/testroot/opt/kestova/Printers/$model/inf
rc=$inf/kv${model}rc
marker=$build/testroot/var/tmp/lprng_${model}_rcname
work=$build/ansible
bin=$work/bin
other_rc=$work/other/kv${model}rc

rm -rf "$work"
mkdir -p "$work/logs" "$work/home" "$work/other" "$bin" "$inf" "$(dirname "$marker")"
cp "$sample/kvkx100func" "$inf/kv${model}func"
cp "$sample/kvkx100rc" "$rc"
cp "$sample/kvkx100rc" "$other_rc"
rm -f "$marker"
# The tool takes its model from the name it is started under.
ln -s "$tool" "$bin/kvinkjetopt_$model"

# The module imports ansible: run it, and load it here, with the Python that
# Ansible itself runs on.
read -r ansible_python _ < <(sed -n '1s/^#! *//p' "$(command -v ansible-doc)")
# Nothing from the user's or the machine's Ansible set-up, nothing in ~/.ansible.
cat >"$work/ansible.cfg" <<EOF
[defaults]
stdout_callback = default
retry_files_enabled = False
interpreter_python = $ansible_python
EOF
export ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/home
export ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_REMOTE_TEMP=$work/home/tmp
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_NOCOLOR=1
python3 -c '
import json, sys
names = ("tool", "rc", "other_rc", "bin", "search_path")
json.dump(dict(zip(names, sys.argv[2:])), open(sys.argv[1], "w"))
' "$work/vars.json" "$bin/kvinkjetopt_$model" "$rc" "$other_rc" "$bin" "$bin:$PATH"

passed=0
failed=0
# report NAME STATUS LOG: one line per case; a failure shows the case's log.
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
# play TAG [ansible-playbook options]: runs one case of cases.yml.
play() {
  local tag=$1
  shift
  (cd "$work" && ansible-playbook -i localhost, -c local -e "@$work/vars.json" \
    -t "$tag" "$@" "$here/cases.yml") >"$work/logs/$tag.log" 2>&1
}
# flunk TEXT: notes a failed file check in the current case's log.
flunk() {
  echo "check failed: $1" >>"$log"
  status=1
}
state() { echo "$(sha256sum <"$1") $(stat -c %i "$1")"; }

# The collection as a user installs it.
log=$work/logs/install.log
status=0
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
module=$work/collections/ansible_collections/kvinkjetopt/printer/plugins/modules/settings.py

# ansible-test sanity cannot run here: it installs its pinned requirements
# into a virtual environment with pip fetched from the network, even with
# --local. These checks stand in: the module compiles, galaxy.yml parses
# with the keys a build needs, and the documentation renders and names
# exactly the parameters the module takes, with the same types.
log=$work/logs/static.log
status=0
"$ansible_python" - "$module" "$collection/galaxy.yml" "$collection/meta/runtime.yml" >"$log" 2>&1 <<'EOF' || status=1
import importlib.util, json, subprocess, sys, yaml

module_path, galaxy_path, runtime_path = sys.argv[1:]
compile(open(module_path).read(), module_path, "exec")
galaxy = yaml.safe_load(open(galaxy_path))
missing = [k for k in ("namespace", "name", "version", "readme", "authors") if not galaxy.get(k)]
assert not missing, "galaxy.yml lacks %s" % missing
assert (galaxy["namespace"], galaxy["name"]) == ("kvinkjetopt", "printer"), galaxy
assert yaml.safe_load(open(runtime_path))["requires_ansible"]

spec = importlib.util.spec_from_file_location("settings_module", module_path)
code = importlib.util.module_from_spec(spec)
spec.loader.exec_module(code)
out = subprocess.run(["ansible-doc", "--json", "kvinkjetopt.printer.settings"],
                     check=True, capture_output=True, text=True).stdout
doc = json.loads(out)["kvinkjetopt.printer.settings"]
documented = {name: (o.get("type", "str"), bool(o.get("required")))
              for name, o in doc["doc"]["options"].items()}
taken = {name: (o.get("type", "str"), bool(o.get("required")))
         for name, o in code.ARGUMENT_SPEC.items()}
assert documented == taken, "documented %s, taken %s" % (documented, taken)
for part in ("examples", "return"):
    assert doc[part], "no %s" % part
for example in yaml.safe_load(doc["examples"]):
    assert set(example["kvinkjetopt.printer.settings"]) <= set(taken), example
print("module, galaxy.yml and documentation agree")
EOF
report "the module compiles; galaxy.yml and the documentation agree with it" "$status" "$log"

log=$work/logs/doc.log
status=0
ansible-doc kvinkjetopt.printer.settings >"$log" 2>&1 || status=1
if ((status == 0)); then
  grep -q '^= settings' "$log" || flunk "no required option settings"
fi
report "ansible-doc renders the module" "$status" "$log"

log=$work/logs/first.log
status=0
before=$(state "$rc")
play first || status=1
if ((status == 0)); then
  grep -qx 'Media=Glossy' "$rc" || flunk "Media=Glossy not in $rc"
  grep -qx 'Brightness=10' "$rc" || flunk "Brightness=10 not in $rc"
  [[ $(state "$rc") != "$before" ]] || flunk "$rc is as it was"
fi
report "a first run sets two values (changed)" "$status" "$log"

# Without a marker, a run that leaves none behind has not run a rewrite.
log=$work/logs/again.log
status=0
rm -f "$marker"
before=$(state "$rc")
play again || status=1
if ((status == 0)); then
  [[ $(state "$rc") == "$before" ]] || flunk "$rc was rewritten"
  [[ ! -e $marker ]] || flunk "the marker was written"
fi
report "the identical run reports no change and rewrites nothing" "$status" "$log"

log=$work/logs/check.log
status=0
before=$(state "$rc")
play check --check --diff || status=1
if ((status == 0)); then
  [[ $(state "$rc") == "$before" ]] || flunk "$rc was rewritten"
  [[ ! -e $marker ]] || flunk "the marker was written"
  grep -q -- "--- before: $rc" "$log" || flunk "no diff shown"
fi
report "check mode reports a third value, foresees a refusal, changes nothing on disk" "$status" "$log"

log=$work/logs/refused.log
status=0
before=$(state "$rc")
play refused || status=1
if ((status == 0)); then
  [[ $(state "$rc") == "$before" ]] || flunk "$rc changed"
  [[ -e $marker ]] || flunk "the tool was not run"
fi
report "a refused value fails with the tool's message and status; the file stays" "$status" "$log"

log=$work/logs/early.log
status=0
rm -f "$marker"
before=$(state "$rc")
play early || status=1
if ((status == 0)); then
  [[ $(state "$rc") == "$before" ]] || flunk "$rc changed"
  [[ ! -e $marker ]] || flunk "the marker was written"
fi
report "unknown names and unquoted booleans fail before any rewrite" "$status" "$log"

log=$work/logs/rcfile.log
status=0
before=$(state "$rc")
play rcfile --diff || status=1
if ((status == 0)); then
  grep -qx 'Contrast=-5' "$other_rc" || flunk "Contrast=-5 not in $other_rc"
  grep -qx 'BiDirPrint=OFF' "$other_rc" || flunk "BiDirPrint=OFF not in $other_rc"
  [[ $(state "$rc") == "$before" ]] || flunk "the default $rc changed"
  grep -q -- "--- before: $other_rc" "$log" || flunk "no diff shown"
fi
report "another rc file by model name, in diff mode, shows only the changed keys" "$status" "$log"

echo "ansible: $passed passed, $failed failed"
((failed == 0))
