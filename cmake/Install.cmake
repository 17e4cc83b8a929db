# Installation and packaging.
include(GNUInstallDirs)
install(TARGETS mirelight RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
