#!/usr/bin/env bash
# Runs every command of the README's Examples section on two small logs, one
# whose JSON lines have '":"' between key and value and one with '": "' (as
# Python's json.dumps writes them), and fails unless each command shows at
# least one line on both: a line on standard output, or a summary with
# "Matched: N" above 0 when the output is thrown away. A command with -j
# must show indented JSON, and one that pipes into less must write nothing
# to standard error, which would land inside the pager's screen. The input
# of each command is replaced by the log: "tail -f FILE |", "journalctl ...
# |" and "kubectl ... |" by "cat LOG |", "-f FILE" by "-f LOG"; "| less -R"
# by "| cat".
# Usage: readme_examples_test.sh MIRELIGHT_BINARY README
set -euo pipefail
source "$(dirname "$0")/lib.sh"
binary=$(realpath "$1") readme=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Lines as real services write them: plain log lines, an access log line, and
# JSON records.
cat >"$tmp/plain.log" <<'LOG'
2026-12-15T09:14:02.118Z INFO  [api] server listening on :8080
2026-12-15T09:14:07.015Z warn  [cache] hit ratio low: 0.41 (target 0.80)
2026-12-15T09:14:09.774Z ERROR [api] POST /orders 500: upstream timeout after 3000ms
203.0.113.9 - - [15/Dec/2026:09:14:10 +0000] "POST /orders HTTP/1.1" 502 157
LOG
cat >"$tmp/compact.jsonl" <<'LOG'
{"ts":"2026-12-15T09:20:01.120Z","level":"info","msg":"request served","status":200}
{"ts":"2026-12-15T09:20:03.981Z","level":"error","msg":"payment declined","user":{"id":4711}}
{"ts":"2026-12-15T09:20:04.500Z","level":"fatal","msg":"queue unreachable"}
LOG
sed 's/":/": /g; s/,"/, "/g' "$tmp/compact.jsonl" >"$tmp/spaced.jsonl"
grep -q '"level": "error", "msg": ' "$tmp/spaced.jsonl" || fail "spaced log not made"
for form in compact spaced; do
  cat "$tmp/plain.log" "$tmp/$form.jsonl" >"$tmp/$form.log"
done

# The commands of the first ```sh block under "## Examples".
examples=$(awk '/^## /{ inside = ($0 == "## Examples") }
                inside && /^```sh$/ { block = 1; next }
                block && /^```$/ { exit }
                block && !/^#/ && NF' "$readme")
[ "$(wc -l <<<"$examples")" -ge 5 ] || fail "no examples found in $readme: $examples"

while IFS= read -r example; do
  for form in compact spaced; do
    log=$tmp/$form.log
    command=$(sed -E "s#^(tail -f [^ ]+ |journalctl [^|]*|kubectl [^|]*)\\|#cat '$log' |#;
                      s#(^|\\| )mirelight #\\1'$binary' #g;
                      s#-f [^ ]+#-f '$log'#g;
                      s#\\| less -R\$#| cat#" <<<"$example")
    status=0
    # No example may wait for a terminal: standard input is empty, and a
    # command still running after 20 seconds fails.
    (cd "$tmp" && timeout 20 bash -o pipefail -c "$command") \
      </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" -eq 0 ] ||
      fail "'$example' on the $form log: exit status $status: $(cat "$tmp/err")"
    matched=$(sed -nE 's/^Processed: [0-9]+ lines \| Matched: ([0-9]+) .*/\1/p' "$tmp/err")
    [ -s "$tmp/out" ] || [ "${matched:-0}" -gt 0 ] ||
      fail "'$example' shows nothing on the $form log (run as: $command)"
    # Whatever goes to standard error lands in the middle of a pager's screen.
    if [[ "$example" == *'| less'* ]] && [ -s "$tmp/err" ]; then
      fail "'$example' writes to standard error under the pager: $(cat "$tmp/err")"
    fi
    if [[ "$example" == *'-j'* ]] && grep -q '"level' "$tmp/out" &&
      ! grep -q '^  .*"level' "$tmp/out"; then
      fail "'$example' does not re-format the $form log's JSON"
    fi
  done
done <<<"$examples"
echo "README examples OK"
