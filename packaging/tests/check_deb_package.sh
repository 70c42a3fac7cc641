#!/usr/bin/env bash
# Checks the Debian packages that dpkg-buildpackage made (build_debs.sh): their
# names, control fields, files and maintainer scripts, the hardening and
# stripping of the programs (control-flow protection on the objects of the
# build tree left beside them), and that the sample's command, manual page
# and completion reach the program's once both packages are unpacked into
# one tree.
#
#   check_deb_package.sh SOURCE_DIR DEB_DIR
set -uo pipefail
source_dir=$1
debs=$(cd "$2" && pwd)
# shellcheck source=packaging_lib.sh
source "$(dirname "$0")/packaging_lib.sh"

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
program_deb=$debs/kvinkjetopt_${version}_$arch.deb
sample_deb=$debs/kvinkjetopt-sample_${version}_all.deb
for deb in "$program_deb" "$sample_deb"; do
  [[ -f $deb ]] || { fail "no $deb; there are: $(ls "$debs")"; finish deb_package; }
done

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$program_deb" "$sample_deb"; do
  [[ $(field "$deb" Version) == "$version" ]] || fail "${deb##*/}: Version: $(field "$deb" Version)"
  [[ $(field "$deb" Maintainer) == "kvinkjetopt maintainers <kvinkjetopt@example.org>" ]] ||
    fail "${deb##*/}: Maintainer: $(field "$deb" Maintainer)"
  [[ -n $(field "$deb" Description) ]] || fail "${deb##*/}: no Description"
done
# Computed by dpkg-shlibdeps from the binaries, not written by hand: the C
# library and Debian's shared C++ runtime, nothing else.
depends=$(field "$program_deb" Depends | tr -d ' ' | tr ',' '\n' | LC_ALL=C sort)
# shellcheck disable=SC2001 # a pattern anchored at each line's end, which ${//} has not
[[ $(sed 's/(>=[0-9.~+-]*)$//' <<<"$depends" | paste -sd ' ') == "libc6 libgcc-s1 libstdc++6" ]] ||
  fail "kvinkjetopt Depends: $(field "$program_deb" Depends)"
# Run by other architectures' packages as a command.
[[ $(field "$program_deb" Multi-Arch) == foreign ]] ||
  fail "kvinkjetopt Multi-Arch: $(field "$program_deb" Multi-Arch)"
# The sample (architecture all) runs the program of its own source version,
# or of a binNMU of it.
[[ $(field "$sample_deb" Architecture) == all ]] ||
  fail "kvinkjetopt-sample Architecture: $(field "$sample_deb" Architecture)"
[[ $(field "$sample_deb" Depends) == "kvinkjetopt (<< $version.1~), kvinkjetopt (>= $version)" ]] ||
  fail "kvinkjetopt-sample Depends: $(field "$sample_deb" Depends)"

# A document of usr/share/doc as Policy has it: compressed where larger than
# 4 kB.
doc_name() {
  if (($(stat -c %s "$1") > 4096)); then echo "$2.gz"; else echo "$2"; fi
}
# The program's package has commands for no model; the sample's brings the
# model's files and its command, with the links a command needs.
program_files=(
  "usr/bin/kvinkjetopt-check"
  "usr/libexec/kvinkjetopt/kvinkjetopt"
  "usr/share/bash-completion/completions/kvinkjetopt"
  "usr/share/bash-completion/completions/kvinkjetopt-check"
  "$(doc_name "$source_dir/README.md" "$doc_dir/README.md")"
  "$doc_dir/changelog.Debian.gz"
  "$doc_dir/changelog.gz"
  "$doc_dir/copyright"
  "usr/share/man/man1/kvinkjetopt-check.1.gz"
  "usr/share/man/man1/kvinkjetopt.1.gz"
)
# The LPRng example's printcap entry and filter with their README; its test
# harness needs the source tree.
for file in README.md printcap kvinkjet-filter.sh; do
  program_files+=("$doc_dir/examples/lprng/$file")
done
# The manual's pages beside the README, whose links lead to them.
for file in "$source_dir"/doc/*.md; do
  program_files+=("$(doc_name "$file" "$doc_dir/doc/${file##*/}")")
