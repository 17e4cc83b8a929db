# Installation. Every destination is relative, so both
# CMAKE_INSTALL_PREFIX (or `cmake --install --prefix`) and DESTDIR apply.
include(GNUInstallDirs)

install(TARGETS mirelight RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page is installed compressed, as man(1) and Debian expect; -n keeps
# the archive free of a time stamp, so it is the same for every build.
set(MIRELIGHT_MAN_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/docs/mirelight.1)
set(MIRELIGHT_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/mirelight.1.gz)
add_custom_command(
  OUTPUT ${MIRELIGHT_MAN_GZ}
  COMMAND gzip -9 -n -c ${MIRELIGHT_MAN_SOURCE} > ${MIRELIGHT_MAN_GZ}
  DEPENDS ${MIRELIGHT_MAN_SOURCE}
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${MIRELIGHT_MAN_GZ})
install(FILES ${MIRELIGHT_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Shell completions, each where its shell looks for them. zsh looks in
# PREFIX/share/zsh/site-functions, except Debian's zsh for PREFIX /usr, which
# looks in /usr/share/zsh/vendor-completions; the Debian package (debian/)
# sets that.
set(MIRELIGHT_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
    CACHE STRING "Where the zsh completion is installed, below the prefix")
install(FILES completions/mirelight.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME mirelight)
install(FILES completions/_mirelight
        DESTINATION ${MIRELIGHT_ZSH_COMPLETION_DIR})
install(FILES completions/mirelight.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/sample.log examples/sample.jsonl
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# A distribution package ships the licence in its own form (Debian's
# debian/copyright) and turns this off.
option(MIRELIGHT_INSTALL_LICENSE "Install LICENSE with the documentation" ON)
if(MIRELIGHT_INSTALL_LICENSE)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
