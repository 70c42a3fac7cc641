#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang) and runs each one for the
# given number of seconds on a working copy of its seed corpus in the build
# tree, so the repository is never modified. Fails when any target crashes,
# leaks, times out or breaks an invariant; the input that did it is kept in
# build/fuzz/fuzz-work/<target>/artifacts/.
#
#   fuzz/run.sh [--parallel] SECONDS [TARGET...]
#
# --parallel runs the targets at the same time instead of one after another.
# Inputs found by earlier runs stay in the working corpus and are replayed.
set -euo pipefail

usage() { echo "usage: $0 [--parallel] SECONDS [TARGET...]" >&2; exit 2; }

parallel=0
if [[ ${1:-} == --parallel ]]; then parallel=1; shift; fi
[[ $# -ge 1 && $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || usage
seconds=$1; shift

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
configure_log=$(mktemp)
cmake --preset fuzz >"$configure_log" 2>&1 || { cat "$configure_log"; rm -f "$configure_log"; exit 1; }
rm -f "$configure_log"
cmake --build --preset fuzz

bin=$root/build/fuzz/fuzz
work=$root/build/fuzz/fuzz-work
if [[ $# -gt 0 ]]; then targets=("$@"); else mapfile -t targets <"$bin/targets.txt"; fi

run_one() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "$root/fuzz/corpus/$t/"* "$dir/corpus/"
  # stdout/stderr of the target are closed (the readers report every
  # malformed file there); sanitizer and libFuzzer reports still reach the log.
  "$bin/$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" >"$dir/log" 2>&1
}

summary() {
  local t=$1 log=$work/$1/log done_line execs
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-22s executions: %-10s cov: %-5s ft: %-6s corpus: %s\n' "$t" "${execs:-?}" \
    "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")" \
    "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")" \
    "$(find "$work/$t/corpus" -type f | wc -l) files"
}

failed=()
if [[ $parallel == 1 ]]; then
  declare -A pids
  for t in "${targets[@]}"; do run_one "$t" & pids[$t]=$!; done
  for t in "${targets[@]}"; do wait "${pids[$t]}" || failed+=("$t"); done
else
  for t in "${targets[@]}"; do run_one "$t" || failed+=("$t"); done
fi

for t in "${targets[@]}"; do summary "$t"; done
for t in "${failed[@]}"; do
  echo "=== $t FAILED; last lines of $work/$t/log:" >&2
  tail -n 60 "$work/$t/log" >&2
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s without a finding"
