#!/usr/bin/env bash
# Builds mirelight and runs it on the bundled sample log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mirelight
echo "--- build/default/mirelight -f examples/sample.log" >&2
build/default/mirelight -f examples/sample.log
