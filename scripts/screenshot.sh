#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture at the top of the README, from real
# mirelight output: the sample log, and a JSON log re-formatted with -j. The
# colours are turned into HTML by tools/ansi2html.py and the page is shot with
# headless Chromium.
# Usage: scripts/screenshot.sh [OUTPUT.png]
# MIRELIGHT=/path/to/mirelight uses that binary instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/screenshot.png}

scripts/setup-deps.sh chromium fonts-dejavu-core python3

if [ -z "${MIRELIGHT-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target mirelight >/dev/null
  MIRELIGHT=build/default/mirelight
fi
MIRELIGHT=$(realpath "$MIRELIGHT")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs one command as a user would type it, with "mirelight" found on PATH.
# Standard error, the summary, comes after the output lines, as mirelight
# writes it in a terminal.
mkdir "$scratch/bin"
ln -s "$MIRELIGHT" "$scratch/bin/mirelight"
show() {
  printf '$ %s\n' "$1"
  PATH="$scratch/bin:$PATH" bash -c "$1" 2>"$scratch/stderr" || true
  cat "$scratch/stderr"
}
{
  show "mirelight -f examples/sample.log"
  show "mirelight -j -F '\"level\":\"(warn|error)\"' -f examples/sample.jsonl"
} >"$scratch/transcript.txt"

size=$(python3 tools/ansi2html.py "$scratch/page.html" <"$scratch/transcript.txt")
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$scratch/profile" --hide-scrollbars \
  --force-device-scale-factor=1 --window-size="$size" \
  --screenshot="$scratch/shot.png" "file://$scratch/page.html" \
  >"$scratch/chromium.log" 2>&1 || {
  cat "$scratch/chromium.log" >&2
  exit 1
}
mv "$scratch/shot.png" "$output"
echo "wrote $output ($size)" >&2
