#!/usr/bin/env bash
# Checks the formatting, builds mirelight with its tests and runs every
# test, in the checked build and in the release build, then the sanitizer
# builds, the suite on i386 and arm64, a short fuzz run and the Debian
# package build with its checks and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh --arch i386 --arch arm64 clang-format groff-base \
  bash-completion zsh fish clang-14 libclang-rt-14-dev dpkg-dev debhelper \
  devscripts lintian man-db
scripts/check-format.sh
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test
# What users build with the release preset, under the whole suite: its
# compiler flags, hardening and code paths (no checks of the checked build),
# with the tests built; the end-to-end tests run the binary's own
# implementation.
cmake --preset release-test >/dev/null
cmake --build --preset release-test
ctest --preset release-test
# The whole suite built for 32-bit x86 and for 64-bit Arm (under qemu).
scripts/cross-test.sh i386 arm64
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, the
# threaded and end-to-end tests under ThreadSanitizer, and a short run of
# every fuzz target from its seeds.
scripts/sanitizers.sh asan tsan
FUZZ_PARALLEL=2 scripts/fuzz.sh 30
# The Debian package, built and checked as scripts/package-deb.sh does
# (lintian, hardening-check, files, -V, man, bash completion), with its own
# run of the whole suite under Debian's build flags: the binary of the .deb
# is the one users install.
scripts/package-deb.sh
