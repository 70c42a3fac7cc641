#!/usr/bin/env bash
# Checks the Markdown files of the source tree (build folders, .git and
# node_modules left out):
#
# - every relative link (inline, a reference definition, an HTML href or
#   src) names a file or folder that exists, and its #anchor a heading of
#   the Markdown file it leads to, as GitHub makes anchors from headings
#   (lower case, punctuation dropped, blanks to hyphens, -1, -2... for
#   repeats);
# - the first word of each command line in a fenced sh block of README.md's
#   "Quick start" and "Usage" sections (assignments like DESTDIR=... and
#   continuation lines aside) is a program of the build (an executable of
#   BUILD_DIR, or a path of the source tree), of the install (the commands
#   the build's install rules put on PATH, BUILD_DIR/installable-commands.txt),
#   of a package that an `apt-get install` or `apt install` line of the
#   Quick start names, by the programs scripts/quick-start-packages.txt
#   gives it (every named package must be listed there), of what that list
#   says every Debian 12 machine has, or a shell builtin. Nothing is asked
#   of this machine's package database;
# - with BUILD_DIR, every test a Markdown file names in a code span
#   (`Suite.Name` and `Suite.*` as GoogleTest names them, or a word such as
#   `packaging.install_tree` whose part before the first dot is that of a
#   test of the build) is one of the build's tests (ctest -N).
#
#   check-docs.sh SOURCE_DIR [BUILD_DIR]
#
# Prints each finding as FILE:LINE: and exits 1 if there is any.
set -euo pipefail
export LC_ALL=C

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 SOURCE_DIR [BUILD_DIR]" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
build=${2:-}
[[ -z $build ]] || build=$(cd "$build" && pwd)
findings=0
finding() { echo "$*"; findings=$((findings + 1)); }

mapfile -t docs < <(cd "$src" && find . \( -name .git -o -name node_modules -o -name 'build' \
  -o -name 'obj-*' -o -path ./debian/tmp -o -path './debian/*/usr' \) -prune -o \
  -name '*.md' -type f -printf '%P\n' | sort)

