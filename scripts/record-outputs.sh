#!/usr/bin/env bash
# Records what the tool (test-root build) and the checker print, return and
# leave on disk for the sample model and for every fuzz-corpus file, so that
# a change meant to keep behaviour can be compared byte for byte:
#
#   scripts/record-outputs.sh OUTDIR BUILDDIR     (before the change)
#   scripts/record-outputs.sh OUTDIR2 BUILDDIR    (after it, same BUILDDIR)
#   diff -r OUTDIR OUTDIR2
#
# The tool's messages name its compiled-in paths, which lie in BUILDDIR, so
# both recordings must come from the same build folder. Every corpus file is
# fed both as a function list and as an rc file; the checker's corpus files
# are also fed without their first byte (the fuzz target's kind selector).
# The option-apply corpus is also used as argument lists, and the checker
# lists the model with --models from an install's layout. Works in
# BUILDDIR/testroot (model kx100 and the folders record/ and
# record-layout/), which it clears first; do not run it while the tests of
# that build folder run.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 OUTDIR BUILDDIR" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
tool=$build/src/tool/kvinkjetopt_testroot
check=$build/src/check/kvinkjetopt-check
check_testroot=$build/src/check/kvinkjetopt-check_testroot
for binary in "$tool" "$check" "$check_testroot"; do
  [[ -x $binary ]] || { echo "missing $binary: build first" >&2; exit 1; }
done
if [[ -n $(find "$out" -mindepth 1 -print -quit) ]]; then
  echo "$out is not empty" >&2
  exit 1
fi

model=kx100
# The test variant's paths and the command prefix, as the build wrote them.
# shellcheck source=/dev/null
source "$build/kv_paths.sh"
root=$KV_TEST_ROOT
modeldir=$KV_PRINTERS_DIR/$model
inf=$modeldir/inf
marker=$KV_MARKER_DIR/lprng_${model}_rcname
work=$root/record            # the tool's and the checker's working folder
inputs=$work/inputs          # every input under a short relative name
sample=$repo/sample/$model

rm -rf "$modeldir" "$work"
rm -f "$marker"
mkdir -p "$inputs" "$KV_MARKER_DIR"

