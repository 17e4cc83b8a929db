# mirelight_library(FOLDER [USES TARGET...]): the static library
# mirelight_FOLDER made of src/FOLDER/*.cc (not its tests, not main.cc).
#
# Its headers are reached as "FOLDER/name.h" through an include root of its
# own, which holds only that folder. A unit therefore sees the headers of its
# own library and of the libraries it USES (and what they use), and no
# others: an include that climbs the layers fails to compile.
#
# The folder's *_test.cc files are collected in the global property
# MIRELIGHT_UNIT_TEST_SOURCES for the one unit test program.
function(mirelight_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "USES")
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  set(target mirelight_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cc)
  list(FILTER sources EXCLUDE REGEX "_test\\.cc$|/main\\.cc$")
  add_library(${target} STATIC ${sources})

  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_USES})

  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  set_property(GLOBAL APPEND PROPERTY MIRELIGHT_UNIT_TEST_SOURCES ${tests})
endfunction()
