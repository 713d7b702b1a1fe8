#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a set time and prints its
# executions and the crash inputs it found. New crash inputs are written to
# fuzz/crashes/TARGET, where ctest replays them from then on; the corpus
# grows in BUILD/corpus/TARGET, seeded from fuzz/corpus/TARGET.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# FUZZ_RUNS, when set, ends a target after that many executions if that
# comes first.
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(lookup cp936 dms import match coordinates index table)
source_dir=$(cd "$(dirname "$0")" && pwd)

summary=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  crashes=$source_dir/crashes/$target
  log=$build/fuzz-$target.log
  mkdir -p "$corpus" "$crashes"
  before=$(find "$crashes" -type f | wc -l)
  echo "fuzzing $target for $seconds s (log: $log)"
  "$build/bin/fuzz_$target" "$corpus" "$source_dir/corpus/$target" \
    -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -timeout=10 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"$log" 2>&1
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  took=$(awk '/stat::slowest_unit_time_sec/ { next } /Done [0-9]+ runs in/ { print $5 }' "$log")
  found=$(( $(find "$crashes" -type f | wc -l) - before ))
  summary+=("$(printf '%-8s %12s executions in %5s s, %d new crash inputs' \
    "$target" "${runs:-?}" "${took:-$seconds}" "$found")")
done
printf '%s\n' "${summary[@]}"
