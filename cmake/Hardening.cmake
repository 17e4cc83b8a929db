# Hardening of the binary: the protections that Debian builds give every
# package, on by default for any build. mirelight reads untrusted bytes, so
# its binary gets fortified string and memory functions, a stack protector,
# position independence (so ASLR moves the binary too) and full RELRO with
# immediate binding (the GOT is read-only after start).
#
# The Debian package turns this off and takes the same flags from
# dpkg-buildflags instead (debian/rules).
option(MIRELIGHT_HARDENING
       "Build with _FORTIFY_SOURCE, stack protector, PIE and full RELRO" ON)
if(NOT MIRELIGHT_HARDENING)
  return()
endif()

include(CheckPIESupported)

# _FORTIFY_SOURCE only works when optimising (glibc warns otherwise), so it
# is left out of Debug builds. Flags that already set it (CXXFLAGS from
# dpkg-buildflags, say) keep their level: defining it twice is a warning on
# every file. The sanitizer and fuzz builds go without it: the checked
# __*_chk variants bypass the sanitizers' own checks of the same calls.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _mirelight_build_type)
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_mirelight_build_type}}"
       MATCHES "_FORTIFY_SOURCE"
   AND NOT MIRELIGHT_SANITIZE AND NOT MIRELIGHT_FUZZ)
  add_compile_definitions(
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

add_compile_options(-fstack-protector-strong)

# Position-independent executables. The libraries of this project are
# static and end up only in executables, so -fPIE serves them too (-fPIC,
# which CMAKE_POSITION_INDEPENDENT_CODE would give them, also allows symbol
# interposition and so stops some inlining).
check_pie_supported(LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The linker cannot make position-independent "
                      "executables; configure with -DMIRELIGHT_HARDENING=OFF")
endif()
add_compile_options(-fPIE)
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)

add_link_options(LINKER:-z,relro LINKER:-z,now)