# One pass over every file: "H <file> <anchor>" per heading and
# "L <file> <line> <target>" per link, tab-separated, outside fenced blocks
# and code spans.
scan() {
  awk '
    function slug(text,   out, i, c) {
      text = tolower(text)
      out = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c ~ /^[a-z0-9 _-]$/ || c > "~") out = out c
      }
      gsub(/ /, "-", out)
      return out
    }
    function link(target) {
      sub(/^</, "", target); sub(/>$/, "", target)
      if (target != "") printf "L\t%s\t%d\t%s\n", FILENAME, FNR, target
    }
    FNR == 1 { fence = ""; split("", seen) }
    fence == "" && /^ *```/ { fence = "```"; next }
    fence == "" && /^ *~~~/ { fence = "~~~"; next }
    fence != "" { if ($0 ~ "^ *" fence) fence = ""; next }
    /^#+ / {
      heading = $0
      sub(/^#+ +/, "", heading); sub(/ +#+ *$/, "", heading); sub(/ +$/, "", heading)
      anchor = slug(heading)
      if (anchor in seen) { seen[anchor]++; anchor = anchor "-" seen[anchor] } else seen[anchor] = 0
      printf "H\t%s\t%s\n", FILENAME, anchor
    }
    {
      rest = $0
      while (match(rest, /`[A-Za-z][A-Za-z0-9_]*\.[A-Za-z0-9_*-]+`/)) {
        printf "T\t%s\t%d\t%s\n", FILENAME, FNR, substr(rest, RSTART + 1, RLENGTH - 2)
        rest = substr(rest, RSTART + RLENGTH)
      }
      line = $0
      gsub(/`[^`]*`/, "", line)
      rest = line
      while (match(rest, /\]\([^) ]*( +"[^"]*")?\)/)) {
        target = substr(rest, RSTART + 2, RLENGTH - 3)
        sub(/ +".*$/, "", target)
        link(target)
        rest = substr(rest, RSTART + RLENGTH)
      }
      if (match(line, /^ *\[[^]]+\]: +[^ ]+/)) {
        target = substr(line, RSTART, RLENGTH)
        sub(/^ *\[[^]]+\]: +/, "", target)
        link(target)
      }
      rest = line
      while (match(rest, /(href|src)="[^"]*"/)) {
        target = substr(rest, RSTART, RLENGTH)
        sub(/^[a-z]+="/, "", target); sub(/"$/, "", target)
        link(target)
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
  ' "$@"
}

cd "$src"
declare -A anchors=()
links=()
tests=()
while IFS=$'\t' read -r kind file a b; do
  case $kind in
    H) anchors["$file#$a"]=1 ;;
    L) links+=("$file"$'\t'"$a"$'\t'"$b") ;;
    T) tests+=("$file"$'\t'"$a"$'\t'"$b") ;;
  esac
done < <(scan "${docs[@]}")

for entry in "${links[@]}"; do
  IFS=$'\t' read -r file line target <<<"$entry"
  # Links with a scheme (https:, mailto:) or to another host are not ours.
  [[ $target =~ ^[A-Za-z][A-Za-z0-9+.-]*: || $target == //* ]] && continue
  path=${target%%#*}
  anchor=
  [[ $target == *'#'* ]] && anchor=${target#*#}
  if [[ -z $path ]]; then
    dest=$file
  else
    dest=$(dirname "$file")/${path//%20/ }
    if [[ ! -e $dest ]]; then
      finding "$file:$line: link to '$target': no such file or folder"
      continue
    fi
    dest=$(realpath -m --relative-to=. "$dest")
  fi
  if [[ -n $anchor && $dest == *.md && -z ${anchors["$dest#$anchor"]:-} ]]; then
    finding "$file:$line: link to '$target': $dest has no heading with the anchor #$anchor"
  fi
done

# --- Tests named in the Markdown files --------------------------------------

if [[ -n $build && -f $build/CTestTestfile.cmake ]]; then
  declare -A suites=()
  # ctest -N rewrites the build's Testing/Temporary/LastTest.log, the log of
  # the last real run that the skipped tests are read from: it lists the
  # tests from a copy of the build's test files instead.
  listing=$(mktemp -d)
  (cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$listing" \;)
  mapfile -t names < <(cd "$listing" && ctest -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p')
  rm -rf "$listing"
  for name in "${names[@]}"; do suites["${name%%.*}"]=1; done
  for entry in "${tests[@]}"; do
    IFS=$'\t' read -r file line name <<<"$entry"
    # A suite's name is CamelCase; README.Debian or NEWS.Debian is a file's.
    [[ ! ${name%%.*} =~ ^[A-Z0-9]+$ ]] || continue
    [[ $name =~ ^[A-Z][A-Za-z0-9]*\.([A-Z][A-Za-z0-9]*|\*)$ || -n ${suites["${name%%.*}"]:-} ]] ||
      continue
    found=
    for known in "${names[@]}"; do
      # shellcheck disable=SC2053 # the name may end in *, a pattern
      if [[ $known == $name ]]; then found=1; break; fi
    done
    [[ -n $found ]] || finding "$file:$line: '$name' is no test of $build"
  done
fi

# --- Commands of the README's Quick start and Usage --------------------------

# "<line> <first word>" of each command line, and the packages the Quick
# start's install lines name.
commands=$(awk '
  /^## / { section = substr($0, 4) }
  section != "Quick start" && section != "Usage" { next }
  /^```/ { if (block) { block = 0 } else { block = ($0 ~ /^```sh *$/); cont = 0 }; next }
  !block { next }
  {
    line = $0
    if (cont) { cont = (line ~ /\\$/); next }
    cont = (line ~ /\\$/)
    sub(/^ +/, "", line)
    if (line == "" || line ~ /^#/) next
    n = split(line, word, /[ \t]+/)
    i = 1
    while (i < n && word[i] ~ /^[A-Za-z_][A-Za-z0-9_]*=/) i++
    printf "C\t%d\t%s\n", FNR, word[i]
    if (section == "Quick start" && (word[i] == "apt-get" || word[i] == "apt") && word[i + 1] == "install")
      for (j = i + 2; j <= n && word[j] != "#"; j++)
        if (word[j] !~ /^-/ && word[j] != "\\") printf "P\t%d\t%s\n", FNR, word[j]
  }
' README.md)

declare -A programs=()
add_programs() { local p; while IFS= read -r p; do [[ -n $p ]] && programs["${p##*/}"]=1; done; }
# The build's, and the commands an install of it puts on PATH, as its CMake
# rules name them.
if [[ -n $build && -d $build ]]; then
  add_programs < <(find "$build" -type f -perm -u+x -printf '%f\n')
  [[ ! -f $build/installable-commands.txt ]] || add_programs <"$build/installable-commands.txt"
fi
while IFS= read -r builtin; do programs["$builtin"]=1; done < <(compgen -b; compgen -k)

# The packages' programs come from the repository's list, never from this
# machine's package database, whose priorities and contents vary.
list=scripts/quick-start-packages.txt
declare -A package_programs=()
if [[ -f $list ]]; then
  while IFS=: read -r package names; do
    [[ -z $package || $package == \#* ]] && continue
    package_programs["$package"]=$names
  done <"$list"
fi
add_package() {  # PACKAGE
  local name
  for name in ${package_programs["$1"]}; do programs["$name"]=1; done
}
add_package base
while IFS=$'\t' read -r kind line package; do
  [[ $kind == P ]] || continue
  if [[ -z ${package_programs["$package"]+known} ]]; then
    finding "README.md:$line: package '$package' is not in $list: add it with its programs"
  else
    add_package "$package"
  fi
done <<<"$commands"

while IFS=$'\t' read -r kind line word; do
  [[ $kind == C ]] || continue
  if [[ $word == */* && $word != /* ]]; then
    [[ -f $word && -x $word ]] || finding "README.md:$line: '$word' is no executable of the source tree"
    continue
  fi
  [[ -n ${programs["${word##*/}"]:-} ]] && continue
  finding "README.md:$line: '$word' is no program of the build, the install or a package the Quick start names"
done <<<"$commands"

if ((findings > 0)); then
  echo "$findings findings in the Markdown files" >&2
  exit 1
fi
echo "Markdown: ${#docs[@]} files, ${#links[@]} links, every relative one resolves; README's commands known"
