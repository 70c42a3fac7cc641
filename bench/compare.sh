#!/usr/bin/env bash
# Whole-process cost of one rewriting run of the tool, side by side with its
# floor: bench/floor.c, a C program that makes the same system calls in the
# same order (read the function list; lock the rc file's folder; read the rc
# file; read the folder's names; read the marker folder's names; write the
# marker through a new file, locked, synced and renamed over it; link the
# backup; write, sync and rename a new rc file; sync the folder; remove the
# backup) and nothing else: no parsing, no C++ runtime, no streams (whose
# fstat and fcntl calls the tool makes thirteen of).
# What the tool costs beyond the floor is its own work and its runtime. For
# scale, `sed -i` making one substitution in the same rc file (without a
# sync) and /bin/true.
#
# The tool runs as its test-root build (same code, every fixed path inside
# the build tree, so no root is needed), under its installed name
# kvinkjetopt_kx100: it reads the function list and the rc file of the
# sample model, applies three pairs, and rewrites the rc file with a backup,
# synced to disk. The floor rewrites the same file with its own bytes. Then
# a sweep over rc and function-list files of 10^3 to 5 * 10^5 lines shows
# how reading scales and that memory stays flat (the largest function list
# is just under 16 MiB, the most the tool reads of a settings file).
#
#   bench/compare.sh [--runs N] [--rounds R] [--build-dir DIR] [--instructions] [PRESET]
#
# N runs of each command (default 300) are made in R rounds (default 10)
# that take the commands in turn; peak memory is measured over N runs too,
# the tool and the floor one after the other each time (the floor's own peak
# varies by a fifth from run to run, with where its libraries land). The
# targets: the tool's median peak RSS within 1.2 times the floor's, its
# median wall time and its CPU time within 1.05 times. --instructions also
# counts the instructions of each phase of one run with callgrind (Debian:
# apt-get install valgrind). PRESET (default "bench", which needs Google
# Benchmark) is configured and built first; --build-dir uses an existing
# build tree instead (e.g. build/default). Timing uses hyperfine (Debian:
# apt-get install hyperfine) when it is installed, and otherwise a simple
# loop timer; peak memory comes from /usr/bin/time (Debian: apt-get install
# time).
set -euo pipefail