# The inputs: the sample files, every corpus file as it is, and the
# checker's corpus files without their selector byte.
names=()
add_input() {  # NAME SOURCE [skip-first-byte]
  if [[ ${3:-} == strip ]]; then tail -c +2 "$2" >"$inputs/$1"; else cp "$2" "$inputs/$1"; fi
  names+=("$1")
}
add_input sample-func "$sample/kv${model}func"
add_input sample-rc "$sample/kv${model}rc"
for file in "$repo"/fuzz/corpus/*/*; do
  target=$(basename "$(dirname "$file")")
  add_input "$target.$(basename "$file")" "$file"
  [[ $target == check_file_fuzz ]] && add_input "$target.$(basename "$file").body" "$file" strip
done
# Paths that cannot be read, for both programs.
mkdir -p "$inputs/a-folder"
mkfifo "$inputs/a-fifo"
printf '[p]\n' >"$inputs/a-file"
unreadable=(missing a-folder a-fifo a-file/sub)

# Records one command: stdout, stderr, exit status, and then every file of
# the model folder, the marker and the working folder (names, modes, sizes,
# contents).
record() {  # DIR -- COMMAND...
  local dir=$1
  shift 2
  mkdir -p "$dir"
  local status=0
  (cd "$work" && "$@") <"/dev/null" >"$dir/stdout" 2>"$dir/stderr" || status=$?
  echo "$status" >"$dir/status"
  {
    [[ -d $modeldir ]] && (cd "$modeldir" && find . -printf '%y %m %s %p\n' | sort)
    [[ -e $marker ]] && { echo "marker:"; cat "$marker"; echo; }
    (cd "$work" && find . -path ./inputs -prune -o -printf '%y %m %s %p\n' | sort)
  } >"$dir/files"
  if [[ -d $inf ]]; then
    mkdir -p "$dir/inf"
    find "$inf" -maxdepth 1 -type f -exec cp {} "$dir/inf/" \;
  fi
}

# The tool runs under its installed name (the model is cut from it).
run_tool() { (exec -a "$KV_TOOL_PREFIX$model" "$tool" "$@"); }

# Installs FUNC and RC (input names, or "none") as the model's files and
# RCFILE as the working folder's "rcfile"; clears the marker.
install_model() {  # FUNC RC RCFILE
  rm -rf "$modeldir"
  rm -f "$marker" "$work/rcfile" "$work/rcfile.old"
  mkdir -p "$inf"
  [[ $1 == none ]] || cp "$inputs/$1" "$inf/kv${model}func"
  [[ $2 == none ]] || cp "$inputs/$2" "$inf/kv${model}rc"
  [[ $3 == none ]] || cp "$inputs/$3" "$work/rcfile"
}

tool_case() {  # NAME FUNC RC RCFILE -- ARGS...
  local name=$1 func=$2 rc=$3 rcfile=$4
  shift 5
  install_model "$func" "$rc" "$rcfile"
  record "$out/tool/$name" -- run_tool "$@"
}

for name in "${names[@]}"; do
  for role in func rc; do
    if [[ $role == func ]]; then func=$name rc=sample-rc; else func=sample-func rc=$name; fi
    tool_case "$name.as-$role.noargs" "$func" "$rc" none --
    tool_case "$name.as-$role.md-plain" "$func" "$rc" none -- -md Plain
    tool_case "$name.as-$role.rcfile" "$func" "$rc" "$name" -- -rcfile rcfile -brit 0
    tool_case "$name.as-$role.dry-run" "$func" "$rc" none -- --dry-run
    tool_case "$name.as-$role.dry-run-md" "$func" "$rc" "$name" -- --dry-run -rcfile rcfile -md Plain
    tool_case "$name.as-$role.show" "$func" "$rc" none -- --show
    tool_case "$name.as-$role.show-json" "$func" "$rc" none -- --show --json
    tool_case "$name.as-$role.complete-md" "$func" "$rc" none -- --complete -md
    tool_case "$name.as-$role.complete-brit" "$func" "$rc" "$name" -- -rcfile rcfile --complete -brit
  done
  tool_case "$name.print-rc" sample-func "$name" none -- --print-rc
done

# The sample model as a user meets it.
tool_case sample.accepted sample-func sample-rc none -- -md Glossy -brit 10
tool_case sample.prohibited sample-func sample-rc none -- -md Transparencies
tool_case sample.out-of-range sample-func sample-rc none -- -brit 99
tool_case sample.odd-count sample-func sample-rc none -- -md
tool_case sample.no-func none sample-rc none --
tool_case sample.no-rc sample-func none none -- -md Plain
tool_case sample.rcfile-missing sample-func sample-rc none -- -rcfile nothere -md Plain
tool_case sample.dry-run-prohibited sample-func sample-rc none -- --dry-run -md Transparencies
tool_case sample.dry-run-odd sample-func sample-rc none -- --dry-run -md
tool_case sample.dry-run-late sample-func sample-rc none -- -md Plain --dry-run
tool_case sample.help sample-func sample-rc none -- --help
tool_case sample.version sample-func sample-rc none -- --version
tool_case sample.print-rc sample-func sample-rc none -- --print-rc
for bad in "${unreadable[@]}"; do
  tool_case "sample.rcfile-${bad//\//-}" sample-func sample-rc none -- -rcfile "inputs/$bad" -md Plain
done
# The option-apply corpus: arguments separated by zero bytes.
for file in "$repo"/fuzz/corpus/option_apply_fuzz/*; do
  mapfile -d '' args <"$file"
  tool_case "args.$(basename "$file")" sample-func sample-rc none -- "${args[@]}"
  tool_case "args.$(basename "$file").dry-run" sample-func sample-rc none -- --dry-run "${args[@]}"
done

# The checker: every input as either kind, in all four output forms.
install_model none none none
forms=("text:" "json:--json" "verbose:--verbose" "json-verbose:--json --verbose")
check_case() {  # NAME ARGS...
  local name=$1 form
  shift
  for form in "${forms[@]}"; do
    # shellcheck disable=SC2086  # the form's options are split on purpose
    record "$out/check/$name.${form%%:*}" -- "$check" ${form#*:} "$@"
  done
}
for name in "${names[@]}"; do
  check_case "$name.funclist" --funclist "inputs/$name"
  check_case "$name.rc" --rc "inputs/$name"
done
check_case sample.both --funclist inputs/sample-func --rc inputs/sample-rc
every=()
for name in "${names[@]}"; do every+=(--funclist "inputs/$name" --rc "inputs/$name"); done
check_case every "${every[@]}"
for bad in "${unreadable[@]}"; do
  check_case "unreadable.${bad//\//-}" --funclist "inputs/$bad" --rc "inputs/$bad" \
    --rc inputs/sample-rc
done
check_case usage.none
check_case usage.help --help
check_case usage.unknown --frobnicate
check_case usage.no-file --rc

# --models: the checker beside the program and a command of the model, as
# the install lays them out, outside the working folder (whose listing
# would hold the programs' sizes). The test-root checker, so that it finds
# the model's files and the marker in the test root.
layout=$root/record-layout
program=$layout/bin/$KV_PROGRAM_FROM_BIN
rm -rf "$layout"
mkdir -p "$layout/bin" "$(dirname "$program")"
cp "$check_testroot" "$layout/bin/kvinkjetopt-check"
cp "$tool" "$program"
ln -s "$KV_PROGRAM_FROM_BIN" "$layout/bin/$KV_TOOL_PREFIX$model"
install_model sample-func sample-rc none
printf '%s' "$work/rcfile" >"$marker"
record "$out/check/models.text" -- "$layout/bin/kvinkjetopt-check" --models
record "$out/check/models.json" -- "$layout/bin/kvinkjetopt-check" --models --json
rm -rf "$layout"

rm -rf "$modeldir" "$work"
rm -f "$marker"
echo "recorded $(find "$out" -name status | wc -l) runs in $out"
