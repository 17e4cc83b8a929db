#!/usr/bin/env bash
# Builds mirelight and runs it on the bundled sample log. The build is
# quiet: its log goes to build/default/demo-build.log, which is shown only
# when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
log=build/default/demo-build.log
mkdir -p build/default
echo "--- building mirelight (log in $log)" >&2
if ! { cmake --preset default && cmake --build --preset default --target mirelight; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "error: the build failed; its log is above and in $log" >&2
  exit 1
fi
echo "--- build/default/mirelight -f examples/sample.log" >&2
build/default/mirelight -f examples/sample.log