runs=300
rounds=10
preset=bench
build_dir=
count_instructions=false
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --instructions) count_instructions=true; shift ;;
    -h|--help) sed -n '2,35p' "$0"; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) preset=$1; shift ;;
  esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [[ -z $build_dir ]]; then
  build_dir=$repo/build/$preset
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target kvinkjetopt_testroot kv_floor >/dev/null
fi
build_dir=$(cd "$build_dir" && pwd)
# The commands are split at blanks, by hyperfine and by the loop timer alike.
[[ $build_dir != *[[:space:]]* ]] || { echo "a build folder without blanks, please: $build_dir" >&2; exit 1; }
binary=$build_dir/src/tool/kvinkjetopt_testroot
floor=$build_dir/bench/kv_floor
[[ -x $binary ]] || { echo "no test-root tool at $binary" >&2; exit 1; }
[[ -x $floor ]] || { echo "no floor program at $floor (built with the benchmarks)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
if $count_instructions && ! command -v valgrind >/dev/null; then
  echo "--instructions needs valgrind (apt-get install valgrind)" >&2
  exit 1
fi

root=$build_dir/testroot
work=$build_dir/compare
model=kx100
inf=$root/opt/kestova/Printers/$model/inf
rc=$inf/kv${model}rc
marker=$root/var/tmp/lprng_${model}_rcname
rm -rf "$work"
mkdir -p "$inf" "$root/var/tmp" "$root/etc" "$work/bin"
cp sample/$model/kv${model}func sample/$model/kv${model}rc "$inf/"
# The test variant records its rewrites in the system log only when asked,
# as the shipped tool always does; so does the floor. Where a log daemon
# listens, every timed run leaves a line there.
: >"$root/etc/kvinkjetopt-records-on"

# The model is taken from the invocation name, so the tool is started through
# a link under its installed name, found on PATH: argv[0] is then exactly
# "kvinkjetopt_<model>", as an admin starts it.
export PATH="$work/bin:$PATH"
ln -s "$binary" "$work/bin/kvinkjetopt_$model"
tool_cmd="kvinkjetopt_$model -md Glossy -brit 10 -pt Letter"
floor_cmd="$floor $inf/kv${model}func $inf kv${model}rc $root/var/tmp lprng_${model}_rcname"
sed_cmd="sed -i s/^Brightness=.*/Brightness=10/ $rc"
true_cmd=/bin/true

# One checked run of each first: the timed runs must be real, successful
# runs, and the floor must leave what the tool wrote as it was.
$tool_cmd
if ! { grep -qx 'Media=Glossy' "$rc" && grep -qx 'PaperType=Letter' "$rc"; }; then
  echo "the tool did not rewrite $rc" >&2
  exit 1
fi
[[ ! -e $rc.old ]] || { echo "backup $rc.old left behind" >&2; exit 1; }
cp "$rc" "$work/rc.tool"
$floor_cmd
cmp -s "$rc" "$work/rc.tool" || { echo "the floor changed $rc" >&2; exit 1; }
[[ ! -e $rc.old && $(cat "$marker") == "$rc" ]] ||
  { echo "the floor left a backup or a wrong marker" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory in kB of one command: the median over a few runs.
peak_rss_kb() {
  local i
  for i in 1 2 3 4 5 6 7 8 9; do
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/rss"
  done | median
}

# Peak resident memory in kB: N runs of each named command, taken in turn,
# one value a line in $work/rss.<name>.
peak_rss_runs() {
  local names=() cmds=() k i
  while [[ $# -gt 0 ]]; do names+=("$1"); cmds+=("$2"); shift 2; done
  for i in "${!names[@]}"; do : >"$work/rss.${names[$i]}"; done
  for ((k = 0; k < runs; k++)); do
    for i in "${!names[@]}"; do
      # shellcheck disable=SC2086  # the command is split at blanks on purpose
      /usr/bin/time -f %M -o "$work/rss" ${cmds[$i]} >/dev/null 2>&1 || true
      tail -n 1 "$work/rss" >>"$work/rss.${names[$i]}"
    done
  done
}

# Prints "median_wall_s cpu_s" (CPU = user + system) for each named command,
# one line per command in the order given. The runs are made in rounds that
# take the commands in turn, so that a change in the load of the machine
# falls on all of them alike, each round starting with the next command (a
# sync's wait depends on what was written just before). The wall time is the
# median of the rounds' medians, the CPU time the median of the rounds'
# means (per run).
time_commands() {
  local names=() cmds=() r i k per_round=$(( (runs + rounds - 1) / rounds ))
  while [[ $# -gt 0 ]]; do names+=("$1"); cmds+=("$2"); shift 2; done
  : >"$work/rounds"
  for ((r = 0; r < rounds; r++)); do
    if command -v hyperfine >/dev/null; then
      local args=()
      for ((k = 0; k < ${#names[@]}; k++)); do
        i=$(( (r + k) % ${#names[@]} ))
        args+=(-n "${names[$i]}" "${cmds[$i]}")
      done
      hyperfine -N --warmup 5 --runs "$per_round" --style none \
        --export-csv "$work/times.csv" "${args[@]}" >/dev/null 2>&1
      awk -F, 'NR > 1 { printf "%s %s %s\n", $1, $4, $5 + $6 }' "$work/times.csv" >>"$work/rounds"
    else
      for i in "${!names[@]}"; do
        ${cmds[$i]} >/dev/null
        echo "${names[$i]} $(loop_time "$per_round" "${cmds[$i]}")" >>"$work/rounds"
      done
    fi
  done
  for i in "${!names[@]}"; do
    echo "$(awk -v n="${names[$i]}" '$1 == n { print $2 }' "$work/rounds" | median)" \
         "$(awk -v n="${names[$i]}" '$1 == n { print $3 }' "$work/rounds" | median)"
  done
}

# Loop timer, for want of hyperfine: prints "median_wall_s cpu_s" of N runs
# of a command. Wall time of each run from bash's microsecond clock; CPU time
# from the totals of the shell's children that `times` keeps, so the loop
# and both `times` run in one process (not the loop in a pipeline).
loop_time() {
  local n=$1 cmd=$2 k t0 t1
  local -
  set -f  # the sed expression is no file pattern
  times >"$work/times0"
  : >"$work/walls"
  for ((k = 0; k < n; k++)); do
    t0=$EPOCHREALTIME
    $cmd >/dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    echo "$t0 $t1" >>"$work/walls"
  done
  times >"$work/times1"
  echo "$(awk '{ print $2 - $1 }' "$work/walls" | median)" \
       "$(cpu_delta "$(tail -n 1 "$work/times0")" "$(tail -n 1 "$work/times1")" "$n")"
}

# Children's user + system seconds between two `times` lines, per run.
cpu_delta() {
  awk -v a="$1" -v b="$2" -v n="$3" 'function s(t,  m) { split(t, m, /[ms]/); return m[1] * 60 + m[2] }
    BEGIN { split(a, x, " "); split(b, y, " "); print (s(y[1]) + s(y[2]) - s(x[1]) - s(x[2])) / n }'
}

# The dynamic loader's own count of the relocations it made for a command:
# "symbol relative".
relocations() {
  LD_DEBUG=statistics "$@" 2>&1 >/dev/null | awk '
    /number of relocations:/ { s = $NF } /number of relative relocations:/ { r = $NF }
    END { print s, r }'
}

# Instructions of one run by phase, counted by callgrind: "total loader
# relocation main rest", where the loader is the dynamic loader without its
# relocation, and the rest is the C library's start (the static
# initialisers among it) and the exit.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out" 2>/dev/null | awk '
    function count() { v = $1; gsub(",", "", v); return v + 0 }
    function keep(name) { if (count() > c[name]) c[name] = count() }
    /PROGRAM TOTALS/ { c["total"] = count() }
    /:_dl_start( |$)/ { keep("start") }
    /:_dl_relocate_object( |$)/ { keep("reloc") }
    /:main( |$)/ { keep("main") }
    END { print c["total"], c["start"] - c["reloc"], c["reloc"], c["main"], c["total"] - c["start"] - c["main"] }'
}

if command -v hyperfine >/dev/null; then
  echo "timing with $(hyperfine --version): $runs runs each, side by side in $rounds rounds"
else
  echo "hyperfine not found (apt-get install hyperfine): loop timer, $runs runs each in $rounds rounds"
fi
echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), rc file on $(df --output=source "$inf" | tail -n 1)"
echo

mapfile -t results < <(time_commands tool "$tool_cmd" floor "$floor_cmd" sed "$sed_cmd" true "$true_cmd")
read -r tool_wall tool_cpu <<<"${results[0]}"
read -r floor_wall floor_cpu <<<"${results[1]}"
read -r sed_wall sed_cpu <<<"${results[2]}"
read -r true_wall true_cpu <<<"${results[3]}"
peak_rss_runs tool "$tool_cmd" floor "$floor_cmd" sed "$sed_cmd" true "$true_cmd"
tool_rss=$(median <"$work/rss.tool")
floor_rss=$(median <"$work/rss.floor")
sed_rss=$(median <"$work/rss.sed")
true_rss=$(median <"$work/rss.true")
pair_rss=$(paste "$work/rss.tool" "$work/rss.floor" | awk '{ print $1 / $2 }' | median)

row() { awk -v n="$1" -v w="$2" -v c="$3" -v r="$4" -v fw="$floor_wall" -v fc="$floor_cpu" -v fr="$floor_rss" \
  'BEGIN { printf "%-26s %9.3f ms %6.2fx   %7.3f ms %6.2fx   %7d kB %6.2fx\n", n, w * 1000, w / fw, c * 1000, c / fc, r, r / fr }'; }
printf "%-26s %12s %7s   %10s %7s   %10s %7s\n" command "median wall" "/floor" "CPU" "/floor" "peak RSS" "/floor"
row "kvinkjetopt (3 pairs)" "$tool_wall" "$tool_cpu" "$tool_rss"
row "floor (same system calls)" "$floor_wall" "$floor_cpu" "$floor_rss"
row "sed -i (1 substitution)" "$sed_wall" "$sed_cpu" "$sed_rss"
row "/bin/true" "$true_wall" "$true_cpu" "$true_rss"
echo
awk -v tw="$tool_wall" -v fw="$floor_wall" -v tc="$tool_cpu" -v fc="$floor_cpu" -v tr="$tool_rss" -v fr="$floor_rss" -v pr="$pair_rss" '
  function verdict(ok) { return ok ? "met" : "NOT met" }
  BEGIN {
    printf "targets: peak RSS <= 1.2x floor: %.2fx %s (median of the %s paired ratios: %.2fx);\n", tr / fr, verdict(tr <= 1.2 * fr), "'"$runs"'", pr
    printf "         wall <= 1.05x floor: %.2fx %s; CPU <= 1.05x floor: %.2fx %s\n", tw / fw, verdict(tw <= 1.05 * fw), tc / fc, verdict(tc <= 1.05 * fc)
  }'
# shellcheck disable=SC2086  # the commands are split at blanks on purpose
read -r tool_relocs tool_relative < <(relocations $tool_cmd)
# shellcheck disable=SC2086  # the same
read -r floor_relocs floor_relative < <(relocations $floor_cmd)
echo "relocations made by the dynamic loader (symbol, relative), C library's included:" \
     "tool $tool_relocs, $tool_relative; floor $floor_relocs, $floor_relative"
if $count_instructions; then
  printf "\ninstructions of one run (callgrind):\n%-26s %10s %10s %10s %10s %10s\n" \
    command total loader relocation main "start+exit"
  for name in tool floor; do
    cmd=${name}_cmd
    # shellcheck disable=SC2086  # the command is split at blanks on purpose
    read -r total loader reloc main rest < <(instructions ${!cmd})
    printf "%-26s %10d %10d %10d %10d %10d\n" "$name" "$total" "$loader" "$reloc" "$main" "$rest"
  done
fi
echo

# Reading large files: for each N a model whose function list and rc file
# both have N lines. A run reads both, writes the marker and stops at an
# unknown option (status 2), so the big rc file is never rewritten and serves
# every run. The sizes take turns in each round, as above.
echo "reading both files of N lines each (the run stops at an unknown option):"
sizes=(1000 10000 100000 500000)
for lines in "${sizes[@]}"; do
  big=kxs$lines
  big_inf=$root/opt/kestova/Printers/$big/inf
  mkdir -p "$big_inf"
  ln -s "$binary" "$work/bin/kvinkjetopt_$big"
  awk -v n="$lines" 'NR == FNR { if ($0 ~ /=/) l[k++] = $0; next }
    END { print "[SelectionItem]"; for (i = 1; i < n; i++) print l[i % k] }' \
    sample/$model/kv${model}func /dev/null >"$big_inf/kv${big}func"
  awk -v n="$lines" -v name="$big" '/=/ { l[k++] = $0 }
    END { print "[" name "]"; for (i = 1; i < n; i++) print l[i % k] }' \
    sample/$model/kv${model}rc >"$big_inf/kv${big}rc"
done
: >"$work/sweep"
for ((r = 0; r < rounds; r++)); do
  for lines in "${sizes[@]}"; do
    sweep_cmd="kvinkjetopt_kxs$lines -zz x"
    sweep_runs=$(( lines >= 500000 ? 3 : (lines >= 100000 ? 10 : 20) ))
    if command -v hyperfine >/dev/null; then
      hyperfine -N -i --warmup 1 --runs "$sweep_runs" --style none \
        --export-csv "$work/sweep.csv" "$sweep_cmd" >/dev/null 2>&1
      awk -F, -v n="$lines" 'NR == 2 { print n, $4, $5 + $6 }' "$work/sweep.csv" >>"$work/sweep"
    else
      echo "$lines $(loop_time "$sweep_runs" "$sweep_cmd")" >>"$work/sweep"
    fi
  done
done
printf "%-9s %12s %9s %10s %9s %10s\n" lines "median wall" "x prev" "CPU" "x prev" "peak RSS"
prev_wall=
prev_cpu=
for lines in "${sizes[@]}"; do
  wall=$(awk -v n="$lines" '$1 == n { print $2 }' "$work/sweep" | median)
  cpu=$(awk -v n="$lines" '$1 == n { print $3 }' "$work/sweep" | median)
  rss=$(peak_rss_kb "kvinkjetopt_kxs$lines" -zz x)
  awk -v n="$lines" -v w="$wall" -v pw="$prev_wall" -v c="$cpu" -v pc="$prev_cpu" -v r="$rss" '
    function times_prev(v, p) { return p == "" ? "" : sprintf("%.2fx", v / p) }
    BEGIN { printf "%-9d %9.3f ms %9s %7.3f ms %9s %7d kB\n", n, w * 1000, times_prev(w, pw), c * 1000, times_prev(c, pc), r }'
  prev_wall=$wall
  prev_cpu=$cpu
done
rm -rf "$root"/opt/kestova/Printers/kxs*
