#!/usr/bin/env bash
# Runs the mirelight completion of one shell on a table of command lines and
# compares the offered words, sorted, with the expected ones.
# Usage: completion_test.sh bash|zsh|fish MIRELIGHT_BINARY COMPLETION_FILE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
shell=$1 binary=$(realpath "$2") completion=$(realpath "$3")
need "$shell"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/cwd"
cd "$scratch/cwd"
touch app.log access.log
mkdir logs

# Each complete_SHELL prints, for every command line given as an argument,
# the words that the shell offers, one a line, and then a line "<done>".
complete_bash() {
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    for line; do
      read -ra COMP_WORDS <<<"${line//=/ = }"  # "=" is a word break in bash
      [[ $line == *" " ]] && COMP_WORDS+=("")
      COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _mirelight
      printf "%s\n" "${COMPREPLY[@]}" "<done>"
    done' _ "$completion" "$@"
}

# zsh completes only inside its line editor, so an interactive zsh on a
# pseudo-terminal gets each line and a TAB; compadd is wrapped to log the
# matches, and the TAB key's widget logs "<done>" when completion is over.
complete_zsh() {
  local log=$scratch/zsh.log
  : >"$log"
  zsh -f -c '
    zmodload zsh/zpty
    completion=$1 log=$2
    shift 2
    zpty z zsh -f -i
    zpty -w z "PS1=; fpath=(${completion:h} \$fpath); autoload -U compinit; compinit -u -D"
    zpty -w z "compadd() { if ! (( \${@[(I)-[OAD]]} )); then local -a m;
      builtin compadd -O m \"\$@\"; print -rl -- \$m >>$log; fi; builtin compadd \"\$@\" }"
    zpty -w z "_logged_complete() { _main_complete; print -r -- \"<done>\" >>$log }"
    # zsh drops typed-ahead input while it starts, so the lines go in once
    # the set-up has run.
    zpty -w z "zle -C logged-complete complete-word _logged_complete
      bindkey \"^I\" logged-complete; print -r -- \"<ready>\" >>$log"
    repeat 250; do
      grep -q "<ready>" $log && break
      sleep 0.02
    done
    integer n=0
    for line; do
      (( n++ ))
      zpty -w -n z "$line"$'"'"'\t\x15'"'"'  # TAB, then ^U clears the line
      repeat 250; do
        (( $(grep -c "<done>" $log) >= n )) && break
        sleep 0.02
      done
    done
    zpty -d z' _ "$completion" "$log" "$@"
  grep -v "<ready>" "$log"
}

complete_fish() {
  fish --no-config -c '
    source $argv[1]
    for line in $argv[2..]
      complete -C $line
      echo "<done>"
    end' "$completion" "$@"
}

if [ "$shell" = bash ] && [ ! -f /usr/share/bash-completion/bash_completion ]; then
  fail "bash-completion is not installed (scripts/setup-deps.sh bash-completion)"
fi
[ "$shell" != zsh ] || [[ $completion == */_mirelight ]] ||
  fail "a zsh completion file must be named _mirelight"

all_options=$(listed_options "$binary" | tr '\n' ' ')
[ "$(wc -w <<<"$all_options")" -eq 16 ] || fail "unexpected options: $all_options"
cases=$(cat <<'EOF_CASES'
mirelight -|ALL
mirelight --fi|--file --filter
mirelight --no|--no-follow
mirelight -q --ver|--version
mirelight -f |access.log app.log logs
mirelight --file a|access.log app.log
mirelight --file=a|access.log app.log
mirelight -F |
mirelight -F --j|
mirelight -F x --j|--json
mirelight app.log -|
mirelight -- -|
EOF_CASES
)
mapfile -t lines < <(cut -d'|' -f1 <<<"$cases")
mapfile -t wants < <(cut -d'|' -f2 <<<"$cases")

# Prints the words of its input as one line, sorted and without repeats.
word_set() {
  tr ' ' '\n' | grep -v '^$' | LC_ALL=C sort -u | tr '\n' ' ' || true
}

# One result line per case: the offered words, without fish descriptions,
# "--file=" prefixes, "/" after directories and empty placeholders.
mapfile -t results < <("complete_$shell" "${lines[@]}" | cut -f1 |
  sed -e 's/^--file=//' -e 's|/$||' | awk '
    $0 == "<done>" { print words; words = ""; next }
    { words = words " " $0 }')
[ "${#results[@]}" -eq "${#lines[@]}" ] ||
  fail "$shell answered ${#results[@]} of ${#lines[@]} command lines"

failures=0
for i in "${!lines[@]}"; do
  got=$(word_set <<<"${results[i]}")
  want=$(word_set <<<"${wants[i]//ALL/$all_options}")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $shell completes '${lines[i]}' to [$got], want [$want]" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "$shell completion OK"
