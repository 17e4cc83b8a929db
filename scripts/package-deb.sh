#!/usr/bin/env bash
# Builds the Debian package of mirelight with CPack, unpacks it into a scratch
# folder and runs the unpacked binary's -V. As root it also installs the
# package with apt-get, runs the installed mirelight -V and removes the
# package again (keep it with --keep-installed; skip this with --no-install).
# The package is left in build/deb/.
# Usage: scripts/package-deb.sh [--no-install | --keep-installed]
set -euo pipefail
cd "$(dirname "$0")/.."

install_mode=install-and-remove
case "${1-}" in
  "") ;;
  --no-install) install_mode=none ;;
  --keep-installed) install_mode=install ;;
  *) echo "usage: $0 [--no-install | --keep-installed]" >&2; exit 2 ;;
esac

# dpkg-dev brings dpkg-shlibdeps, which CPack uses to fill in Depends.
scripts/setup-deps.sh dpkg-dev file

build=build/deb
# Debian's zsh finds completions of packages in vendor-completions.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMIRELIGHT_TESTS=OFF \
  -DMIRELIGHT_ZSH_COMPLETION_DIR=share/zsh/vendor-completions >/dev/null
cmake --build "$build"
rm -f "$build"/mirelight_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/mirelight_*.deb)
echo "--- $deb" >&2
dpkg-deb -I "$deb" >&2
dpkg-deb -c "$deb" >&2

depends=$(dpkg-deb -f "$deb" Depends)
if [[ $depends != *libre2-* ]]; then
  echo "error: Depends does not name the RE2 runtime library: $depends" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"
for f in usr/bin/mirelight usr/share/man/man1/mirelight.1.gz \
  usr/share/bash-completion/completions/mirelight \
  usr/share/zsh/vendor-completions/_mirelight \
  usr/share/fish/vendor_completions.d/mirelight.fish \
  usr/share/doc/mirelight/LICENSE usr/share/doc/mirelight/README.md; do
  if [ ! -f "$scratch/$f" ]; then
    echo "error: the package lacks /$f" >&2
    exit 1
  fi
done
echo "--- unpacked: /usr/bin/mirelight -V" >&2
"$scratch/usr/bin/mirelight" -V

if [ "$install_mode" = none ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: skipped installing the package with apt-get." >&2
  exit 0
fi
was_installed=no
if dpkg-query -W -f='${Status}' mirelight 2>/dev/null | grep -q "install ok installed"; then
  was_installed=yes
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
echo "--- installed: $(command -v mirelight) -V" >&2
/usr/bin/mirelight -V
if [ "$install_mode" = install-and-remove ] && [ "$was_installed" = no ]; then
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq mirelight >/dev/null
fi