done
# Nothing under /opt: the model's files lie read-only under /usr/share, its
# state under /var/lib, where the function list is a link to the shipped one
# and the postinst makes the rc file.
shipped_sample=usr/share/kvinkjetopt/sample/kx100
sample_doc=usr/share/doc/kvinkjetopt-sample
sample_files=(
  "$shipped_sample/kvkx100func"
  "$shipped_sample/kvkx100rc"
  "var/lib/kvinkjetopt/kx100/inf/kvkx100func -> /$shipped_sample/kvkx100func"
  "usr/bin/kvinkjetopt_kx100 -> ../libexec/kvinkjetopt/kvinkjetopt"
  "usr/share/bash-completion/completions/kvinkjetopt_kx100 -> kvinkjetopt"
  "$sample_doc/NEWS.Debian.gz"
  "$sample_doc/README.Debian"
  "$sample_doc/changelog.Debian.gz"
  "$sample_doc/changelog.gz"
  "$sample_doc/copyright"
  "usr/share/man/man1/kvinkjetopt_kx100.1.gz -> kvinkjetopt.1.gz"
)
diff -u <(printf '%s\n' "${program_files[@]}" | LC_ALL=C sort) <(deb_entries "$program_deb") ||
  fail "kvinkjetopt contents differ (- expected, + package)"
diff -u <(printf '%s\n' "${sample_files[@]}" | LC_ALL=C sort) <(deb_entries "$sample_deb") ||
  fail "kvinkjetopt-sample contents differ (- expected, + package)"
# The state folder is the package's, root's and 0755 like every folder above
# it: the postinst writes in it without a check of its own.
dpkg-deb -c "$sample_deb" | grep -q '^drwxr-xr-x root/root .* \./var/lib/kvinkjetopt/kx100/inf/$' ||
  fail "kvinkjetopt-sample has no folder var/lib/kvinkjetopt/kx100/inf/ of root's with mode 0755"
for deb in "$debs"/*_"$version"_*.deb; do
  opt=$(dpkg-deb -c "$deb" | grep -F ' ./opt/')
  [[ -z $opt ]] && continue
  fail "${deb##*/} has entries under /opt:"$'\n'"$opt"
done
# The web page is an administration tool, as Cockpit's own pages are.
cockpit_deb=$debs/cockpit-kvinkjetopt_${version}_all.deb
[[ $(field "$cockpit_deb" Section) == admin ]] || fail "cockpit-kvinkjetopt Section: $(field "$cockpit_deb" Section)"

# No conffile: the rc file is the admin's state. The postinst carries the
# sums of the sample files every version shipped (filled in by debian/rules)
# to recognise 1.0.0's copies under /opt; each script checks a folder before
# it works in it, and removes 1.0.0's conffile only through that check.
# Each is POSIX sh, shellcheck clean.
conffiles=$(dpkg-deb -I "$sample_deb" conffiles 2>&1) && fail "conffiles: $conffiles"
scripts=$debs/maintainer-scripts
rm -rf "$scripts"
dpkg-deb -e "$sample_deb" "$scripts" || fail "dpkg-deb -e ${sample_deb##*/} failed"
for script in preinst postinst postrm; do
  text=$(cat "$scripts/$script" 2>&1) || { fail "kvinkjetopt-sample has no $script"; continue; }
  [[ $text != *"#KV_"* ]] || fail "$script has a placeholder left: $(grep -F '#KV_' <<<"$text")"
  [[ $text == *"root_only() {"* ]] || fail "$script lacks the folder check"
  # shellcheck disable=SC2016 # the script's own text, not expanded here
  [[ $text == *'dpkg-maintscript-helper rm_conffile "$old_conffile" 1.0.1~ kvinkjetopt-sample -- "$@"'* ]] ||
    fail "$script does not remove 1.0.0's conffile through the folder check"
  [[ $(head -n 1 "$scripts/$script") == "#!/bin/sh" ]] || fail "$script is not a sh script"
  shellcheck -s sh "$scripts/$script" >&2 || fail "shellcheck finds fault with $script"
done
postinst=$(cat "$scripts/postinst")
for file in kvkx100func kvkx100rc; do
  sum=$(sha256sum <"$source_dir/sample/kx100/$file") && sum=${sum%% *}
  [[ $postinst == *"$sum"* ]] || fail "the postinst lacks the sum of $file"
done

# The copyright file is machine-readable, says where the sample comes from
# and carries the license's text as LICENSE has it.
copyright=$debs/copyright
dpkg-deb --fsys-tarfile "$program_deb" | tar -xOf - "./$doc_dir/copyright" >"$copyright"
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "$doc_dir/copyright has no machine-readable format line"
sed -n '/^Files: sample\/kx100\/\*$/,/^$/p' "$copyright" | grep -q '^Comment: The model kx100 is fictional' ||
  fail "$doc_dir/copyright says nothing of where the sample comes from"
diff -u <(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE") \
  <(sed -n '/^License: Expat$/,$ { s/^ \.$//p; s/^ \(..*\)/\1/p; }' "$copyright" |
    sed -n '/^Permission is hereby granted/,$p') ||
  fail "the license text in $doc_dir/copyright differs from LICENSE (- LICENSE)"

