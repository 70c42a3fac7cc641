# Shared by the packaging checks: the staged install, the Debian package and
# the manual pages.
# shellcheck shell=bash

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  if ((failures > 0)); then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}

# Fails unless the manual page PAGE renders without a single warning, through
# groff and through man.
check_renders_cleanly() {
  local page=$1 warnings
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff exited with $?"
  [[ -z $warnings ]] || fail "groff warns:"$'\n'"$warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man exited with $?"
  [[ -z $warnings ]] || fail "man warns:"$'\n'"$warnings"
}

# The page as plain text, each run of blanks and line ends squeezed to one
# blank, so that filling and line breaks do not matter.
rendered_text() {
  groff -man -Tascii -P-cbou "$1" | tr -s ' \n' '  '
}

# Fails for every argument after PAGE_TEXT that the text does not contain.
expect_in_text() {
  local text=$1 want
  shift
  for want in "$@"; do
    [[ $text == *"$want"* ]] || fail "rendered page lacks: $want"
  done
}

# The models the staged build installs commands for (KV_MODELS), and the
# sample model that KV_INSTALL_SAMPLE adds.
stage_models=(kvpkgtesta kvpkgtestb)
sample_model=kx100
sample_dir=opt/kestova/Printers/kx100/inf
# The manual page is installed under the name it gives itself, as the
# Debian package has it; every command's page links to it.
page_command=kvinkjetopt
# shellcheck disable=SC2034 # for check_deb_package.sh, which sources this file
doc_dir=usr/share/doc/kvinkjetopt

# Every file and link that an install with prefix /usr must hold, one line
# each, relative to the root: "path" or "path -> link target". Folders are
# left out.
expected_entries() {
  local model
  {
    echo "usr/libexec/kvinkjetopt/kvinkjetopt"
    echo "usr/share/man/man1/$page_command.1.gz"
    echo "usr/share/bash-completion/completions/kvinkjetopt"
    echo "usr/bin/kvinkjetopt-check"
    echo "usr/share/man/man1/kvinkjetopt-check.1.gz"
    echo "usr/share/bash-completion/completions/kvinkjetopt-check"
    for model in "${stage_models[@]}" "$sample_model"; do
      echo "usr/bin/kvinkjetopt_$model -> ../libexec/kvinkjetopt/kvinkjetopt"
      echo "usr/share/man/man1/kvinkjetopt_$model.1.gz -> $page_command.1.gz"
      echo "usr/share/bash-completion/completions/kvinkjetopt_$model -> kvinkjetopt"
    done
    echo "$sample_dir/kvkx100func"
    echo "$sample_dir/kvkx100rc"
  } | LC_ALL=C sort
}

# The same listing for an installed tree.
tree_entries() {
  find "$1" -mindepth 1 \( -type l -printf '%P -> %l\n' \) -o \( ! -type d -printf '%P\n' \) |
    LC_ALL=C sort
}

# The same listing for a Debian package, from its contents list.
deb_entries() {
  dpkg-deb -c "$1" |
    awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' |
    LC_ALL=C sort
}

# Installing the sample must never reach the build machine's own /opt: call
# before and after the install.
opt_guard_begin() { [[ -e /$sample_dir ]] && opt_had_sample=1 || opt_had_sample=0; }
opt_guard_end() {
  if ((opt_had_sample == 0)) && [[ -e /$sample_dir ]]; then
    fail "the install wrote into the real /$sample_dir"
  fi
}
