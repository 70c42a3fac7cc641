#!/usr/bin/env bash
# Runs shellcheck over every shell script of the repository and fails on any
# finding; a finding that is right to keep is excused where it stands, by a
# "# shellcheck disable=SCxxxx" line that says why.
#
#   scripts/check-shell.sh [SOURCE_DIR]
#
# The scripts are the files git tracks in SOURCE_DIR (default: the
# repository this script lies in) that end in .sh or start with a shell's
# "#!" line, found anew at each run, so that a new script is checked
# without being named here. Sourced files are followed from where each
# script lies.
set -euo pipefail
source_dir=${1:-$(dirname "$0")/..}
cd "$source_dir"
command -v shellcheck >/dev/null ||
  { echo "shellcheck is not installed (Debian: apt-get install shellcheck)" >&2; exit 2; }
scripts=()
while IFS= read -r -d '' file; do
  [[ -f $file ]] || continue
  if [[ $file == *.sh ]] ||
     head -n 1 -- "$file" | grep -qE '^#!(/usr)?/bin/(env +)?(ba|da|k)?sh( |$)'; then
    scripts+=("$file")
  fi
done < <(git ls-files -z)
((${#scripts[@]} > 0)) || { echo "no shell script tracked in $PWD" >&2; exit 2; }
if shellcheck --external-sources --source-path=SCRIPTDIR "${scripts[@]}"; then
  echo "shellcheck: ${#scripts[@]} scripts without a finding"
  exit 0
fi
echo "shellcheck: findings above (${#scripts[@]} scripts checked)" >&2
exit 1
