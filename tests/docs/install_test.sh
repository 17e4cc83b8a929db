#!/usr/bin/env bash
# Installs the build with DESTDIR and a prefix into a scratch folder and
# checks that every file lands where its users look for it.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cmake=$1 build=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch/root "$cmake" --install "$build" --prefix /opt/ml >/dev/null

want='/opt/ml/bin/mirelight
/opt/ml/share/bash-completion/completions/mirelight
/opt/ml/share/doc/mirelight/LICENSE
/opt/ml/share/doc/mirelight/README.md
/opt/ml/share/fish/vendor_completions.d/mirelight.fish
/opt/ml/share/man/man1/mirelight.1.gz
/opt/ml/share/zsh/site-functions/_mirelight'
got=$(cd "$scratch/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)
[ "$got" = "$want" ] ||
  fail "installed files:"$'\n'"$got"$'\n'"want:"$'\n'"$want"

"$scratch/root/opt/ml/bin/mirelight" -V | grep -q '^==> Oakfen Works / mirelight' ||
  fail "the installed binary does not run"
gzip -dc "$scratch/root/opt/ml/share/man/man1/mirelight.1.gz" | grep -q '^\.TH MIRELIGHT 1' ||
  fail "the installed man page is not the compressed man page"
echo "install layout OK"
