#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs each for SECONDS.
# Usage: scripts/fuzz.sh [--long] [SECONDS] [SURFACE...]
#        (default 30 s, every target)
# Environment: FUZZ_PARALLEL=N runs N targets at once (default 1).
#
# Each target starts from its committed corpus in fuzz/corpus/<surface>/ and
# keeps what it finds in build/fuzz/corpus/<surface>/; a finding is written
# to build/fuzz/artifacts/<surface>/ and makes the script fail. Extra
# libFuzzer flags for a target go in fuzz/<surface>.options, its dictionary
# in fuzz/<surface>.dict. The targets that reach the fast paths (json,
# keys_levels, pattern, search) run each input under every implementation
# that the machine runs; scanner, scanner_memory and options reach none.
#
# --long is the deep run: after a clean run, libFuzzer's -merge=1 adds to
# fuzz/corpus/<surface>/ the fewest of the inputs the run found that bring
# every feature the committed corpus lacks, ready to commit; the short run in
# CI then starts from them. The hand-written seeds stay as they are. A deep
# run is at least 1800 seconds a target.
set -euo pipefail
cd "$(dirname "$0")/.."
long=no
if [ "${1-}" = --long ]; then
  long=yes
  shift
fi
seconds=${1:-30}
shift || true
build=build/fuzz
parallel=${FUZZ_PARALLEL:-1}

cmake --preset fuzz >/dev/null
if [ $# -gt 0 ]; then
  surfaces=("$@")
else
  surfaces=()
  for f in fuzz/*_fuzz.cc; do
    s=$(basename "$f" _fuzz.cc)
    surfaces+=("$s")
  done
fi
targets=()
for s in "${surfaces[@]}"; do targets+=("${s}_fuzz"); done
cmake --build "$build" --target "${targets[@]}"

run_one() {
  local s=$1
  local corpus=$build/corpus/$s artifacts=$build/artifacts/$s/ log=$build/logs/$s.log
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  local flags=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
               -artifact_prefix="$artifacts")
  [ -f "fuzz/$s.dict" ] && flags+=(-dict="fuzz/$s.dict")
  if [ -f "fuzz/$s.options" ]; then
    # shellcheck disable=SC2207
    flags+=($(grep -v '^#' "fuzz/$s.options"))
  fi
  local status=0
  "$build/fuzz/${s}_fuzz" "${flags[@]}" "$corpus" "fuzz/corpus/$s" \
    >"$log" 2>&1 || status=$?
  local done execs
  done=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  execs=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  if [ "$status" -ne 0 ]; then
    echo "$s: FAILED (status $status), see $log" >&2
    grep -E '^(==[0-9]+==|SUMMARY|.*_fuzz: )' "$log" | head -5 >&2 || true
    return 1
  fi
  echo "$s: ${seconds}s, ${execs:-?} execs/s, ${done:-no final stats}"
  if [ "$long" = yes ]; then
    merge_corpus "$s"
  fi
}

# Adds to fuzz/corpus/<surface> the fewest inputs of the run that bring the
# features it lacks.
merge_corpus() {
  local s=$1 before after
  before=$(find "fuzz/corpus/$s" -type f | wc -l)
  "$build/fuzz/${s}_fuzz" -merge=1 "fuzz/corpus/$s" "$build/corpus/$s" \
    >"$build/logs/$s.merge.log" 2>&1
  after=$(find "fuzz/corpus/$s" -type f | wc -l)
  echo "$s: corpus $before -> $after files ($(grep -oE '[0-9]+ new features' "$build/logs/$s.merge.log" | tail -1))"
}

failed=0
pids=()
for s in "${surfaces[@]}"; do
  if [ "$parallel" -le 1 ]; then
    run_one "$s" || failed=1
  else
    run_one "$s" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
