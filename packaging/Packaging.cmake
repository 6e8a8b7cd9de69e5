# What a Debian package of the monitor holds, and how cpack builds it:
#   cmake --build build && (cd build && cpack -G DEB)
# The program and the libraries it loads from an installation folder live in
# /usr/lib/<multiarch>/quorvin; catalogues and the demo installation in
# /usr/share/quorvin, where quorvin-setup looks for them; quorvin-ctl in
# /usr/bin; the unit template where systemd looks for it.
include(GNUInstallDirs)

set(QUORVIN_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quorvin)
set(QUORVIN_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quorvin)
set(QUORVIN_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_LIBDIR}/quorvin/quorvin)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvin@.service ${CMAKE_BINARY_DIR}/packaging/quorvin@.service @ONLY)

install(TARGETS quorvin RUNTIME DESTINATION ${QUORVIN_INSTALL_LIBDIR})
foreach(library quor000 quordat quorhttp lk8800sim rvconv rvcomm mirto)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${QUORVIN_INSTALL_LIBDIR})
  endif()
endforeach()
if(TARGET quor000_list)
  install(TARGETS quor000_list RUNTIME DESTINATION ${QUORVIN_INSTALL_LIBDIR})
endif()
install(TARGETS quorvin-ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVIN_SHARE_FILES} DESTINATION ${QUORVIN_INSTALL_DATADIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/share/demo DESTINATION ${QUORVIN_INSTALL_DATADIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvin@.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvin maintainers <quorvin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Communication monitor for time-and-attendance and access-control terminals")
# The paths compiled into the programs (quorvin-setup's) are the package's.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries are loaded by name at run time, not linked: dpkg-shlibdeps
# is told where they are so that their own needs are computed too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QUORVIN_PROGRAM_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
