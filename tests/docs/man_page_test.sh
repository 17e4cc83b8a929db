#!/usr/bin/env bash
# Checks the man page: groff renders it without a single warning, no literal
# is hyphenated at any common width, every option of the binary is
# documented under both names, and it names the binary's version.
# Usage: man_page_test.sh MIRELIGHT_BINARY MAN_PAGE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
binary=$1 page=$2
need groff perl

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"

# A literal must read as typed, so groff may hyphenate prose but never an
# option, a message, a signal name or the program's name: each of those is
# set in bold or italic, or starts with a dash, or is SIG... or mirelight.
# The page is laid out as man does it (man-db sets the line length to
# MANWIDTH - 2 up to 80 columns: 78n is MANWIDTH=80) at widths from 48 to
# 118, with bold and italic kept as overstrikes, and every line that ends in
# a hyphen right after a letter or digit is joined to the next line's first
# word.
broken_literals() {
  LC_ALL=C.UTF-8 groff -man -Tutf8 -P-c -rLL="$1"n "$page" 2>/dev/null |
    perl -CSD -e '
      my @lines = <STDIN>;
      for my $i (0 .. $#lines - 1) {
        my ($end) = $lines[$i] =~ /(\S+)\s*$/ or next;
        my $plain = $end =~ s/.\x08//gr;
        $plain =~ /[[:alnum:]][\x{2010}-]$/ or next;
        my $styled = $end =~ /\x08[\x{2010}-]$/;
        my ($next) = $lines[$i + 1] =~ /^\s*(\S*)/;
        my $word = ($plain =~ s/\x{2010}$//r) . ($next =~ s/.\x08//gr);
        print "  $word\n" if $styled || $word =~ /^-|^SIG[A-Z]|mirelight/;
      }'
}
for width in 78 $(seq 48 5 118); do
  broken=$(broken_literals "$width")
  [ -z "$broken" ] ||
    fail "at line length ${width}n a hyphen breaks these literals:"$'\n'"$broken"
done

# Nor does a line, an example's included, run past 80 columns there.
long=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-c -P-b -P-u -rLL=78n "$page" 2>/dev/null |
  perl -CSD -ne 'print "  $_" if length($_) > 81')
[ -z "$long" ] || fail "lines wider than 80 columns at MANWIDTH=80:"$'\n'"$long"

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
