#!/usr/bin/env bash
# Builds mirelight and its tests under the sanitizers and runs the tests.
# Usage: scripts/sanitizers.sh [asan|tsan]...   (default: both)
#
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite.
#   tsan  ThreadSanitizer: the binary the end-to-end tests run (reader
#         thread, counters, interrupt path) and the unit tests with threads.
#
# Every binary is built with the sanitizer, the mirelight that the
# end-to-end tests start included, and any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(asan tsan)

export ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# After an interrupt the process ends by _exit without joining the reader
# thread, which may sit in a read; that is the design, not a leak.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0

build() {  # build PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

for job in "${jobs[@]}"; do
  case $job in
    asan)
      build asan
      ctest --preset asan
      ;;
    tsan)
      build tsan
      # Every test in cli_test runs the binary, so all of them exercise the
      # reader thread; of the unit tests, the line scanner's use threads.
      suites=$(build/tsan/cli_test --gtest_list_tests | grep -E '^[^ ].*\.$' |
        sed -e 's/\.$//' -e 's|.*/||' | sort -u | paste -sd '|')
      ctest --preset tsan -R "(^|/)(${suites}|LineScannerTest)\\."
      ;;
    *)
      echo "unknown job: $job (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
