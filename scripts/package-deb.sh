#!/usr/bin/env bash
# Builds the Debian package from debian/ with dpkg-buildpackage (debhelper,
# Debian's build flags, the tests run by dh_auto_test) and checks it:
#   - lintian --pedantic reports no error and no warning;
#   - hardening-check passes on the binary;
#   - the package holds exactly the expected files, and depends on RE2;
#   - the binary's -V, `man mirelight` and the bash completion work.
# Without --install these run on the package unpacked with dpkg -x into a
# scratch folder; with --install (as root) the package is installed with
# apt-get and stays installed, and they run on the installed files.
#
# The source is copied to build/deb/mirelight-VERSION/ and built there, so
# dpkg-buildpackage writes the .deb, the source package, .buildinfo and
# .changes into build/deb/ and nothing lands in or beside the clone.
# DEB_BUILD_OPTIONS is passed on: nocheck skips the tests, parallel=N sets
# the jobs (one per processor by default).
# Usage: scripts/package-deb.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."

install=no
case "${1-}" in
  "") ;;
  --install) install=yes ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac
if [ "$install" = yes ] && [ "$(id -u)" -ne 0 ]; then
  echo "--install needs root (apt-get); build without it, then install with:" >&2
  echo "  sudo apt-get install ./build/deb/mirelight_*.deb" >&2
  exit 2
fi

# The packaging tools, the build dependencies of debian/control (the
# default list of setup-deps.sh and the tools of the docs tests) and man.
scripts/setup-deps.sh dpkg-dev debhelper devscripts lintian man-db \
  groff-base bash-completion zsh fish
dpkg-checkbuilddeps

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
out=build/deb
src=$out/mirelight-$version
rm -rf "$out"
mkdir -p "$src"
# The files of the clone as they are now, tracked or new, without what git
# ignores (build folders among them).
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$src"

echo "--- dpkg-buildpackage -us -uc in $src" >&2
(cd "$src" && dpkg-buildpackage -us -uc)
rm -rf "$src"
deb=$out/mirelight_${version}_${arch}.deb
changes=$out/mirelight_${version}_${arch}.changes
ls -l "$out" >&2

echo "--- lintian --pedantic -I (fails on any error or warning)" >&2
lintian --pedantic -I --fail-on error,warning "$changes"

depends=$(dpkg-deb -f "$deb" Depends)
echo "--- Depends: $depends" >&2
if [[ $depends != *libre2-* ]]; then
  echo "error: Depends does not name the RE2 runtime library" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
want='/usr/bin/mirelight
/usr/share/bash-completion/completions/mirelight
/usr/share/doc/mirelight/README.md.gz
/usr/share/doc/mirelight/changelog.gz
/usr/share/doc/mirelight/copyright
/usr/share/doc/mirelight/examples/sample.jsonl
/usr/share/doc/mirelight/examples/sample.log
/usr/share/fish/vendor_completions.d/mirelight.fish
/usr/share/man/man1/mirelight.1.gz
/usr/share/zsh/vendor-completions/_mirelight'
got=$(cd "$scratch/root" && find . -type f | sed 's/^\.//' | LC_ALL=C sort)
if [ "$got" != "$want" ]; then
  echo "error: the package holds:"$'\n'"$got"$'\n'"want:"$'\n'"$want" >&2
  exit 1
fi

if [ "$install" = yes ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
    install -y -qq --reinstall "./$deb" >/dev/null
  root=
  where=installed
else
  root=$scratch/root
  where=unpacked
fi

# Debian 12's glibc start files (crt1.o, crti.o) carry no IBT/SHSTK marks,
# so no binary linked on it gets "Control flow integrity"; that one check
# is left out. Every other check must pass.
echo "--- $where: hardening-check $root/usr/bin/mirelight" >&2
hardening-check --nocfprotection "$root/usr/bin/mirelight"

# Each check names the package's own files, so that a copy installed
# elsewhere (a `cmake --install` into /usr/local) cannot stand in for them.
echo "--- $where: $root/usr/bin/mirelight -V" >&2
banner=$("$root/usr/bin/mirelight" -V)
echo "$banner"
if [[ $banner != *"mirelight v$version "* ]]; then
  echo "error: the banner does not name version $version" >&2
  exit 1
fi

# Installed, man finds the page through its own configuration; unpacked,
# MANPATH points it at the unpacked tree.
echo "--- $where: man mirelight" >&2
if [ "$install" = no ]; then
  export MANPATH=$root/usr/share/man
fi
found=$(man -w mirelight || true)
if [ "$found" != "$root/usr/share/man/man1/mirelight.1.gz" ]; then
  echo "error: man mirelight finds [$found], not the package's page" >&2
  exit 1
fi
page=$(MANWIDTH=80 man -P cat mirelight 2>&1)
head -4 <<<"$page"
if ! grep -q '^ *mirelight - colour log levels' <<<"$page"; then
  echo "error: man mirelight does not show the manual page:"$'\n'"$page" >&2
  exit 1
fi

# bash-completion loads a command's completion on its first TAB
# (_completion_loader) from XDG_DATA_DIRS/bash-completion/completions, which
# is set to the package's /usr/share alone.
echo "--- $where: bash completion of 'mirelight --fi'" >&2
offered=$(XDG_DATA_DIRS=$root/usr/share \
  BASH_COMPLETION_USER_DIR=$scratch/none bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader mirelight
    registered=$(complete -p mirelight) || exit 1
    echo "$registered" >&2
    function=$(sed -nE "s/^complete .*-F ([^ ]+) .*/\1/p" <<<"$registered")
    COMP_WORDS=(mirelight --fi) COMP_CWORD=1
    COMP_LINE="mirelight --fi" COMP_POINT=14
    "$function" mirelight --fi mirelight
    printf "%s\n" "${COMPREPLY[@]}"' | LC_ALL=C sort | paste -sd ' ' || true)
echo "$offered"
if [ "$offered" != "--file --filter" ]; then
  echo "error: bash completes 'mirelight --fi' to [$offered]" >&2
  exit 1
fi
echo "Package $deb OK ($where)." >&2
