# The Debian package that scripts/package builds (included by the top-level file, since CPack
# must be): the window, baroskan-cli and baroskan-sim in /usr/bin, the desktop entry and its
# icon, the licence as the package's copyright file. The libraries the programs link are
# declared by dpkg-shlibdeps; what Qt loads at run time (the SQLite driver of the history, the
# windowing plugins) and the protocol's font are declared by name.
include(GNUInstallDirs)

# Packing installs the three programs only: it must not build the whole tree (every test) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS baroskan baroskan-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET baroskan-sim)
  install(TARGETS baroskan-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/baroskan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/baroskan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/baroskan
  RENAME copyright)

set(BAROSKAN_PACKAGE_MAINTAINER "Baroskan maintainers <maintainers@baroskan.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME baroskan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Verification and user correction of digital pressure modules")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds the RANVIK-Velton pressure modules on a serial line, reads their identification, ranges and coefficients, measures with a chart, zeroes and corrects them, runs leak tests and verifications with their protocols and history. baroskan-cli runs the same without a window; baroskan-sim simulates the modules on a pseudo-terminal.")
set(CPACK_PACKAGE_CONTACT "${BAROSKAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, fonts-dejavu-core")
# Qt's PostgreSQL driver only for a laboratory's shared history ([History] Database).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6sql6-psql")
include(CPack)
