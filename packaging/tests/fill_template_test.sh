#!/usr/bin/env bash
# fill_template.cmake, the one way the build fills its documents' templates:
# each placeholder gets its value as it is (from -D or from a value file,
# without the file's final newline), text that is no placeholder stays, and a
# placeholder without a value stops it before OUTPUT exists.
#
#   fill_template_test.sh CMAKE FILL_SCRIPT SCRATCH_DIR
#
# The cases hold $(...), ${...} and backquotes as text the fill must leave
# alone, and each case's two halves are printf formats.
# shellcheck disable=SC2016,SC2059
set -uo pipefail
cmake=$1
fill=$2
scratch=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/values"
# Values holding what a template language might take for its own syntax.
printf '%s\n' 'a @KV_B@ ${KV_B} \n "q" '"'s'"' `x`' >"$scratch/values/KV_A"
printf 'two\nlines\n\n' >"$scratch/values/KV_LINES"

# "template|expected output" (printf formats, each ending in a newline as
# the templates do); KV_B comes from -D.
cases=(
  '@KV_A@\n|a @KV_B@ ${KV_B} \\n "q" '"'s'"' `x`\n'
  '<@KV_B@>\n\n|<b $(id)>\n\n'
  '@KV_LINES@\nend\n|two\nlines\n\nend\n'
  'mail@host ${KV_B} @ @@ @not a@ x\n|mail@host ${KV_B} @ @@ @not a@ x\n'
)
for case in "${cases[@]}"; do
  printf "${case%%|*}" >"$scratch/template"
  rm -f "$scratch/out"
  if "$cmake" -DTEMPLATE="$scratch/template" -DOUTPUT="$scratch/out" -DVALUES_DIR="$scratch/values" \
      '-DKV_B=b $(id)' -P "$fill" >"$scratch/log" 2>&1; then
    printf "${case#*|}" >"$scratch/want"
    cmp -s "$scratch/want" "$scratch/out" ||
      fail "template '${case%%|*}': got '$(cat "$scratch/out")', want '$(cat "$scratch/want")'"
  else
    fail "template '${case%%|*}' refused: $(cat "$scratch/log")"
  fi
done

# A placeholder without a value (or of the characters configure_file takes
# in a name) stops the fill, and nothing is written.
for template in '@KV_NONE@' 'x @KV_A@ @kv.b-1@ y' '@KV_A@ @KV_B/2@'; do
  printf '%s' "$template" >"$scratch/template"
  rm -f "$scratch/out" "$scratch/out.tmp"
  if "$cmake" -DTEMPLATE="$scratch/template" -DOUTPUT="$scratch/out" -DVALUES_DIR="$scratch/values" \
      -DKV_B=b -P "$fill" >"$scratch/log" 2>&1; then
    fail "template '$template' was filled: $(cat "$scratch/out")"
  fi
  [[ ! -e $scratch/out && ! -e $scratch/out.tmp ]] || fail "template '$template' left output"
done

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "fill_template: all checks passed"
