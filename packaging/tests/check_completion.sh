#!/usr/bin/env bash
# The generated completion, sourced into plain bash (no bash-completion
# package), offers what the tool accepts at each position of the command line.
#
#   check_completion.sh SCRIPT SCRATCH_DIR
set -euo pipefail
script=$1
scratch=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/rc/subdir"
touch "$scratch/rc/kvkx100rc" "$scratch/rc/kvother" "$scratch/rc/zz"
printf '#!/bin/sh\n' >"$scratch/bin/kvinkjetopt_onpath"
chmod +x "$scratch/bin/kvinkjetopt_onpath"

# A per-model command that only lies on PATH gets the completion as well.
PATH="$scratch/bin:$PATH"
# shellcheck source=/dev/null
source "$script"
spec=$(complete -p kvinkjetopt_onpath 2>&1) || true
[[ $spec == *"-F _kvinkjetopt_complete"* ]] || fail "not registered on PATH: $spec"

# The candidates for the words of a command line whose last word is being
# completed, sorted and joined by blanks.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kvinkjetopt_complete
  if ((${#COMPREPLY[@]} > 0)); then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
  fi
}

media="Glossy HagakiAtena HagakiUra Inkjet KestovaGlossyR KestovaQG30Matte Plain PlainDuplex Transparencies"
all_options="-bidir -blue -brit -ce -cm -cont -corm -duplex -duplexmode -feed -green -ht -jpeg -md -mirro -pt -rcfile -red -reso -sd -thick"
cases=(
  # expected | words after the command (the last one is being completed)
  "$media|-md|"
  "Plain PlainDuplex|-md|Pl"
  "-duplex -duplexmode|-dup"
  "$all_options|"
  "-rcfile -red -reso|-md|Plain|-r"
  "DuplexNoTumble DuplexTumble None|-duplex|"
  "|-brit|"
  "|-blue|1"
  "|-nosuch|"
  # Position 2 holds a value even when it looks like an option.
  "|-md|-du"
  "$scratch/rc/kvkx100rc $scratch/rc/kvother|-md|Plain|-rcfile|$scratch/rc/kv"
  "$scratch/rc/subdir|-rcfile|$scratch/rc/s"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$case|"
  want=${fields[0]}
  words=("${fields[@]:1}")
  got=$(candidates kvinkjetopt_kx100 "${words[@]}")
  [[ $got == "$want" ]] || fail "after '${words[*]}': got '$got', want '$want'"
done

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "completion: ${#cases[@]} cases passed"
