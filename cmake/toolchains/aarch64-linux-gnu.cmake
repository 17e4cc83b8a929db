# 64-bit Arm (Debian's arm64) with the cross compiler of
# g++-aarch64-linux-gnu, against the :arm64 libraries of Debian multiarch
# (libre2-dev:arm64, libgtest-dev:arm64, libgmock-dev:arm64).
# scripts/setup-deps.sh --arch arm64 installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the :arm64 .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)

# The programs run under qemu-aarch64 (package qemu-user), which finds the
# arm64 loader and libraries in their multiarch folders of this machine.
# ctest and gtest_discover_tests start them through
# CMAKE_CROSSCOMPILING_EMULATOR, so no binfmt_misc registration is needed.
find_program(MIRELIGHT_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRELIGHT_QEMU_AARCH64})
