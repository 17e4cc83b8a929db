# Tests of the man page, the README's examples, the terminal rule as both
# documents state it, the level words of the documents against the list the
# binary is built from, the names docs/HACKING.md gives against the tree,
# the shell completions and the install layout. They
# need groff, perl, bash-completion, zsh and fish, and fail when one is
# missing.
set(MIRELIGHT_DOCS_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/docs)

add_test(NAME docs.man_page
         COMMAND bash ${MIRELIGHT_DOCS_TESTS}/man_page_test.sh
                 ${MIRELIGHT_RUN_BINARY}
                 ${CMAKE_CURRENT_SOURCE_DIR}/docs/mirelight.1)

add_test(NAME docs.readme_examples
         COMMAND bash ${MIRELIGHT_DOCS_TESTS}/readme_examples_test.sh
                 ${MIRELIGHT_RUN_BINARY} ${CMAKE_CURRENT_SOURCE_DIR}/README.md)

foreach(shell_and_file IN ITEMS bash:mirelight.bash zsh:_mirelight
                                fish:mirelight.fish)
  string(REPLACE ":" ";" shell_and_file ${shell_and_file})
  list(GET shell_and_file 0 shell)
  list(GET shell_and_file 1 file)
  add_test(NAME docs.completion_${shell}
           COMMAND bash ${MIRELIGHT_DOCS_TESTS}/completion_test.sh ${shell}
                   ${MIRELIGHT_RUN_BINARY}
                   ${CMAKE_CURRENT_SOURCE_DIR}/completions/${file})
endforeach()

add_test(NAME docs.install_layout
         COMMAND bash ${MIRELIGHT_DOCS_TESTS}/install_test.sh
                 ${CMAKE_COMMAND} ${CMAKE_CURRENT_BINARY_DIR}
                 ${MIRELIGHT_ZSH_COMPLETION_DIR} $<BOOL:${MIRELIGHT_INSTALL_LICENSE}>
                 ${MIRELIGHT_EMULATOR})

add_test(NAME docs.terminal_rule
         COMMAND bash ${MIRELIGHT_DOCS_TESTS}/terminal_rule_test.sh
                 ${MIRELIGHT_RUN_BINARY} ${CMAKE_CURRENT_SOURCE_DIR}/README.md
                 ${CMAKE_CURRENT_SOURCE_DIR}/docs/mirelight.1)

add_test(NAME docs.level_words
         COMMAND bash ${MIRELIGHT_DOCS_TESTS}/level_words_test.sh
                 ${MIRELIGHT_RUN_BINARY} ${CMAKE_CURRENT_SOURCE_DIR})

add_test(NAME docs.hacking_names
         COMMAND bash ${MIRELIGHT_DOCS_TESTS}/hacking_names_test.sh
                 ${CMAKE_CURRENT_SOURCE_DIR})
