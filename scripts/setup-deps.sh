#!/usr/bin/env bash
# Installs the Debian packages mirelight needs to build and test, when they
# are missing. As root it runs apt-get; otherwise it names what to install.
# Usage: scripts/setup-deps.sh [PACKAGE...]   (extra packages to make sure of)
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libre2-dev libgtest-dev libgmock-dev
          libbenchmark-dev "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "mirelight needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