root=$debs/root
rm -rf "$root"
for deb in "$program_deb" "$sample_deb"; do
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x ${deb##*/} failed"
done

# The programs are stripped as Debian strips them (no symbols, no compiler
# notes) and hardened as Debian builds them: relocations read-only and bound
# at start, string and memory calls checked (__*_chk; the stack protector's
# __stack_chk_fail does not count).
for program in usr/libexec/kvinkjetopt/kvinkjetopt usr/bin/kvinkjetopt-check; do
  binary=$root/$program
  [[ $(file -b "$binary") == *", stripped"* ]] || fail "$program is not stripped: $(file -b "$binary")"
  sections=$(readelf -SW "$binary" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
  for section in .comment .note .symtab; do
    grep -qxF -- "$section" <<<"$sections" && fail "$program has a $section section"
  done
  # grep reads to the end: an early exit would fail readelf under pipefail.
  readelf -lW "$binary" | grep GNU_RELRO >/dev/null || fail "$program has no RELRO segment"
  readelf -dW "$binary" | grep 'FLAGS.*BIND_NOW' >/dev/null || fail "$program does not bind at start"
  readelf --dyn-syms -W "$binary" | grep '__[a-z0-9_]*_chk@' >/dev/null || fail "$program calls no checked function"
  # The same, as Debian's tool sees it. Control-flow protection is left to
  # the objects below: Debian 12's C start files carry no IBT/SHSTK marker,
  # so no linked program has one.
  if command -v hardening-check >/dev/null; then
    hardening-check --nocfprotection "$binary" >"$debs/hardening-check.log" 2>&1 ||
      fail "hardening-check on $program:"$'\n'"$(cat "$debs/hardening-check.log")"
  else
    echo "note: no hardening-check (Debian: devscripts); RELRO, BIND_NOW and fortify checked above"
  fi
  # No path of the build: -ffile-prefix-map of dpkg-buildflags makes the
  # source paths that assertion messages carry relative.
  grep -qF -- "$debs/" "$binary" && fail "$program holds the build folder $debs/"
  strings -a "$binary" | grep -x '\./src/[a-z_/]*\.cc' >/dev/null || fail "$program names no source as ./src/..."
done

# Every object compiled from the project's sources in the Debian build
# (type None, dpkg-buildflags) carries the IBT and SHSTK markers of
# -fcf-protection, on the architectures whose compiler has it.
objects=$(find "$debs/kvinkjetopt/obj-"*/{src,packaging} -name '*.o' 2>/dev/null)
if [[ -z $objects ]]; then
  fail "no object files in $debs/kvinkjetopt/obj-*: the build tree is needed"
elif gcc -fcf-protection -E -x c /dev/null >/dev/null 2>&1; then
  unmarked=$(for object in $objects; do
    readelf -nW "$object" | grep -q 'x86 feature: IBT, SHSTK' || echo "${object#"$debs/"}"
  done)
  [[ -z $unmarked ]] || fail "objects without IBT and SHSTK:"$'\n'"$unmarked"
fi

# Each link of the sample reaches the program's file.
for pair in "usr/bin/kvinkjetopt_kx100:usr/libexec/kvinkjetopt/kvinkjetopt" \
            "usr/share/man/man1/kvinkjetopt_kx100.1.gz:usr/share/man/man1/kvinkjetopt.1.gz" \
            "usr/share/bash-completion/completions/kvinkjetopt_kx100:usr/share/bash-completion/completions/kvinkjetopt"; do
  [[ $(realpath -e "$root/${pair%%:*}" 2>/dev/null) == "$(realpath "$root/${pair#*:}")" ]] ||
    fail "${pair%%:*} does not resolve to ${pair#*:}"
done

# man-db indexes the pages when dpkg installs them; then each name finds its
# page, and whatis the one-line descriptions.
index=$root/usr/share/man
if mandb -q -u "$index" >"$debs/mandb.log" 2>&1; then
  for name in kvinkjetopt kvinkjetopt_kx100 kvinkjetopt-check; do
    found=$(man -M "$index" -w "$name" 2>&1) || true
    page=$index/man1/${name/_kx100/}.1.gz
    [[ $(realpath -e "$found" 2>/dev/null) == "$page" ]] || fail "man -w $name gave '$found'"
  done
  found=$(whatis -M "$index" kvinkjetopt-check 2>&1) || true
  [[ $found == "kvinkjetopt-check (1) - "* ]] || fail "whatis kvinkjetopt-check gave '$found'"
else
  fail "mandb failed: $(cat "$debs/mandb.log")"
fi

finish deb_package
