#!/usr/bin/env bash
# Runs each fuzz target for a while, one after another (they would only
# fight over the cores side by side), and prints executions per second,
# total executions, coverage (libFuzzer's cov = edges, ft = features) and
# any finding.
#
#   bench/fuzz.sh [seconds per target, default 600] [targets...]
# The targets come from a clang build with fuzzing on:
#   CC=clang-14 CXX=clang++-14 cmake -S . -B /tmp/build-fuzz -G Ninja -DKELVORA_FUZZ=ON
#   ninja -C /tmp/build-fuzz kelvora_fuzz_settings kelvora_fuzz_position kelvora_fuzz_commands
# KELVORA_FUZZ_BUILD names that build folder (default /tmp/build-fuzz). The
# corpus each run grows is kept in the build folder, so later runs go on
# from it; the seeds in tests/fuzz/corpus are only read.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KELVORA_FUZZ_BUILD:-/tmp/build-fuzz}
seconds=${1:-600}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(settings position commands)

printf '%-10s %8s %12s %10s %8s %8s %s\n' target seconds executions exec/s cov ft findings
status=0
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/kelvora_fuzz_$target
  if [[ ! -x $program ]]; then
    echo "$program is missing; build it first (see the top of this script)" >&2
    exit 2
  fi
  work=$build/tests/fuzz/bench-$target
  mkdir -p "$work/corpus" "$work/artifacts"
  dict=()
  [[ -f $top/tests/fuzz/$target.dict ]] && dict=(-dict="$top/tests/fuzz/$target.dict")
  log=$work/last-run.log
  "$program" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$work/artifacts/" "$work/corpus" "$top/tests/fuzz/corpus/$target" \
    >"$log" 2>&1
  code=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  findings=$(find "$work/artifacts" -type f | wc -l)
  printf '%-10s %8s %12s %10s %8s %8s %s\n' "$target" "$seconds" "${executions:-?}" "${rate:-?}" \
    "${cov:-?}" "${ft:-?}" "$findings"
  if [[ $code -ne 0 || $findings -ne 0 ]]; then
    status=1
    echo "  finding(s) in $work/artifacts; log: $log" >&2
  fi
done
exit $status
