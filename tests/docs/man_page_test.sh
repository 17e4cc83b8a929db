#!/usr/bin/env bash
# Checks the man page: groff renders it without a single warning, every
# option of the binary is documented under both names, and it names the
# binary's version.
# Usage: man_page_test.sh MIRELIGHT_BINARY MAN_PAGE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
binary=$1 page=$2
need groff

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"

text=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null)
options=$(listed_options "$binary")
[ "$(wc -l <<<"$options")" -eq 16 ] || fail "unexpected options: $options"
for short in $(grep -E '^-[A-Za-z]$' <<<"$options"); do
  long=$(sed -nE "s/^       ${short}, (--[a-z-]+).*/\1/p" <<<"$text")
  [ -n "$long" ] || fail "no entry '$short, --...' in the man page"
  grep -qx -- "$long" <<<"$options" ||
    fail "the man page pairs $short with $long, which the binary lacks"
done

version=$("$binary" -V | sed -nE '1s/.* mirelight v([^ ]+) .*/\1/p')
grep -q "^\.TH MIRELIGHT 1 .* \"mirelight $version\"" "$page" ||
  fail "the man page does not name version $version"
echo "man page OK"
