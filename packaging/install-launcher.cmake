# The desktop entry and its launcher, with the paths of the prefix they are
# installed under. Read at configure time for the build folder's copies
# (the configured prefix, for the tests), and by `cmake --install` and
# cpack (the prefix of the install). The caller sets
# MIRANO_LAUNCHER_STAGE, where the two files are written, and
# MIRANO_LAUNCHER_INSTALL, whether they are then installed; at install time
# also MIRANO_LAUNCHER_SOURCE and the GNUInstallDirs folders.

if(NOT DEFINED MIRANO_LAUNCHER_SOURCE)
  set(MIRANO_LAUNCHER_SOURCE "${CMAKE_CURRENT_LIST_DIR}")
endif()

# A folder of GNUInstallDirs under the prefix, or as given when absolute.
function(mirano_install_folder folder result)
  if(IS_ABSOLUTE "${folder}")
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

mirano_install_folder("${CMAKE_INSTALL_BINDIR}" mirano_bindir)
mirano_install_folder("${CMAKE_INSTALL_LIBEXECDIR}" mirano_libexecdir)
mirano_install_folder("${CMAKE_INSTALL_DATADIR}" mirano_datadir)
set(mirano_open_path "${mirano_libexecdir}/mirano/mirano-open")
set(mirano_window_path "${mirano_bindir}/mirano-window")
if("${mirano_open_path}${mirano_window_path}" MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop entry cannot name a path with a line break: ${mirano_open_path}")
endif()

# The Exec key of a desktop entry: a program path with a space or another
# reserved character is quoted, with ", `, $ and \ escaped inside the
# quotes; then, as in every string value, each \ is written \\, and % %%.
set(MIRANO_OPEN "${mirano_open_path}")
if(MIRANO_OPEN MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" MIRANO_OPEN "${MIRANO_OPEN}")
  set(MIRANO_OPEN "\"${MIRANO_OPEN}\"")
endif()
string(REPLACE "\\" "\\\\" MIRANO_OPEN "${MIRANO_OPEN}")
string(REPLACE "%" "%%" MIRANO_OPEN "${MIRANO_OPEN}")

# The launcher's viewer, as a word of sh: in single quotes, each ' as '\''.
string(REPLACE "'" "'\\''" MIRANO_WINDOW "${mirano_window_path}")
set(MIRANO_WINDOW "'${MIRANO_WINDOW}'")

configure_file("${MIRANO_LAUNCHER_SOURCE}/mirano.desktop.in" "${MIRANO_LAUNCHER_STAGE}/mirano.desktop" @ONLY)
configure_file("${MIRANO_LAUNCHER_SOURCE}/mirano-open.in" "${MIRANO_LAUNCHER_STAGE}/mirano-open" @ONLY)
if(MIRANO_LAUNCHER_INSTALL)
  file(INSTALL DESTINATION "${mirano_datadir}/applications" TYPE FILE FILES "${MIRANO_LAUNCHER_STAGE}/mirano.desktop")
  file(INSTALL DESTINATION "${mirano_libexecdir}/mirano" TYPE PROGRAM FILES "${MIRANO_LAUNCHER_STAGE}/mirano-open")
endif()
