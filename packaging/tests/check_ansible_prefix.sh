#!/usr/bin/env bash
# The Ansible collection names the per-model commands with a prefix of its
# own (it runs on the control node, away from the build); it must be the
# one the tool was configured with.
#
#   check_ansible_prefix.sh MODULE_UTILS_TOOL_PY KV_TOOL_PREFIX
set -euo pipefail
file=$1
expected=$2
actual=$(sed -n "s/^TOOL_PREFIX = '\\(.*\\)'\$/\\1/p" "$file")
if [[ -z $actual ]]; then
  echo "FAIL: no line TOOL_PREFIX = '...' in $file" >&2
  exit 1
fi
if [[ $actual != "$expected" ]]; then
  echo "FAIL: $file has TOOL_PREFIX '$actual', the tool is configured with '$expected'" >&2
  exit 1
fi
echo "ok: the collection's prefix is the tool's, '$expected'"
