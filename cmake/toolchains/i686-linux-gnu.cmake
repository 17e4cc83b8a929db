# 32-bit x86 (Debian's i386) with the cross compiler of g++-i686-linux-gnu,
# against the :i386 libraries of Debian multiarch (libre2-dev:i386,
# libgtest-dev:i386, libgmock-dev:i386). scripts/setup-deps.sh --arch i386
# installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# Debian names the architecture's library folder i386-linux-gnu, not after
# the compiler's i686 triplet.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config reads the :i386 .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)

# An x86-64 kernel with IA-32 emulation runs the programs directly. Some
# virtual machines turn it off (execve of a 32-bit program fails with
# ENOEXEC); there they run under qemu-i386 (package qemu-user), which ctest
# and gtest_discover_tests start through CMAKE_CROSSCOMPILING_EMULATOR. The
# i386 dynamic loader of libc6:i386 is itself a 32-bit program: whether it
# starts tells which case this is.
execute_process(COMMAND /lib/ld-linux.so.2 --version
                RESULT_VARIABLE _mirelight_runs_i386 OUTPUT_QUIET ERROR_QUIET)
if(NOT _mirelight_runs_i386 EQUAL 0)
  find_program(MIRELIGHT_QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRELIGHT_QEMU_I386})
endif()
