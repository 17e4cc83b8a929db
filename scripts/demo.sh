#!/usr/bin/env bash
# Builds mirelight and runs it on the bundled sample log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELIGHT_TESTS=OFF >/dev/null
cmake --build build --target mirelight
echo "--- build/mirelight -f examples/sample.log" >&2
build/mirelight -f examples/sample.log
