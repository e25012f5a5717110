# A Debian package of the three programs, the manual page, the desktop
# entry and its launcher, and bash completion:
#   tools/make-deb     (a Release build with Debian's hardening flags, cpack, lintian)

# The one place the package's maintainer is named (control file, changelog).
set(MIRANO_MAINTAINER "MIRANO Developers <mirano-dev@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: packaging of the release, with changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(MIRANO_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "baseline JPEG viewer for a PC-9801 full-colour board")
set(CPACK_PACKAGE_DESCRIPTION "MIRANO decodes baseline JPEG files onto a simulated 640x400 full-colour
frame-buffer board of the NEC PC-9801 and reports their structure in
Japanese. mirano shows the board in the terminal, mirano-window in a
desktop window pixel for pixel, and mirano-shot saves it as a PNG file.")
set(CPACK_PACKAGE_CONTACT "${MIRANO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRANO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps gives the linked libraries with their lowest versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# libchafa and SDL2 are loaded at run time, so dpkg-shlibdeps cannot see
# them, and the programs work without them: mirano draws sixel and kitty
# pictures itself and only its symbols need libchafa; mirano-window without
# SDL2 runs as mirano does. The lowest versions are those that have every
# function the programs look up. unifont gives mirano-window its text
# screen.
# libpng, too, is loaded when a PNG is first made (mirano-shot's file, a
# kitty picture), and mirano-shot cannot work without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng16-16 (>= 1.6.2-1)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libchafa0 (>= 1.6.0)")
if(TARGET mirano-window)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", libsdl2-2.0-0 (>= 2.0.12), unifont")
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb-tidy.cmake)

# The licence, where Debian looks for it. The changelog is the package's
# alone (Debian's layout, not an install's): deb-tidy.cmake puts it among
# the staged files. Its date is the release's, written in it, and
# tools/make-deb takes SOURCE_DATE_EPOCH from it, so a build with or without
# git gives the same package.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(CPACK_MIRANO_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirano)

# bash completion, found by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/mirano.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME mirano)
install(CODE "
  foreach(other mirano-window mirano-shot)
    file(CREATE_LINK mirano \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions/\${other}\" SYMBOLIC)
  endforeach()")

# "Open With" on a desktop: the entry runs the launcher, which hands
# mirano-window a name relative to the picture's folder. A desktop starts
# them by their absolute paths, so both name the prefix they are installed
# under: they are written at install time, for `cmake --install --prefix P`
# as for cpack's /usr. The build folder's copies, which the tests and
# tools/make-deb check, name the configured prefix.
set(MIRANO_LAUNCHER_STAGE ${PROJECT_BINARY_DIR}/packaging)
set(MIRANO_LAUNCHER_INSTALL OFF)
include(${PROJECT_SOURCE_DIR}/packaging/install-launcher.cmake)
if(TARGET mirano-window)
  install(CODE "
    set(MIRANO_LAUNCHER_SOURCE \"${PROJECT_SOURCE_DIR}/packaging\")
    set(MIRANO_LAUNCHER_STAGE \"${PROJECT_BINARY_DIR}/packaging/installed\")
    set(MIRANO_LAUNCHER_INSTALL ON)
    set(CMAKE_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(CMAKE_INSTALL_LIBEXECDIR \"${CMAKE_INSTALL_LIBEXECDIR}\")
    set(CMAKE_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    include(\"${PROJECT_SOURCE_DIR}/packaging/install-launcher.cmake\")")
endif()
include(CPack)
