#!/usr/bin/env bash
# Soak run: gigabytes of mixed random input through `mirelight -j -F ...`
# into a slow consumer. The output must equal, byte for byte, what an
# independent model of the line rules expects (compared by SHA-256), the
# summary must give the expected counts, and the resident memory of the
# process must stay flat. Not part of CI: it takes minutes. The input and its
# model are tools/soak_input.py, the consumer tools/soak_consumer.py.
# Usage: scripts/soak.sh [MIB] [SEED]     (default 2048 MiB, a random seed)
# Environment: MIRELIGHT=path/to/binary (default: the build of the default
# preset, build/default); SOAK_KEEP=DIR keeps the expected and the actual output there
# (use a small size).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-2048}
seed=${2:-$RANDOM$RANDOM}
if [ -z "${MIRELIGHT:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target mirelight >/dev/null
  MIRELIGHT=build/default/mirelight
fi
work=$(mktemp -d /tmp/mirelight-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
keep=${SOAK_KEEP:-}
[ -z "$keep" ] || mkdir -p "$keep"
mkfifo "$work/in" "$work/out"

filter='keep|^[\[{" \t]'
echo "soak: $mib MiB, seed $seed, binary $MIRELIGHT" >&2
start=$(date +%s)
python3 tools/soak_input.py $((mib * 1024 * 1024)) "$seed" "$work/want" $keep >"$work/in" &
gen=$!
"$MIRELIGHT" -j -F "$filter" <"$work/in" >"$work/out" 2>"$work/err" &
ml=$!
python3 tools/soak_consumer.py "$work/out" $keep >"$work/got" &
consumer=$!

# Resident memory of mirelight, in KiB, once a second.
: >"$work/rss"
while kill -0 "$ml" 2>/dev/null; do
  awk '/^VmRSS:/ {print $2}' "/proc/$ml/status" 2>/dev/null >>"$work/rss" || true
  sleep 1
done
status=0
wait "$ml" || status=$?
wait "$gen" || echo "soak: the generator failed" >&2
wait "$consumer" || echo "soak: the consumer failed" >&2
elapsed=$(($(date +%s) - start))

want_hash=$(sed -n 1p "$work/want")
want_summary=$(sed -n 2p "$work/want")
bytes=$(sed -n 3p "$work/want")
got_hash=$(sed -n 1p "$work/got")
got_bytes=$(sed -n 2p "$work/got")
samples=$(wc -l <"$work/rss")
read -r first_q max_q last_q < <(awk -v n="$samples" '
  NR <= n / 4 || NR <= 2 { if ($1 > a) a = $1 }
  { if ($1 > m) m = $1 }
  NR > 3 * n / 4 { if ($1 > z) z = $1 }
  END { print a + 0, m + 0, z + 0 }' "$work/rss")

echo "soak: $bytes input bytes, $got_bytes output bytes in ${elapsed}s;" \
  "RSS max KiB: first quarter $first_q, last quarter $last_q, overall $max_q" >&2
fail=0
if [ "$status" -ne 0 ]; then
  echo "soak: mirelight exited with status $status" >&2; fail=1
fi
if [ "$got_hash" != "$want_hash" ]; then
  echo "soak: output differs from the expectation (seed $seed)" >&2; fail=1
fi
if [ "$(cat "$work/err")" != "$want_summary" ]; then
  echo "soak: summary '$(cat "$work/err")', expected '$want_summary'" >&2; fail=1
fi
# Flat memory: the last quarter of the run needs no more than the first
# quarter plus a little slack for a late long line.
if [ "$last_q" -gt $((first_q + 16384)) ]; then
  echo "soak: resident memory grew from $first_q to $last_q KiB" >&2; fail=1
fi
[ "$fail" -eq 0 ] && echo "soak: passed" >&2
exit $fail
