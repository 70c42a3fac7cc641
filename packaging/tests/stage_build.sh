#!/usr/bin/env bash
# Configures and builds a small release build that installs per-model
# commands and the sample, for the install check. Its build folder is kept
# between runs, so a rerun only rebuilds what changed.
#
#   stage_build.sh SOURCE_DIR BUILD_DIR GENERATOR CXX_COMPILER
set -euo pipefail
source_dir=$1
build_dir=$2
generator=$3
compiler=$4
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

models=$(IFS=';'; echo "${stage_models[*]}")
mkdir -p "$(dirname "$build_dir")"
log="$build_dir.log"
: >"$log"
step() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "FAIL: $*" >&2
    exit 1
  fi
}
step cmake -S "$source_dir" -B "$build_dir" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release \
  -DKV_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DKV_MODELS="$models" -DKV_INSTALL_SAMPLE=ON
step cmake --build "$build_dir"
echo "staged build ready in $build_dir"
