#!/usr/bin/env bash
# The checker's manual page renders without a single warning, through groff
# and through man, and names its options, output forms and exit statuses.
#
#   check_checker_man_page.sh PAGE
set -euo pipefail
page=$1
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

check_renders_cleanly "$page"
text=$(rendered_text "$page")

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
  "{\"file\": file, \"line\": 0, \"severity\": \"error\", \"key\": \"\", \"message\": reason}"
  "U+2066 to U+2069 and the line and paragraph separators U+2028 and U+2029 as \\uXXXX (for example \\u009b, where a stray byte of the same number shows as \\x9b)"
  "kvinkjetopt-check --models [--json]"
  "{\"model\", \"command\", \"function_list\", \"function_list_readable\", \"rc_file\", \"rc_file_readable\", \"marker\", \"marker_rc_file\"}"
  "kx100: command /usr/bin/kvinkjetopt_kx100, function list /opt/kestova/Printers/kx100/inf/kvkx100func,"
)
expect_in_text "$text" "${expected[@]}"
exits=$(groff -man -Tascii -P-cbou "$page" | sed -n '/^EXIT STATUS/,/^EXAMPLES/p' |
  grep -oE '^ {7}[0-9]+ ' | tr -d ' ' | tr '\n' ' ')
[[ $exits == "0 1 2 " ]] || fail "exit statuses listed: '$exits'"

finish "checker man page"
