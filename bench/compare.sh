#!/usr/bin/env bash
# Whole-process cost of one run of the tool, side by side with `sed -i`
# making one substitution in the same rc file and with /bin/true, the floor
# of starting a process at all.
#
# The tool runs as its test-root build (same code, every fixed path inside
# the build tree, so no root is needed), under its installed name
# kvinkjetopt_kx100: it reads the function list and the rc file of the
# sample model, applies three pairs, and rewrites the rc file with a backup,
# synced to disk. Then a sweep over rc and function-list files of 10^3 to
# 10^6 lines shows how reading scales and that memory stays flat.
#
#   bench/compare.sh [--runs N] [--rounds R] [--build-dir DIR] [PRESET]
#
# N runs of each command (default 300) are made in R rounds (default 10).
# PRESET (default "bench", which needs Google Benchmark) is configured and
# built first; --build-dir uses an existing build tree instead (e.g.
# build/default). Timing uses hyperfine (Debian: apt-get install
# hyperfine) when it is installed, and otherwise a simple loop timer; peak
# memory comes from /usr/bin/time (Debian: apt-get install time).
set -euo pipefail

runs=300
rounds=10
preset=bench
build_dir=
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) preset=$1; shift ;;
  esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [[ -z $build_dir ]]; then
  build_dir=$repo/build/$preset
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target kvinkjetopt_testroot >/dev/null
fi
build_dir=$(cd "$build_dir" && pwd)
# The commands are split at blanks, by hyperfine and by the loop timer alike.
[[ $build_dir != *[[:space:]]* ]] || { echo "a build folder without blanks, please: $build_dir" >&2; exit 1; }
binary=$build_dir/src/tool/kvinkjetopt_testroot
[[ -x $binary ]] || { echo "no test-root tool at $binary" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

root=$build_dir/testroot
work=$build_dir/compare
model=kx100
inf=$root/opt/kestova/Printers/$model/inf
rc=$inf/kv${model}rc
rm -rf "$work"
mkdir -p "$inf" "$root/var/tmp" "$work/bin"
cp sample/$model/kv${model}func sample/$model/kv${model}rc "$inf/"

# The model is taken from the invocation name, so the tool is started through
# a link under its installed name, found on PATH: argv[0] is then exactly
# "kvinkjetopt_<model>", with no directory part to shift the model.
export PATH="$work/bin:$PATH"
ln -s "$binary" "$work/bin/kvinkjetopt_$model"
tool_cmd="kvinkjetopt_$model -md Glossy -brit 10 -pt Letter"
sed_cmd="sed -i s/^Brightness=.*/Brightness=10/ $rc"
true_cmd=/bin/true

# One checked run first: the timed runs must be real, successful runs.
$tool_cmd
grep -qx 'Media=Glossy' "$rc" && grep -qx 'PaperType=Letter' "$rc" ||
  { echo "the tool did not rewrite $rc" >&2; exit 1; }
[[ ! -e $rc.old ]] || { echo "backup $rc.old left behind" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory in kB of one command: the median over a few runs.
peak_rss_kb() {
  local i
  for i in 1 2 3 4 5 6 7 8 9; do
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/rss"
  done | median
}

# Prints "median_wall_s cpu_s" (CPU = user + system, mean per run) for each
# named command, one line per command in the order given. The runs are made
# in rounds that take the commands in turn, so that a change in the load of
# the machine falls on all of them alike; the wall time is the median of
# the rounds' medians.
time_commands() {
  local names=() cmds=() r i per_round=$(( (runs + rounds - 1) / rounds ))
  while [[ $# -gt 0 ]]; do names+=("$1"); cmds+=("$2"); shift 2; done
  : >"$work/rounds"
  for ((r = 0; r < rounds; r++)); do
    if command -v hyperfine >/dev/null; then
      local args=()
      for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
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
         "$(awk -v n="${names[$i]}" '$1 == n { s += $3; k++ } END { print s / k }' "$work/rounds")"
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

if command -v hyperfine >/dev/null; then
  echo "timing with $(hyperfine --version): $runs runs each, side by side in $rounds rounds"
else
  echo "hyperfine not found (apt-get install hyperfine): loop timer, $runs runs each in $rounds rounds"
fi
echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), rc file on $(df --output=source "$inf" | tail -n 1)"
echo

mapfile -t results < <(time_commands tool "$tool_cmd" sed "$sed_cmd" true "$true_cmd")
read -r tool_wall tool_cpu <<<"${results[0]}"
read -r sed_wall sed_cpu <<<"${results[1]}"
read -r true_wall true_cpu <<<"${results[2]}"
tool_rss=$(peak_rss_kb $tool_cmd)
sed_rss=$(peak_rss_kb $sed_cmd)
true_rss=$(peak_rss_kb $true_cmd)

row() { awk -v n="$1" -v w="$2" -v c="$3" -v r="$4" -v sw="$sed_wall" -v sc="$sed_cpu" -v sr="$sed_rss" \
  'BEGIN { printf "%-26s %9.3f ms %6.2fx   %7.3f ms %6.2fx   %7d kB %6.2fx\n", n, w * 1000, w / sw, c * 1000, c / sc, r, r / sr }'; }
printf "%-26s %12s %7s   %10s %7s   %10s %7s\n" command "median wall" "/sed" "CPU" "/sed" "peak RSS" "/sed"
row "kvinkjetopt (3 pairs)" "$tool_wall" "$tool_cpu" "$tool_rss"
row "sed -i (1 substitution)" "$sed_wall" "$sed_cpu" "$sed_rss"
row "/bin/true" "$true_wall" "$true_cpu" "$true_rss"
echo
awk -v tw="$tool_wall" -v sw="$sed_wall" -v tc="$tool_cpu" -v sc="$sed_cpu" -v tr="$tool_rss" -v sr="$sed_rss" '
  function verdict(ok) { return ok ? "met" : "NOT met" }
  BEGIN {
    printf "targets: wall <= 1.5x sed: %.2fx %s; CPU <= sed: %.2fx %s; peak RSS <= 1.2x sed: %.2fx %s\n",
      tw / sw, verdict(tw <= 1.5 * sw), tc / sc, verdict(tc <= sc), tr / sr, verdict(tr <= 1.2 * sr)
  }'
echo

# Reading large files: for each N a model whose function list and rc file
# both have N lines. A run reads both, writes the marker and stops at an
# unknown option (status 2), so the big rc file is never rewritten and serves
# every run. The sizes take turns in each round, as above.
echo "reading both files of N lines each (the run stops at an unknown option):"
sizes=(1000 10000 100000 1000000)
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
    sweep_runs=$(( lines >= 1000000 ? 3 : (lines >= 100000 ? 10 : 20) ))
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
  rss=$(peak_rss_kb kvinkjetopt_kxs$lines -zz x)
  awk -v n="$lines" -v w="$wall" -v pw="$prev_wall" -v c="$cpu" -v pc="$prev_cpu" -v r="$rss" '
    function times_prev(v, p) { return p == "" ? "" : sprintf("%.2fx", v / p) }
    BEGIN { printf "%-9d %9.3f ms %9s %7.3f ms %9s %7d kB\n", n, w * 1000, times_prev(w, pw), c * 1000, times_prev(c, pc), r }'
  prev_wall=$wall
  prev_cpu=$cpu
done
rm -rf "$root"/opt/kestova/Printers/kxs*
