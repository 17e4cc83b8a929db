#!/usr/bin/env bash
# Builds mirelight and its tests for another architecture, in the checked
# build with warnings as errors, and runs the whole suite there.
# Usage: scripts/cross-test.sh [i386|arm64]...   (default: both)
#
#   i386   32-bit x86: 32-bit size_t and pointers, no SSE2, so every
#          portable path. The programs run directly where the kernel runs
#          32-bit programs, else under qemu-i386.
#   arm64  64-bit Arm: char is unsigned, no SSE2. The programs run under
#          qemu-aarch64; the end-to-end tests start the binary through a
#          launcher that does the same.
#
# The cross compilers and libraries come from Debian multiarch; the script
# installs what is missing (scripts/setup-deps.sh --arch ARCH). The presets
# of the same names build and test the same way by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(i386 arm64)

for arch in "${arches[@]}"; do
  case $arch in
    i386 | arm64) ;;
    *)
      echo "unknown architecture: $arch (i386 or arm64)" >&2
      exit 2
      ;;
  esac
  scripts/setup-deps.sh --arch "$arch"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch"
  ctest --preset "$arch"
done
