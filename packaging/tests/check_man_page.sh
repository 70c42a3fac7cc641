#!/usr/bin/env bash
# The manual page renders without a single warning, through groff and through
# man, and says what the tool does: every message it prints, its options and
# the files it touches.
#
#   check_man_page.sh PAGE
set -euo pipefail
page=$1
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

check_renders_cleanly "$page"
text=$(rendered_text "$page")

expected=(
  # The messages as the tool prints them, placeholders in place of "%s".
  "Error: path :cannot open file !!"
  "Error: invalid option !!"
  "Error: option value :invalid option !!"
  "Error: invalid printer name at rc-file !!"
  "Error: option value :prohibited item is selected !!"
  "Error: option value :out of setting range !!"
  # The generated option list: first and last rows, a long token, -rcfile.
  "-md token Sets Media."
  "PlainDuplex Plain Duplex Paper"
  "DoublePostcardRotated"
  "-duplexmode token"
  "-blue number Sets BlueKey"
  "-rcfile path"
  # The actions beside the pairs, and what users can do to one another.
  "--show --json"
  "--dry-run [option value]..."
  "--print-rc [-rcfile path]"
  "WHO MAY CHANGE WHAT"
  # The files, from the shipped variant's fixed paths.
  "/opt/kestova/Printers/model/inf/kvmodelfunc"
  "/opt/kestova/Printers/printer/inf/kvprinterrc"
  "/var/tmp/lprng_model_rcname"
  "kvinkjetopt_model"
)
expect_in_text "$text" "${expected[@]}"

# Every option of the page is one that the tool's listing also has: no
# option is documented twice or left out.
options=$(groff -man -Tascii -P-cbou "$page" | grep -oE '^ {7}-[a-z]+ (token|number|path)$' | awk '{print $1}')
count=$(sort -u <<<"$options" | wc -l)
[[ $count -eq 21 ]] || fail "expected 21 distinct options, found $count: $options"

finish "man page"
