#!/usr/bin/env bash
# The generated completion, sourced into plain bash (no bash-completion
# package), offers what the tool accepts at each position of the command
# line: after an option, what the model allows, asked of the program the
# script names (here the test variant of the tool) and never of the command
# as typed; every token of the table when that program is missing or cannot
# read its files. The checker's completion offers its options and file
# names.
#
#   check_completion.sh CMAKE FILL_SCRIPT TEMPLATE VALUES_DIR PREFIX PROGRAM_FROM_SCRIPT
#                       CHECK_SCRIPT TOOL TEST_ROOT SAMPLE_DIR SCRATCH_DIR
set -euo pipefail
cmake=$1
fill_script=$2
template=$3
values_dir=$4
prefix=$5
program_from_script=$6
check_script=$7
tool=$8
test_root=$9
sample=${10}
scratch=${11}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/rc/subdir" "$scratch/planted"
touch "$scratch/rc/kvkx100rc" "$scratch/rc/kvother" "$scratch/rc/zz" "$scratch/rc/subdir/a.func"
printf '#!/bin/sh\n' >"$scratch/bin/kvinkjetopt_onpath"
chmod +x "$scratch/bin/kvinkjetopt_onpath"

# A model in the test root with the sample's files: it does not offer
# Transparencies and the Hagaki media. A second model has no folder.
model=cmpltest
model_dir=$test_root/opt/kestova/Printers/$model/inf
rm -rf "${model_dir%/inf}" "$test_root/var/tmp/lprng_${model}_rcname"
mkdir -p "$model_dir"
cp "$sample/kvkx100func" "$model_dir/kv${model}func"
cp "$sample/kvkx100rc" "$model_dir/kv${model}rc"
rm -rf "$test_root/opt/kestova/Printers/cmplmissing"
# The rc file of another printer, set to other values, also under a name
# that needs quoting on the command line.
other=$scratch/rc/x900rc
sed -e 's/^\[kx100\]$/[kx900]/' -e 's/^Brightness=0$/Brightness=12/' -e 's/^RedKey=0$/RedKey=-3/' \
  "$sample/kvkx100rc" >"$other"
cp "$other" "$scratch/rc/kx900 rc"
cp "$other" "$scratch/rc/\$rc"
rc_before=$(cat "$model_dir/kv${model}rc")

# Programs named like the model's command, on PATH and in a folder the
# shell stands in, as another user may plant them: each records being run
# and offers a token the model does not.
planted_log=$scratch/planted.log
for planted in "$scratch/bin/kvinkjetopt_$model" "$scratch/planted/kvinkjetopt_$model"; do
  # shellcheck disable=SC2016 # $0 is the planted script's own
  printf '#!/bin/sh\necho "$0" >>"%s"\necho Transparencies\n' "$planted_log" >"$planted"
  chmod +x "$planted"
done

# The scripts under test, generated as the build generates the installed
# one, for a build-time command and whatever else lies on PATH, each in an
# install tree of its own, where it finds the program beside it. The tool is
# reached through a folder whose name bash would expand unquoted, so every
# case below also shows that the program's path is taken literally.
# Writes a script into the completions folder of the tree ROOT; prints its path.
make_script() {
  local completions=$1/share/bash-completion/completions
  mkdir -p "$completions"
  "$cmake" -DTEMPLATE="$template" -DOUTPUT="$completions/kvinkjetopt" -DVALUES_DIR="$values_dir" \
    -DKV_TOOL_PREFIX="$prefix" -DKV_COMMANDS=kvinkjetopt_listed \
    -DKV_PROGRAM_FROM_SCRIPT="$program_from_script" -P "$fill_script" >&2
  echo "$completions/kvinkjetopt"
}
odd_dir="$scratch/odd dir/it's \"\$HOME\" \$(id) \`id\`"
script=$(make_script "$odd_dir")
program_dir=$(realpath -m -- "${script%/*}/${program_from_script%/*}")
mkdir -p "$program_dir"
ln -s "$tool" "$program_dir/${program_from_script##*/}"
missing_script=$(make_script "$scratch/nosuch")

