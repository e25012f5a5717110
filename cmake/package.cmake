# A Debian package of the three programs and the manual page:
#   cmake --build build && (cd build && cpack)   # or tools/make-deb
# libchafa, libpng and SDL2 are loaded at run time (mirano draws with
# libchafa only when there is a terminal, a PNG is made only for a file or
# a terminal that takes PNG, and only mirano-window's window process maps
# SDL), so dpkg-shlibdeps cannot see them: they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "baseline JPEG viewer for a PC-9801 full-colour board")
set(CPACK_PACKAGE_DESCRIPTION "MIRANO decodes baseline JPEG files onto a simulated 640x400 full-colour
frame-buffer board of the NEC PC-9801 and reports their structure in
Japanese. mirano shows the board in the terminal, mirano-window in a
desktop window pixel for pixel, and mirano-shot saves it as a PNG file.")
set(CPACK_PACKAGE_CONTACT "MIRANO developers <mirano@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libchafa0, libpng16-16")
if(TARGET mirano-window)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, libsdl2-2.0-0")
endif()
include(CPack)
