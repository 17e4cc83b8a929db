# Helpers shared by the documentation and completion tests.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Fails unless every named command is on PATH.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      fail "'$tool' is not installed; install it (scripts/setup-deps.sh $tool)"
  done
}

# Prints the option spellings that the binary's usage listing defines, one a
# line: "-x" for a one-letter name, "--name" for a long one, and the help
# request's "-h" and "--help".
listed_options() {
  local usage
  usage=$("$1" -h 2>&1 >/dev/null) || fail "$1 -h failed"
  {
    printf '%s\n' -h --help
    sed -nE 's/^  -([A-Za-z])([ \t].*)?$/-\1/p; s/^  -([a-z][a-z-]+)( string)?$/--\1/p' \
      <<<"$usage"
  } | LC_ALL=C sort
}
