#!/usr/bin/env bash
# Installs the build with DESTDIR and a prefix into a scratch folder and
# checks that every file lands where its users look for it. The build's
# zsh completion folder (below the prefix) and whether it installs LICENSE
# are passed in, as the Debian package sets both.
# A cross build whose binary runs under an emulator names it last.
# Usage: install_test.sh CMAKE BUILD_DIR ZSH_COMPLETION_DIR 1|0 [EMULATOR...]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 zsh_dir=$3 install_license=$4
emulator=("${@:5}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch/root "$cmake" --install "$build" --prefix /opt/ml >/dev/null

want=$(
  printf '%s\n' /opt/ml/bin/mirelight \
    /opt/ml/share/bash-completion/completions/mirelight \
    /opt/ml/share/doc/mirelight/README.md \
    /opt/ml/share/doc/mirelight/examples/sample.jsonl \
    /opt/ml/share/doc/mirelight/examples/sample.log \
    /opt/ml/share/fish/vendor_completions.d/mirelight.fish \
    /opt/ml/share/man/man1/mirelight.1.gz \
    "/opt/ml/$zsh_dir/_mirelight"
  [ "$install_license" = 0 ] || echo /opt/ml/share/doc/mirelight/LICENSE
)
want=$(LC_ALL=C sort <<<"$want")
got=$(cd "$scratch/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)
[ "$got" = "$want" ] ||
  fail "installed files:"$'\n'"$got"$'\n'"want:"$'\n'"$want"

"${emulator[@]}" "$scratch/root/opt/ml/bin/mirelight" -V | grep -q '^==> Oakfen Works / mirelight' ||
  fail "the installed binary does not run"
gzip -dc "$scratch/root/opt/ml/share/man/man1/mirelight.1.gz" | grep -q '^\.TH MIRELIGHT 1' ||
  fail "the installed man page is not the compressed man page"
echo "install layout OK"
