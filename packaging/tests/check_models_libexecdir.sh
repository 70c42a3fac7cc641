#!/usr/bin/env bash
# An install with the program in another folder than libexec: builds the
# tree with CMAKE_INSTALL_LIBEXECDIR=lib (a build folder of its own, kept
# between runs), installs it into a DESTDIR folder and checks that the
# per-model command links to the program there and that the checker beside
# it, which finds the program by the path the build compiled in, lists the
# model with --models, as text and as JSON.
#
#   check_models_libexecdir.sh SOURCE_DIR BUILD_DIR STAGE_DIR GENERATOR CXX_COMPILER
set -uo pipefail
source_dir=$1
build_dir=$2
stage=$3
generator=$4
compiler=$5
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

model=kvlibexectest
program_from_bin=../lib/kvinkjetopt/kvinkjetopt
mkdir -p "$(dirname "$build_dir")"
log=$build_dir.log
if ! { cmake -S "$source_dir" -B "$build_dir" -G "$generator" \
         -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
         -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBEXECDIR=lib -DKV_MODELS="$model" &&
       cmake --build "$build_dir" &&
       rm -rf "$stage" &&
       DESTDIR=$stage cmake --install "$build_dir"; } >"$log" 2>&1; then
  cat "$log" >&2
  fail "building and installing with CMAKE_INSTALL_LIBEXECDIR=lib failed"
  finish models_libexecdir
fi

bin=$stage/usr/bin
[[ -x $stage/usr/lib/kvinkjetopt/kvinkjetopt && ! -e $stage/usr/libexec ]] ||
  fail "the program is not in usr/lib/kvinkjetopt, or something went to usr/libexec"
[[ $(readlink "$bin/kvinkjetopt_$model") == "$program_from_bin" ]] ||
  fail "kvinkjetopt_$model links to '$(readlink "$bin/kvinkjetopt_$model")', not $program_from_bin"

# The checker lists the model, as text and as JSON, with status 0. Its
# files do not exist (the model is a test's), which the lines say.
out=$("$bin/kvinkjetopt-check" --models 2>&1)
status=$?
want="$model: command $bin/kvinkjetopt_$model, function list /opt/kestova/Printers/$model/inf/kv${model}func"
[[ $status -eq 0 && $out == "$want"* && $out != *$'\n'* ]] ||
  fail "--models: status $status, output '$out'"
out=$("$bin/kvinkjetopt-check" --models --json 2>&1)
status=$?
want="[
  {\"model\": \"$model\", \"command\": \"$bin/kvinkjetopt_$model\", \"function_list\": "
[[ $status -eq 0 && $out == "$want"* && $out == *'}'$'\n'']' ]] ||
  fail "--models --json: status $status, output '$out'"

# The checker's manual page names the program's place as this build has it.
gzip -dc "$stage/usr/share/man/man1/kvinkjetopt-check.1.gz" | grep -qxF ".I $program_from_bin" ||
  fail "the checker's manual page does not name $program_from_bin"

finish models_libexecdir
