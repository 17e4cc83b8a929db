#!/usr/bin/env bash
# Builds mirelight with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh groff-base bash-completion zsh fish
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j2
