#!/usr/bin/env bash
# Installs the staged build into a DESTDIR folder and checks the tree: the
# binary off PATH, a command per model linked to it, the manual page and the
# completion under every command's name, the sample; then that the commands
# work by their names and that the install manifest uninstalls everything.
#
#   check_install_tree.sh BUILD_DIR STAGE_DIR SOURCE_DIR
set -uo pipefail
build_dir=$1
stage=$2
source_dir=$3
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

rm -rf "$stage"
mkdir -p "$(dirname "$stage")"
opt_guard_begin
if ! DESTDIR=$stage cmake --install "$build_dir" >"$stage.log" 2>&1; then
  cat "$stage.log" >&2
  fail "cmake --install failed"
  finish install_tree
fi
opt_guard_end

diff -u <(expected_entries) <(tree_entries "$stage") || fail "installed tree differs (- expected, + installed)"

binary=$stage/usr/libexec/kvinkjetopt/kvinkjetopt
[[ -f $binary && -x $binary ]] || fail "no executable binary at $binary"
page=$stage/usr/share/man/man1/$page_command.1.gz
completion=$stage/usr/share/bash-completion/completions/kvinkjetopt
for model in "${stage_models[@]}" "$sample_model"; do
  command=kvinkjetopt_$model
  for pair in "usr/bin/$command:$binary" \
              "usr/share/man/man1/$command.1.gz:$page" \
              "usr/share/bash-completion/completions/$command:$completion"; do
    link=$stage/${pair%%:*}
    [[ $(realpath -e "$link" 2>/dev/null) == "$(realpath "${pair#*:}")" ]] ||
      fail "$link does not resolve to ${pair#*:}"
  done
done

gzip -t "$page" || fail "the manual page is no valid gzip file"
for file in kvkx100func kvkx100rc; do
  cmp -s "$source_dir/sample/kx100/$file" "$stage/$sample_dir/$file" ||
    fail "$sample_dir/$file differs from the sample"
done

# Started by its per-model name through PATH, the installed command takes the
# model from that name and looks for the model's function list at the
# compiled-in real path. The model does not exist, so it stops there, having
# read nothing and written nothing.
model=${stage_models[0]}
out=$(PATH="$stage/usr/bin:$PATH" "kvinkjetopt_$model" 2>&1)
status=$?
want="Error: /opt/kestova/Printers/$model/inf/kv${model}func :cannot open file !!"
[[ $status -eq 1 && $out == "$want" ]] || fail "kvinkjetopt_$model: status $status, output '$out'"

# The checker is on PATH under its own name and passes the installed sample.
checker=$stage/usr/bin/kvinkjetopt-check
[[ -f $checker && -x $checker && ! -L $checker ]] || fail "no executable $checker"
out=$(PATH="$stage/usr/bin:$PATH" kvinkjetopt-check --funclist "$stage/$sample_dir/kvkx100func" \
  --rc "$stage/$sample_dir/kvkx100rc" 2>&1)
status=$?
[[ $status -eq 0 && $out == "0 warnings in 2 files" ]] ||
  fail "kvinkjetopt-check on the sample: status $status, output '$out'"
gzip -t "$stage/usr/share/man/man1/kvinkjetopt-check.1.gz" ||
  fail "the checker's manual page is no valid gzip file"
found=$(man -M "$stage/usr/share/man" -w kvinkjetopt-check 2>&1) || true
[[ $found == "$stage/usr/share/man/man1/kvinkjetopt-check.1.gz" ]] ||
  fail "man -w kvinkjetopt-check gave '$found'"

# man finds the page by its own name, which --help names, and under every
# command's name, right after the install: a source install updates no
# man-db index. Then it renders the page it found.
for name in kvinkjetopt "kvinkjetopt_${stage_models[1]}" "kvinkjetopt_$sample_model"; do
  found=$(man -M "$stage/usr/share/man" -w "$name" 2>&1) || true
  [[ $(realpath -e "$found" 2>/dev/null) == "$(realpath "$page")" ]] ||
    fail "man -w $name gave '$found'"
done
out=$(MANWIDTH=80 man -M "$stage/usr/share/man" kvinkjetopt 2>&1) || fail "man kvinkjetopt failed: $out"
[[ $(tr -s ' \n' '  ' <<<"$out") == *"kvinkjetopt - check and change the print settings"* ]] ||
  fail "man kvinkjetopt did not render the page: $(head -n 5 <<<"$out")"

# The installed completion, loaded under a per-model name as bash-completion
# does, registers every installed command, on PATH or not.
spec=$(bash --norc --noprofile -c 'source "$1" && complete -p "$2"' _ \
  "$stage/usr/share/bash-completion/completions/kvinkjetopt_$sample_model" \
  "kvinkjetopt_${stage_models[1]}" 2>&1) || true
[[ $spec == *"-F _kvinkjetopt_complete"* ]] || fail "completion not registered: $spec"
# It runs the binary where the install put it, found from its own place.
# Prints the program that the completion at $1, loaded by its name $2, runs.
completion_program() {
  # shellcheck disable=SC2016 # expanded by that shell
  bash --norc --noprofile -c 'source "$1" && printf "%s" "$_kvinkjetopt_program"' _ \
    "$(dirname "$1")/$2" 2>&1
}
got=$(completion_program "$completion" "kvinkjetopt_$sample_model")
[[ $got == "$(realpath "$binary")" ]] || fail "the completion runs '$got', not $binary"
# The checker's completion lies under its name, where bash-completion looks.
spec=$(bash --norc --noprofile -c 'source "$1" && complete -p kvinkjetopt-check' _ \
  "$stage/usr/share/bash-completion/completions/kvinkjetopt-check" 2>&1) || true
[[ $spec == *"-F _kvinkjetopt_check_complete"* ]] || fail "checker completion not registered: $spec"

# Uninstalling by the manifest leaves no file or link behind.
manifest=$build_dir/install_manifest.txt
if [[ -f $manifest ]]; then
  # CMake ends the manifest's last line without a newline.
  while IFS= read -r path || [[ -n $path ]]; do
    rm -f -- "$stage$path"
  done <"$manifest"
  left=$(find "$stage" ! -type d)
  [[ -z $left ]] || fail "left after removing the manifest's entries: $left"
else
  fail "no install manifest"
fi

# A prefix given only at install time moves the binary, and the completion
# (the same file) follows it. (This install's manifest replaces the one checked above.)
other_prefix=/opt/kvinkjetopt-prefix
rm -rf "$stage.prefix"
opt_guard_begin
if DESTDIR=$stage.prefix cmake --install "$build_dir" --prefix "$other_prefix" \
  >"$stage.prefix.log" 2>&1; then
  got=$(completion_program "$stage.prefix$other_prefix/share/bash-completion/completions/kvinkjetopt" \
    "kvinkjetopt_$sample_model")
  want=$stage.prefix$other_prefix/libexec/kvinkjetopt/kvinkjetopt
  [[ $got == "$(realpath "$want")" ]] ||
    fail "with --prefix $other_prefix the completion runs '$got', not $want"
else
  cat "$stage.prefix.log" >&2
  fail "cmake --install --prefix $other_prefix failed"
fi
opt_guard_end

finish install_tree
