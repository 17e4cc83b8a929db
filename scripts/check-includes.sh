#!/usr/bin/env bash
# Fails when a C++ source under src/, tests/, bench/ or fuzz/ names a header
# by a path that climbs folders ("../main/run.h", "json/../main/run.h").
# Each layer reaches the headers of the layers it uses through include roots
# that hold only those folders, so the build refuses an include of a layer
# above; but a quoted include is looked up first in the including file's
# own folder, and a climbing path from there reaches every folder. Headers
# are named from their layer's root instead: "main/run.h".
# Usage: scripts/check-includes.sh [ROOT]    (default: this checkout)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
dirs=()
for d in src tests bench fuzz; do
  [ -d "$d" ] && dirs+=("$d")
done
if [ ${#dirs[@]} -eq 0 ]; then
  echo "check-includes: no src, tests, bench or fuzz folder in $root" >&2
  exit 2
fi
found=$(grep -rnE --include='*.cc' --include='*.h' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?\.\./' \
  "${dirs[@]}" || true)
if [ -n "$found" ]; then
  printf '%s\n' "$found" >&2
  echo "check-includes: an include climbs folders; name the header from" \
    "its layer's root, as \"main/run.h\"" >&2
  exit 1
fi
echo "check-includes: no include climbs folders" >&2
