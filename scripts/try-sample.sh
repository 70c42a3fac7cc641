#!/usr/bin/env bash
# Runs the test-root build of the tool on a fresh copy of the sample model.
# Everything it writes lies under the test root inside the build tree, whose
# paths (and the command prefix) the build wrote to kv_paths.sh.
#
#   try-sample.sh <kvinkjetopt_testroot binary> <sample folder> <build>/kv_paths.sh
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 <kvinkjetopt_testroot> <sample folder> <kv_paths.sh>" >&2
  exit 2
fi
binary=$1
sample=$2
# shellcheck source=/dev/null
source "$3"
model=kx100
command=$KV_TOOL_PREFIX$model
inf="$KV_PRINTERS_DIR/$model/inf"
rc="$inf/kv${model}rc"

mkdir -p "$inf" "$KV_MARKER_DIR"
cp "$sample/$model/kv${model}func" "$sample/$model/kv${model}rc" "$inf/"

# The tool takes the model from the name it is started under, so it is run
# under its installed name.
run() {
  echo "\$ $command $*"
  local status=0
  (exec -a "$command" "$binary" "$@") || status=$?
  echo "exit status: $status"
}

show_rc() {
  echo "rc file now holds: $(grep -E '^(Media|Brightness)=' "$rc" | tr '\n' ' ')"
  echo
}

echo "== The listing: files, options and values"
run
echo
echo "== An accepted change: glossy paper, brightness +10"
run -md Glossy -brit 10
echo "marker file holds: $(cat "$KV_MARKER_DIR/lprng_${model}_rcname")"
show_rc
echo "== A refused change: the kx100 does not offer transparencies"
run -md Transparencies
show_rc
echo "(rc file: $rc)"
