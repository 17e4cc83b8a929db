#!/usr/bin/env bash
# Installs the Debian packages mirelight needs to build and test, when they
# are missing. As root it runs apt-get; otherwise it names what to install.
# Usage: scripts/setup-deps.sh [--arch i386|arm64]... [PACKAGE...]
#
#   --arch ARCH   also what the ARCH preset needs: the cross compiler, the
#                 ARCH libraries of Debian multiarch (ARCH is added to
#                 dpkg's foreign architectures) and qemu-user, which runs
#                 arm64 programs, and i386 ones where the kernel cannot.
#   PACKAGE       extra packages to make sure of; NAME:ARCH names a foreign
#                 architecture's package.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libre2-dev libgtest-dev libgmock-dev
          libbenchmark-dev)
while [ $# -gt 0 ]; do
  case $1 in
    --arch)
      [ $# -ge 2 ] || { echo "--arch needs i386 or arm64" >&2; exit 2; }
      case $2 in
        i386) packages+=(g++-i686-linux-gnu) ;;
        arm64) packages+=(g++-aarch64-linux-gnu) ;;
        *) echo "unknown architecture: $2 (i386 or arm64)" >&2; exit 2 ;;
      esac
      # The benchmark library is left out: the cross builds build no
      # benchmark.
      packages+=(qemu-user "libre2-dev:$2" "libgtest-dev:$2" "libgmock-dev:$2")
      shift 2
      ;;
    *)
      packages+=("$1")
      shift
      ;;
  esac
done

# The foreign architectures the packages name, which dpkg must know.
native=$(dpkg --print-architecture)
known=" $native $(dpkg --print-foreign-architectures | tr '\n' ' ')"
new_arches=()
missing=()
for p in "${packages[@]}"; do
  if [[ $p == *:* ]]; then
    arch=${p##*:}
    if [[ $known != *" $arch "* ]]; then
      new_arches+=("$arch")
      known+="$arch "
    fi
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "mirelight needs these Debian packages: ${missing[*]}" >&2
  for arch in "${new_arches[@]}"; do
    echo "First add their architecture: sudo dpkg --add-architecture $arch" >&2
  done
  echo "Install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
for arch in "${new_arches[@]}"; do
  echo "Adding the architecture $arch to dpkg" >&2
  dpkg --add-architecture "$arch"
done
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=300 -y -qq --no-install-recommends)
"${apt[@]}" update
# The :i386 and :arm64 development packages install beside the native ones
# (Multi-Arch: same); should a version skew make apt want to remove
# packages instead, stop before anything changes.
removed=$("${apt[@]}" -s install "${missing[@]}" | sed -n 's/^Remv //p')
if [ -n "$removed" ]; then
  echo "error: installing ${missing[*]} would remove:"$'\n'"$removed" >&2
  exit 1
fi
"${apt[@]}" install "${missing[@]}" >/dev/null
