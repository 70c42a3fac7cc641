#!/usr/bin/env bash
# The checker's manual page renders without a single warning, through groff
# and through man, and names its options, output forms and exit statuses.
#
#   check_checker_man_page.sh PAGE
set -euo pipefail
page=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff exited with $?"
[[ -z $warnings ]] || fail "groff warns:"$'\n'"$warnings"

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man exited with $?"
[[ -z $warnings ]] || fail "man warns:"$'\n'"$warnings"

# Plain text, each run of blanks and line ends squeezed to one blank.
text=$(groff -man -Tascii -P-cbou "$page" | tr -s ' \n' '  ')

expected=(
  "kvinkjetopt-check - explain how kvinkjetopt reads"
  "--funclist file"
  "--rc file"
  "--verbose"
  "--json"
  "file:line: warning: message"
  "2 warnings in 1 file"
  "1 error and 0 warnings in 1 file"
  "{\"file\", \"line\", \"severity\", \"key\", \"message\"}"
  "kvfunc:3: warning: key 'Midea' names no parameter; did you mean 'Media'?"
  "/opt/kestova/Printers/kx100/inf/kvkx100func"
  "It never writes a file"
)
for want in "${expected[@]}"; do
  [[ $text == *"$want"* ]] || fail "rendered page lacks: $want"
done
exits=$(groff -man -Tascii -P-cbou "$page" | sed -n '/^EXIT STATUS/,/^EXAMPLES/p' |
  grep -oE '^ {7}[0-9]+ ' | tr -d ' ' | tr '\n' ' ')
[[ $exits == "0 1 2 " ]] || fail "exit statuses listed: '$exits'"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "checker man page: all checks passed"
