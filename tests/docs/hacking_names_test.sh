#!/usr/bin/env bash
# Holds docs/HACKING.md to the code: every file it names in backquotes
# exists, and every code name it gives (a function, type, constant, macro
# or test, with or without its class) is defined or used in the sources.
# Usage: hacking_names_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root=$1
guide=$root/docs/HACKING.md
cd "$root"
code_dirs=(src tests bench fuzz tools scripts cmake CMakeLists.txt CMakePresets.json)

missing=()
names=0
files=0
while IFS= read -r token; do
  # Paths: a folder-led path or a file name with a known extension; the
  # placeholders NAME, PRESET, FOLDER and SURFACE stand for any.
  if [[ $token =~ ^[A-Za-z0-9_./-]+$ && ( $token == */* || $token =~ \.(h|cc|py|sh|cmake|md|txt|json|dict)$ ) ]]; then
    [[ $token == /* || $token == build/* || $token =~ (NAME|PRESET|FOLDER|SURFACE) ]] && continue
    [[ $token == .* || $token == _* ]] && continue
    files=$((files + 1))
    path=${token%/}
    if [ -e "$path" ] || find src tests bench fuzz tools scripts docs cmake \
         -path "*/$path" -print -quit | grep -q .; then
      continue
    fi
    missing+=("file $token")
    continue
  fi
  # Code names: Class::member, kConstant, MIRELIGHT_MACRO, camelCase,
  # CamelCase, Suite.Test; a call's parentheses dropped.
  name=${token%"()"}
  if [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*((::|\.)[A-Za-z_][A-Za-z0-9_]*)*$ ]] &&
     [[ $name == *::* || $name =~ ^k[A-Z] || $name =~ ^MIRELIGHT_ ||
        $name =~ ^[a-z]+[A-Z] || $name =~ ^[A-Z][a-z0-9]*[A-Z] ]]; then
    names=$((names + 1))
    for part in ${name//::/ }; do
      for piece in ${part//./ }; do
        grep -rqw --include='*.h' --include='*.cc' --include='*.py' \
          --include='*.sh' --include='*.cmake' --include='*.txt' \
          --include='*.json' -- "$piece" "${code_dirs[@]}" ||
          missing+=("name $token ($piece)")
      done
    done
  fi
done < <(grep -o '`[^`]*`' "$guide" | tr -d '`' | sort -u)

[ "${#missing[@]}" -eq 0 ] ||
  fail "docs/HACKING.md names what the tree does not hold:"$'\n'"$(printf '  %s\n' "${missing[@]}")"
echo "ok: $files files and $names code names of docs/HACKING.md are in the tree"