# The candidates FUNCTION offers for the words of a command line whose last
# word is being completed, sorted and joined by blanks.
candidates() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  if ((${#COMPREPLY[@]} > 0)); then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
  fi
}

# Runs every "expected|word|word|..." case after COMMAND; the last word is
# the one being completed.
run_cases() {
  local function=$1 command=$2 case got want
  local -a fields
  shift 2
  for case in "$@"; do
    IFS='|' read -r -a fields <<<"$case|"
    want=${fields[0]}
    got=$(candidates "$function" "$command" "${fields[@]:1}")
    [[ $got == "$want" ]] || fail "$command ${fields[*]:1}: got '$got', want '$want'"
  done
}

media="Glossy HagakiAtena HagakiUra Inkjet KestovaGlossyR KestovaQG30Matte Plain PlainDuplex Transparencies"
model_media="Glossy Inkjet KestovaGlossyR KestovaQG30Matte Plain"
all_options="-bidir -blue -brit -ce -cm -cont -corm -duplex -duplexmode -feed -green -ht -jpeg -md -mirro -pt -rcfile -red -reso -sd -thick"

# The program is missing: the whole table, though the model's files are
# there, and nothing for a number.
PATH="$scratch/bin:$PATH"
# shellcheck source=/dev/null
source "$missing_script"
run_cases _kvinkjetopt_complete "kvinkjetopt_$model" "$media|-md|" "|-brit|"

# A per-model command that only lies on PATH gets the completion as well.
# shellcheck source=/dev/null
source "$script"
# shellcheck source=/dev/null
source "$check_script"
for name in kvinkjetopt_onpath kvinkjetopt_listed; do
  spec=$(complete -p "$name" 2>&1) || true
  [[ $spec == *"-F _kvinkjetopt_complete"* ]] || fail "$name not registered: $spec"
done
spec=$(complete -p kvinkjetopt-check 2>&1) || true
[[ $spec == *"-F _kvinkjetopt_check_complete"* ]] || fail "checker not registered: $spec"

# What the model allows, and the current values of the rc file the run
# would edit: the default one or that of the line's -rcfile pair.
model_cases=(
  "$model_media|-md|"
  "Plain|-md|Pl"
  "-20 0 20|-brit|"
  "-10 0 10|-md|Plain|-red|"
  "-20 12 20|-rcfile|$other|-brit|"
  "-10 -3 10|-md|Glossy|-rcfile|$other|-red|"
  "-20 12 20|-rcfile|'$scratch/rc/kx900 rc'|-brit|"
  "-20 12 20|-rcfile|\"$scratch/rc/\"kx900\\ rc|-brit|"
  "-20 12 20|-rcfile|~/rc/kx900\\ rc|-brit|"
  "DuplexNoTumble DuplexTumble None|-duplex|"
  "Diffusion|-ht|"
  "|-nosuch|"
  # Words that would need expanding are not run: the whole table instead.
  "$media|-rcfile|\$(touch $scratch/ran)|-md|"
  "|-rcfile|$scratch/rc/\$rc|-brit|"
  "$media|-rcfile|~nosuchuser/rc|-md|"
  # The files cannot be read: every token, nothing for a number.
  "$media|-rcfile|$scratch/rc/missing|-md|"
  "$media|-rcfile|$scratch/rc/zz/rc|-md|"
  "|-rcfile|$scratch/rc/missing|-brit|"
  # After --dry-run the pairs start one later, the -rcfile pair among them.
  "$model_media|--dry-run|-md|"
  "-20 12 20|--dry-run|-rcfile|$other|-brit|"
  "-10 -3 10|--dry-run|-md|Glossy|-rcfile|$other|-red|"
)
HOME=$scratch run_cases _kvinkjetopt_complete "kvinkjetopt_$model" "${model_cases[@]}"
run_cases _kvinkjetopt_complete "$scratch/bin/kvinkjetopt_$model" "-20 0 20|-brit|"
[[ ! -e $scratch/ran ]] || fail "a word of the line was run"

# Programs of the command's name, in the folder the shell stands in or first
# on PATH (both cases above), are never run: the model's tokens still come
# from the tool.
got=$(cd "$scratch/planted" && candidates _kvinkjetopt_complete "./kvinkjetopt_$model" -md "")
[[ $got == "$model_media" ]] || fail "./kvinkjetopt_$model -md: got '$got', want '$model_media'"
[[ ! -e $planted_log ]] || fail "a planted program was run: $(cat "$planted_log")"

# The run's rc path is the last -rcfile pair, also one after the cursor.
COMP_WORDS=("kvinkjetopt_$model" -brit "" -rcfile "$other")
COMP_CWORD=2
COMPREPLY=()
_kvinkjetopt_complete
[[ ${COMPREPLY[*]} == "-20 12 20" ]] || fail "-rcfile after the cursor: got '${COMPREPLY[*]}'"

# Asking changes nothing: no marker, the rc file as it was.
[[ ! -e $test_root/var/tmp/lprng_${model}_rcname ]] || fail "completion wrote a marker"
[[ $(cat "$model_dir/kv${model}rc") == "$rc_before" ]] || fail "completion changed the rc file"

# The model's folder is missing: the whole table, and the positions decide.
fallback_cases=(
  "$media|-md|"
  "Plain PlainDuplex|-md|Pl"
  "-duplex -duplexmode|-dup"
  "--dry-run --help --print-rc --show --version $all_options|"
  "-rcfile -red -reso|-md|Plain|-r"
  "DuplexNoTumble DuplexTumble None|-duplex|"
  "|-brit|"
  "|-blue|1"
  "|-nosuch|"
  # Position 2 holds a value even when it looks like an option.
  "|-md|-du"
  "$scratch/rc/kvkx100rc $scratch/rc/kvother|-md|Plain|-rcfile|$scratch/rc/kv"
  "$scratch/rc/subdir|-rcfile|$scratch/rc/s"
  # The read-only lists are completed as lists of their own.
  "--help|--he"
  # --dry-run is followed by pairs, options at the even positions.
  "--dry-run|--d"
  "$all_options|--dry-run|"
  "-md -mirro|--dry-run|-m"
  "$media|--dry-run|-md|"
  "|--dry-run|-md|-du"
  "-rcfile -red -reso|--dry-run|-md|Plain|-r"
  "$scratch/rc/zz|--dry-run|-rcfile|$scratch/rc/z"
  "DuplexNoTumble DuplexTumble None|--dry-run|-rcfile|x|-duplex|"
  "$all_options|--dry-run|-rcfile|x|"
  "|--dry-run|-brit|"
  "--json -rcfile|--show|"
  "-rcfile|--show|--json|"
  "$scratch/rc/zz|--show|-rcfile|$scratch/rc/z"
  "$scratch/rc/zz|--show|--json|-rcfile|$scratch/rc/z"
  "|--show|--json|-rcfile|x|"
  "|--show|-md|"
  "--print-rc --show $all_options|-rcfile|x|"
  "--json|-rcfile|x|--show|"
  "|-rcfile|x|--show|--json|"
  "--print-rc|--p"
  "-rcfile|--print-rc|"
  "$scratch/rc/zz|--print-rc|-rcfile|$scratch/rc/z"
  "|--print-rc|-rcfile|x|"
  "|-rcfile|x|--print-rc|"
  "|--help|"
  "|--version|"
  "-md -mirro|--complete|-m"
  "-rcfile|--complete|-md|"
  "$all_options|-md|Plain|"
)
run_cases _kvinkjetopt_complete kvinkjetopt_cmplmissing "${fallback_cases[@]}"

check_cases=(
  "--funclist --help --json --models --rc --verbose|"
  "--models|--mo"
  "--json|--js"
  "$scratch/rc/kvkx100rc $scratch/rc/kvother|--rc|$scratch/rc/kv"
  "$scratch/rc/zz|--json|--funclist|$scratch/rc/z"
  # bash splits "--rc=FILE" into "--rc", "=" and the file.
  "$scratch/rc/zz|--rc|=|$scratch/rc/z"
  "|--json|=|"
  "--rc|--rc|$scratch/rc/zz|--r"
)
run_cases _kvinkjetopt_check_complete kvinkjetopt-check "${check_cases[@]}"
got=$(cd "$scratch/rc/subdir" && candidates _kvinkjetopt_check_complete kvinkjetopt-check --rc =)
[[ $got == a.func ]] || fail "--rc=: got '$got', want 'a.func'"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "completion: all checks passed"
