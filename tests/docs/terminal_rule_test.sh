#!/usr/bin/env bash
# Holds what the README and the man page say of log text on a terminal to
# what the binary does:
# - every "$ printf ... | mirelight ..." command of the README's console
#   blocks shows the lines written under it, colour codes removed;
# - each control character that the man page's SECURITY section names "as
#   ^X" is shown as ^X, alone and amid text, and tab is kept;
# - each reset that the section lists closes a colour, so no reset is added
#   after it, while a colour it leaves open gets one.
# Usage: terminal_rule_test.sh MIRELIGHT_BINARY README MAN_PAGE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
binary=$1 readme=$2 page=$3
need groff

uncolour() { sed 's/\x1b\[[0-9;:]*m//g'; }

# The README: a command's expected output runs to the next "$ " line or the
# end of its block.
examples=0
while IFS= read -r -d $'\036' block; do
  command=${block%%$'\n'*}
  want=${block#*$'\n'}
  got=$(bash -c "${command/mirelight/\"\$0\"}" "$binary" | uncolour) ||
    fail "README: '$command' failed"
  [ "$got" = "$want" ] ||
    fail "README: '$command' shows:"$'\n'"$got"$'\n'"the README says:"$'\n'"$want"
  examples=$((examples + 1))
done < <(awk '/^```console$/ { inside = 1; next }
              inside && /^```$/ { if (cmd != "") printf "%s\036", cmd; inside = 0; cmd = ""; next }
              inside && /^\$ printf / { if (cmd != "") printf "%s\036", cmd; cmd = substr($0, 3); next }
              inside && cmd != "" { cmd = cmd "\n" $0 }' "$readme")
[ "$examples" -ge 2 ] || fail "README: no printf examples in its console blocks"

# The man page, as text.
security=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null |
  awk '/^SECURITY/ { inside = 1; next } inside && /^[A-Z]/ { exit } inside' |
  tr -s ' \n' '  ')
[ -n "$security" ] || fail "no SECURITY section in $page"

declare -A byte=([carriage return]=$'\r' [backspace]=$'\b' [BEL]=$'\a'
                 [DEL]=$'\x7f' [form feed]=$'\f' [vertical tab]=$'\v')
named=0
while IFS=$'\t' read -r name caret; do
  if [ "$name" = NUL ]; then
    got=$(printf 'a\0b\n' | "$binary" -q)
    want="a${caret}b"
  else
    [ -n "${byte[$name]+set}" ] || fail "the man page names '$name', which this test does not know"
    # Amid a line and first in one (a CR last would be taken as the line
    # end's).
    got=$(printf 'a%sb\n%sz\n' "${byte[$name]}" "${byte[$name]}" | "$binary" -q)
    want="a${caret}b"$'\n'"${caret}z"
  fi
  [ "$got" = "$want" ] || fail "man page: $name should show as $caret, shows as: $got"
  named=$((named + 1))
done < <(grep -oE '(carriage return|backspace|BEL|NUL|DEL|form feed|vertical tab)( is shown)? as \^.' \
           <<<"$security" | sed -E 's/( is shown)? as /\t/')
[ "$named" -ge 5 ] || fail "the man page's SECURITY section names $named control characters"
[ "$(printf 'a\tb\n' | "$binary" -q)" = $'a\tb' ] || fail "a tab is not kept"

resets=0
for reset in $(grep -oE 'ESC\[[0-9;]*m' <<<"${security#*only zeros}" | sort -u); do
  code=${reset#ESC}
  got=$(printf '\e[41mx\e%s\n' "$code" | "$binary" -q | od -An -c | tr -s ' ')
  want=$(printf '\e[41mx\e%s\n' "$code" | od -An -c | tr -s ' ')
  [ "$got" = "$want" ] || fail "man page: $reset is said to be a reset, but one is added: $got"
  resets=$((resets + 1))
done
[ "$resets" -ge 4 ] || fail "the man page lists $resets resets"
[ "$(printf '\e[41mx\n' | "$binary" -q)" = $'\e[41mx\e[0m' ] ||
  fail "a colour left open is not closed"
echo "terminal rule as documented: $examples README examples, $named control characters, $resets resets"
