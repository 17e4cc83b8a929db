# The layering is a fact of the build: a unit that includes a header of a
# layer above its own does not compile. Each probe in tests/layering/ is
# compiled as if it were a unit of one library; one probe that stays within
# the layers must build, the others must fail.
set(MIRELIGHT_LAYERING_PROBES
    json_uses_text:mirelight_json:builds
    json_uses_main:mirelight_json:fails
    text_uses_pattern:mirelight_text:fails)
foreach(probe IN LISTS MIRELIGHT_LAYERING_PROBES)
  string(REPLACE ":" ";" probe ${probe})
  list(GET probe 0 name)
  list(GET probe 1 library)
  list(GET probe 2 outcome)
  add_library(layering_${name} OBJECT EXCLUDE_FROM_ALL
              ${CMAKE_CURRENT_SOURCE_DIR}/tests/layering/${name}.cc)
  target_link_libraries(layering_${name} PRIVATE ${library})
  add_test(NAME layering.${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}
                   --target layering_${name})
  # Two builds at once in one build folder would trip over each other.
  set_tests_properties(layering.${name} PROPERTIES RESOURCE_LOCK build_folder)
  if(outcome STREQUAL "fails")
    # Only a missing header counts, not some other compile error.
    set_tests_properties(layering.${name} PROPERTIES
                         PASS_REGULAR_EXPRESSION
                         "No such file or directory|file not found")
  endif()
endforeach()

# A quoted include is looked up first in the including file's own folder,
# so a climbing path ("../main/run.h") would reach any layer whatever the
# include roots. No source names one, and the check finds both forms in a
# planted file.
set(MIRELIGHT_CHECK_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check-includes.sh)
add_test(NAME layering.no_climbing_includes
         COMMAND bash ${MIRELIGHT_CHECK_INCLUDES} ${CMAKE_CURRENT_SOURCE_DIR})
set(climbing_probe ${CMAKE_CURRENT_BINARY_DIR}/layering/climbing)
file(WRITE ${climbing_probe}/src/json/climbs.cc
     "#include \"json/reader.h\"\n#include \"../main/run.h\"\n"
     "#  include \"json/../main/options.h\"\n")
add_test(NAME layering.climbing_include_found
         COMMAND bash ${MIRELIGHT_CHECK_INCLUDES} ${climbing_probe})
set_tests_properties(layering.climbing_include_found PROPERTIES
                     PASS_REGULAR_EXPRESSION
                     "climbs.cc:2:.*\\.\\./main/run.h.*climbs.cc:3:.*json/\\.\\./main/options.h")
