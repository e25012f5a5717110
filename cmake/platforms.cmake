# The executables: each links the core with one platform of its own.

# With MIRANO_ALL_PROGRAMS off, a program whose library is missing is
# left out; the native build requires them all.
if(MIRANO_ALL_PROGRAMS)
  set(MIRANO_REQUIRED REQUIRED)
else()
  set(MIRANO_REQUIRED "")
endif()

# mirano: the terminal plays the PC-9801's monitor.
# libchafa draws the board's picture in symbols (and iTerm2 images); sixel
# and kitty images are encoded by the viewer, kitty's as PNG through zlib.
find_package(PkgConfig ${MIRANO_REQUIRED})
if(PKG_CONFIG_FOUND)
  pkg_check_modules(CHAFA ${MIRANO_REQUIRED} IMPORTED_TARGET chafa)
endif()
find_package(ZLIB ${MIRANO_REQUIRED})
if(NOT CHAFA_FOUND OR NOT ZLIB_FOUND)
  message(STATUS "libchafa or zlib not found: mirano and mirano-window are not built")
else()
add_library(mirano_terminal_images STATIC
  src/platform/terminal_scale.cpp
  src/platform/terminal_sixel.cpp
  src/platform/terminal_kitty.cpp)
target_include_directories(mirano_terminal_images PUBLIC src)
target_link_libraries(mirano_terminal_images PUBLIC ZLIB::ZLIB)
target_compile_options(mirano_terminal_images PRIVATE ${MIRANO_WARNINGS})
add_executable(mirano src/main/main.cpp
  src/platform/platform_terminal.cpp
  src/platform/terminal_tty.cpp
  src/platform/terminal_text.cpp
  src/platform/terminal_query.cpp
  src/platform/terminal_picture.cpp)
# The text module finds the quoted parts of messages by the viewer's own
# Shift-JIS bytes around them, written in UTF-8 in its source.
set_source_files_properties(src/platform/terminal_text.cpp PROPERTIES COMPILE_OPTIONS -fexec-charset=CP932)
# Only chafa's headers at build time: the library itself is loaded when
# there is a terminal to draw on (see terminal_picture.cpp).
target_include_directories(mirano PRIVATE ${CHAFA_INCLUDE_DIRS})
target_compile_options(mirano PRIVATE ${CHAFA_CFLAGS_OTHER})
target_link_libraries(mirano PRIVATE mirano_core mirano_sim_board mirano_terminal_images ${CMAKE_DL_LIBS})
# The C++ runtime linked in: the dynamic loader then has far fewer symbols
# to bind at start-up (about 0.4 ms of every run) and the process about
# 0.9 MB less to map. Sanitizer builds keep the shared runtime they expect.
if(NOT MIRANO_SANITIZE)
  target_link_options(mirano PRIVATE -static-libstdc++ -static-libgcc)
endif()
target_compile_options(mirano PRIVATE ${MIRANO_WARNINGS})

# mirano-window: the board in a desktop window of its own (SDL2, X11 or
# Wayland), the text and the keys as in mirano. Only SDL's headers at build
# time: the window's process loads the library (see window_child.cpp).
# mirano's terminal platform is compiled once more under terminal_* names,
# so that a run without a display is exactly a run of mirano.
pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
if(SDL2_FOUND)
  add_library(mirano_window_terminal OBJECT src/platform/platform_terminal.cpp)
  target_include_directories(mirano_window_terminal PRIVATE src ${CHAFA_INCLUDE_DIRS})
  target_compile_definitions(mirano_window_terminal PRIVATE
    out_byte=terminal_out_byte
    out_word=terminal_out_word
    console_key_waiting=terminal_console_key_waiting
    console_read_key=terminal_console_read_key
    console_put_char=terminal_console_put_char
    console_write_text=terminal_console_write_text
    text_display_off=terminal_text_display_off
    text_display_on=terminal_text_display_on
    platform_exit=terminal_platform_exit)
  target_compile_options(mirano_window_terminal PRIVATE ${MIRANO_WARNINGS})
  add_executable(mirano-window src/main/main.cpp
    src/platform/platform_window.cpp
    src/platform/window_child.cpp
    $<TARGET_OBJECTS:mirano_window_terminal>
    src/platform/terminal_tty.cpp
    src/platform/terminal_text.cpp
    src/platform/terminal_query.cpp
    src/platform/terminal_picture.cpp)
  target_include_directories(mirano-window PRIVATE ${CHAFA_INCLUDE_DIRS} ${SDL2_INCLUDE_DIRS})
  target_compile_options(mirano-window PRIVATE ${CHAFA_CFLAGS_OTHER} ${MIRANO_WARNINGS})
  target_link_libraries(mirano-window PRIVATE mirano_core mirano_sim_board mirano_terminal_images ${CMAKE_DL_LIBS})
  if(NOT MIRANO_SANITIZE)
    target_link_options(mirano-window PRIVATE -static-libstdc++ -static-libgcc)
  endif()
else()
  message(STATUS "SDL2 (libsdl2-dev) not found: mirano-window is not built")
endif()
endif()  # libchafa and zlib

# mirano-shot: no terminal; the board's picture is saved as a PNG file.
find_package(PNG ${MIRANO_REQUIRED})
if(PNG_FOUND)
  add_executable(mirano-shot src/main/mirano_shot.cpp
    src/platform/platform_headless.cpp
    src/platform/console_none.cpp
    src/platform/png_writer.cpp)
  target_link_libraries(mirano-shot PRIVATE mirano_core mirano_sim_board PNG::PNG)
  target_compile_options(mirano-shot PRIVATE ${MIRANO_WARNINGS})
else()
  message(STATUS "libpng not found: mirano-shot is not built")
endif()

# The developer tools' programs live in tools/, each in a folder of its
# own beside the scripts that use it (compare-outputs, bench).

# mirano-portlog: no terminal; every port write of the run goes to a log
# file, for comparing two builds write by write.
add_executable(mirano-portlog tools/portlog/mirano_portlog.cpp src/platform/console_none.cpp)
target_link_libraries(mirano-portlog PRIVATE mirano_core)
target_compile_options(mirano-portlog PRIVATE ${MIRANO_WARNINGS})

# mirano-make-photo: photo-like PPM pictures for the benchmark and the
# equivalence runs (not part of the viewer).
add_executable(mirano-make-photo tools/make-photo/make_photo.cpp)
target_compile_options(mirano-make-photo PRIVATE ${MIRANO_WARNINGS})

# cmake --install: the programs and the manual page, which also answers
# to the names of the other two.
include(GNUInstallDirs)
foreach(program mirano mirano-shot)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/mirano.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET mirano-shot)
  file(WRITE ${PROJECT_BINARY_DIR}/man/mirano-shot.1 ".so man1/mirano.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/man/mirano-shot.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET mirano-window)
  install(TARGETS mirano-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(WRITE ${PROJECT_BINARY_DIR}/man/mirano-window.1 ".so man1/mirano.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/man/mirano-window.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
