#!/usr/bin/env bash
# Holds every copy of the level words outside the sources to the one list
# the program is built from (kLevels in src/text/levels.h, its colours in
# src/text/color.h):
# - the binary colours each word, in capitals and small letters, with the
#   list's colour, and nothing else of a line;
# - the man page names each word beside the name of its colour, and no
#   other word in that table;
# - the README's opening paragraph and the fuzz dictionary name each word.
# Usage: level_words_test.sh MIRELIGHT_BINARY SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
binary=$1 root=$2
need groff perl

# "WORD CODE" a line, CODE as the colour's name in color.h (kRed, ...).
list=$(perl -0ne 'm/inline constexpr Level kLevels\[\] = \{(.*?)\n\};/s or exit 1;
                  my $body = $1;
                  print uc($1), " $2\n" while $body =~ /\{"([a-z]+)", (k\w+)\}/g' \
         "$root/src/text/levels.h") || fail "no kLevels list in src/text/levels.h"
[ -n "$list" ] || fail "the kLevels list is empty"
code_of() {
  perl -ne "print \$1 if /constexpr std::string_view $1 = \"\\\\x1b(\\[[0-9;]*m)\";/" \
    "$root/src/text/color.h"
}
declare -A colour_names=([kRed]=red [kYellow]=yellow [kBlue]=blue
                         [kGreen]=green [kCyan]=cyan
                         [kBrightBlack]="bright black")

page=$(groff -man -Tutf8 -P-c -P-b -P-u "$root/docs/mirelight.1" 2>/dev/null)
# The table of words, "WORD, WORD:colour" a line: the lines "WORD, WORD
# colour" between the rule of WARNING and the one of the reset code.
table=$(sed -n '/WARNING is one word/,/Each word keeps/p' <<<"$page" |
          sed -nE 's/^ +([A-Z]+(, [A-Z]+)*) {2,}([a-z].*)$/\1:\3/p')
# The README's paragraph that begins "A fast, exact".
readme_paragraph=$(awk '/^A fast, exact/ { inside = 1 } inside && /^$/ { exit }
                        inside { printf "%s ", $0 }' "$root/README.md")
[ -n "$readme_paragraph" ] || fail "README: no paragraph begins 'A fast, exact'"

words=0
while read -r word colour; do
  code=$(code_of "$colour")
  [ -n "$code" ] || fail "$colour: no colour code in src/text/color.h"
  small=${word,,}
  for spelling in "$word" "$small"; do
    got=$(printf 'at %s: x_%s %s\n' "$spelling" "$spelling" "$spelling" | "$binary" -q)
    want=$(printf 'at \e%s%s\e[0m: x_%s \e%s%s\e[0m' "$code" "$spelling" \
             "$spelling" "$code" "$spelling")
    [ "$got" = "$want" ] ||
      fail "$spelling: the binary writes $(printf %q "$got"), the list says $(printf %q "$want")"
  done
  name=${colour_names[$colour]:-}
  [ -n "$name" ] || fail "$colour: add its name to colour_names in $0"
  listed_as=$(awk -F: -v word="$word" '{ n = split($1, w, ", ");
                for (i = 1; i <= n; i++) if (w[i] == word) print $2 }' <<<"$table")
  [[ "$listed_as" == "$name"* ]] ||
    fail "man page: $word is listed as '$listed_as', the list says $name"
  grep -qw -- "$word" <<<"$readme_paragraph" ||
    fail "README: the first paragraph does not name $word"
  grep -qx "\"$word\"" "$root/fuzz/keys_levels.dict" ||
    fail "fuzz/keys_levels.dict: no \"$word\""
  words=$((words + 1))
done <<<"$list"

listed=$(cut -d: -f1 <<<"$table" | tr -s ', ' '\n\n' | LC_ALL=C sort)
[ "$listed" = "$(cut -d' ' -f1 <<<"$list" | LC_ALL=C sort)" ] ||
  fail "man page: the table lists $(tr '\n' ' ' <<<"$listed"), the list $(cut -d' ' -f1 <<<"$list" | tr '\n' ' ')"
echo "ok: $words level words agree with the binary, the man page, the README and the fuzz dictionary"
