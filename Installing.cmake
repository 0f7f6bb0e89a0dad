# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it.
include(GNUInstallDirs)

install(TARGETS mervox mervox-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The homes an installed program makes its own from: the server's (INI file and sessions) and the
# client's template.
# Only the shipped files: a server run from the checkout (./run.sh) writes its log, TLS key and
# certificate, identity bindings, passwords, bans and operator socket into the same folder, and
# none of those may reach an installation or the package.
install(FILES resources/server-home/mervox-server.INI
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervox/server-home)
install(DIRECTORY resources/server-home/sessions
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mervox/server-home)
install(DIRECTORY resources/client-home/ DESTINATION ${CMAKE_INSTALL_DATADIR}/mervox/client-home)

# The desktop entry, which also makes the client the handler of mervox:// locations.
set(EXEC "mervox %u")
set(ICON "mervox")
configure_file(resources/mervox.desktop ${CMAKE_BINARY_DIR}/mervox.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/mervox.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/mervox.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${MERVOX_ICON_PNG} RENAME mervox.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

# The package's contact, in its control file and its changelog. The source tree has no public
# address: whoever publishes the package gives theirs (the lintian overrides explain the
# placeholder).
set(MERVOX_PACKAGE_CONTACT "MERVOX maintainers <mervox@localhost>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
configure_file(resources/debian/changelog ${CMAKE_BINARY_DIR}/changelog @ONLY)

# The manual pages and the Debian changelog are installed compressed, as Debian keeps them
# (gzip -n: no name or time stamp inside, so the same page gives the same bytes).
set(MERVOX_GZIPPED)
foreach(file ${CMAKE_SOURCE_DIR}/resources/mervox.1 ${CMAKE_SOURCE_DIR}/resources/mervox-server.8
             ${CMAKE_BINARY_DIR}/changelog)
  get_filename_component(name ${file} NAME)
  set(gzipped ${CMAKE_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
                     COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${file} ${gzipped}
                     DEPENDS ${file} VERBATIM)
  list(APPEND MERVOX_GZIPPED ${gzipped})
endforeach()
add_custom_target(mervox_gzipped ALL DEPENDS ${MERVOX_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/gz/mervox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/gz/mervox-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# Where Debian looks for a package's licence and history.
install(FILES resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mervox)
install(FILES ${CMAKE_BINARY_DIR}/gz/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mervox)
install(FILES resources/debian/lintian-overrides RENAME mervox
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)

# The systemd unit names the server by its installed path, which is known only when installing
# (cmake --install --prefix, or CPack's /usr): it is written then.
install(CODE "
  set(MERVOX_SERVER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mervox-server\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/mervox-server.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/resources/mervox-server.service.in\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")

# The Debian package: mervox_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mervox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MERVOX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-person push-to-talk audio chat")
# One line of the control file each (at most 80 characters).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "A server (mervox-server) hosts named sessions of a chat for TCP/IP networks;"
       "the client (mervox) joins them, shows who is present, exchanges lines of text"
       "and carries push-to-talk speech compressed with GSM 06.10: hold the talk key,"
       "speak, let go, and the others hear what you said as one utterance."
       ""
       "The package holds both programs, their manual pages, the desktop entry that"
       "opens mervox:// links, and a systemd unit for the server"
       "(mervox-server.service).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed with DESTDIR into the package's tree, so that the install step sees the prefix the
# package has, /usr, and writes the unit's path of the server with it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the packages of the shared libraries the two programs link (Qt 6, SDL2,
# libgsm, libsodium, the C and C++ run-times and whatever else the build linked), found by
# dpkg-shlibdeps (package dpkg-dev) with the versions this system has.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# (The maintainer scripts' deb-systemd-invoke and deb-systemd-helper are of init-system-helpers,
# an essential package: no dependency is named for them.)
find_program(MERVOX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT MERVOX_DPKG_SHLIBDEPS)
  message(WARNING "dpkg-shlibdeps (package dpkg-dev) is missing: a Debian package made now "
                  "names no dependencies")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/resources/debian/postinst ${CMAKE_SOURCE_DIR}/resources/debian/prerm
    ${CMAKE_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
