#!/usr/bin/env bash
# Fails on every line of the C and C++ sources that clang-format-14 would
# lay out otherwise under the repository's .clang-format, naming the file
# and the line:
#
#   scripts/check-format.sh [SOURCE_DIR]
#
# Checks every *.c, *.cc and *.h file git tracks in SOURCE_DIR (default:
# the repository this script lies in). To lay a file out as the check
# wants it: clang-format-14 -i FILE.
set -euo pipefail
source_dir=${1:-$(dirname "$0")/..}
cd "$source_dir"
formatter=clang-format-14
command -v "$formatter" >/dev/null ||
  { echo "$formatter is not installed (Debian: apt-get install clang-format-14)" >&2; exit 2; }
[[ -f .clang-format ]] || { echo "no .clang-format in $PWD" >&2; exit 2; }
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.h')
((${#files[@]} > 0)) || { echo "no C or C++ source tracked in $PWD" >&2; exit 2; }
# --dry-run prints each place the layout differs, as FILE:LINE:COLUMN; the
# output is kept to count them.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if "$formatter" --style=file --dry-run --Werror "${files[@]}" 2>"$report"; then
  echo "format: ${#files[@]} files as .clang-format lays them out"
  exit 0
fi
cat "$report" >&2
places=$(grep -c -- '-Wclang-format-violations' "$report" || true)
echo "format: $places places in $(grep -- '-Wclang-format-violations' "$report" | cut -d: -f1 |
  sort -u | wc -l) files differ from .clang-format's layout (clang-format-14 -i FILE)" >&2
exit 1
