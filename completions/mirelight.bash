# bash completion for mirelight                            -*- shell-script -*-
# Installed as share/bash-completion/completions/mirelight.

_mirelight() {
  local cur prev words cword split
  _init_completion -s || return

  # What mirelight reads from the word at the cursor: an option, the value of
  # -f or -F, or nothing at all, since parsing stops at "--" and at the first
  # word that is not an option and ignores the rest.
  local expects=option i
  for ((i = 1; i < cword; i++)); do
    if [[ $expects != option ]]; then
      expects=option
      continue
    fi
    case ${words[i]} in
      -f | --file | -file) expects=file ;;
      -F | --filter | -filter) expects=filter ;;
      -- | - | [!-]* | '') return ;;
    esac
  done
  # "--file=VALUE" arrives as prev "--file" with $split set.
  if $split; then
    case $prev in
      -f | --file | -file) expects=file ;;
      *) expects=filter ;;
    esac
  fi

  case $expects in
    file) _filedir ;;
    option)
      COMPREPLY=($(compgen -W '-f --file -F --filter -i --ignore-case -j
        --json -q --quiet -n --no-follow -V --version -h --help' -- "$cur"))
      ;;
  esac
} &&
  complete -F _mirelight mirelight

# ex: filetype=sh
