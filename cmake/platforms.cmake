# The executables: each links the core with one platform of its own.

# The rooms above the core, each a library or an executable of its own:
#   src/sim_board  the simulated board: port writes in, the picture out
#   src/encode     pure encoders: pictures in, PNG, sixel and kitty bytes out
#   src/text       the report's text in the user's encoding
#   src/terminal   the user's terminal as console and monitor
#   src/window     the board in a desktop window
#   src/headless   no terminal: mirano-shot's PNG, and the tests' recording
# Includes run from these down to the core, never back.

# With MIRANO_ALL_PROGRAMS off (cross builds), a program whose library is
# missing is left out; the native build requires them all.
if(MIRANO_ALL_PROGRAMS)
  set(MIRANO_REQUIRED REQUIRED)
else()
  set(MIRANO_REQUIRED "")
endif()

# A library that a program names but never calls is not mapped at its
# start (each one mapped and bound costs a run of a small picture more
# than decoding it does).
add_link_options(LINKER:--as-needed)

# One PNG encoder for every program: libpng, its headers at build time;
# the library is loaded the first time a PNG is made (see encode/png.cpp).
# A static build (the cross builds) cannot load it and links it instead.
option(MIRANO_PNG_LINKED "Link libpng instead of loading it when the first PNG is made" OFF)
find_package(PNG ${MIRANO_REQUIRED})
if(PNG_FOUND)
  add_library(mirano_encode STATIC
    src/encode/png.cpp
    src/encode/scale.cpp
    src/encode/sixel.cpp
    src/encode/kitty.cpp
    src/encode/cells.cpp)
  target_include_directories(mirano_encode PUBLIC src)
  target_include_directories(mirano_encode PRIVATE ${PNG_INCLUDE_DIRS})
  target_compile_definitions(mirano_encode PRIVATE ${PNG_DEFINITIONS})
  if(MIRANO_PNG_LINKED)
    target_compile_definitions(mirano_encode PRIVATE MIRANO_PNG_LINKED)
    target_link_libraries(mirano_encode PUBLIC PNG::PNG)
  else()
    target_link_libraries(mirano_encode PUBLIC ${CMAKE_DL_LIBS})
  endif()
  # sqrt as the processor's instruction, with no errno to set: the encoders
  # need no libm then.
  target_compile_options(mirano_encode PRIVATE ${MIRANO_WARNINGS} -fno-math-errno)
else()
  message(STATUS "libpng not found: mirano, mirano-window and mirano-shot are not built")
endif()

# The report's text in the user's encoding, for every program that shows
# it: the terminal, the window and the capture tool. It recognises the
# quoted parts of messages by the viewer's own Shift-JIS bytes around them
# (main/message_shapes.h), written in UTF-8 in the source.
add_library(mirano_text STATIC src/text/report_text.cpp)
target_include_directories(mirano_text PUBLIC src)
target_compile_options(mirano_text PRIVATE ${MIRANO_WARNINGS})
target_link_libraries(mirano_text PUBLIC mirano_platform)
if(NOT MIRANO_FUZZ)
  target_compile_options(mirano_text PRIVATE -fexec-charset=CP932)
endif()

# The terminal: tty, queries and picture placement, and the
# console calls over them. libchafa draws the board in symbols (and iTerm2
# images); only its headers at build time: the library itself is loaded
# when there is a terminal to draw on (see terminal/picture.cpp).
find_package(PkgConfig ${MIRANO_REQUIRED})
if(PKG_CONFIG_FOUND)
  pkg_check_modules(CHAFA ${MIRANO_REQUIRED} IMPORTED_TARGET chafa)
endif()
if(NOT TARGET mirano_encode OR NOT CHAFA_FOUND)
  message(STATUS "libchafa or libpng not found: mirano and mirano-window are not built")
else()
add_library(mirano_terminal STATIC
  src/terminal/console.cpp
  src/terminal/tty.cpp
  src/terminal/keys.cpp
  src/terminal/terminal_state.cpp
  src/terminal/text.cpp
  src/terminal/query.cpp
  src/terminal/model.cpp
  src/terminal/picture.cpp)
target_include_directories(mirano_terminal PUBLIC src PRIVATE ${CHAFA_INCLUDE_DIRS})
target_compile_options(mirano_terminal PRIVATE ${CHAFA_CFLAGS_OTHER} ${MIRANO_WARNINGS})
target_link_libraries(mirano_terminal PUBLIC mirano_sim_board mirano_encode mirano_text ${CMAKE_DL_LIBS})

# mirano: the terminal plays the PC-9801's monitor.
add_executable(mirano src/main/main.cpp src/terminal/platform_terminal.cpp)
target_link_libraries(mirano PRIVATE mirano_core mirano_terminal)
# The C++ runtime linked in: the dynamic loader then has far fewer symbols
# to bind at start-up and the process less to map. Sanitizer builds keep
# the shared runtime they expect.
if(NOT MIRANO_SANITIZE)
  target_link_options(mirano PRIVATE -static-libstdc++ -static-libgcc)
endif()
target_compile_options(mirano PRIVATE ${MIRANO_WARNINGS})

# mirano-window: the board in a desktop window of its own (SDL2, X11 or
# Wayland), the text and the keys as in mirano, whose console it hands
# every call that has no window to serve (terminal/console.h). Only SDL's
# headers at build time: the window's process loads the library (see
# window/window_child.cpp).
pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
if(SDL2_FOUND)
  add_executable(mirano-window src/main/main.cpp
    src/window/platform_window.cpp
    src/window/text_plane.cpp
    src/window/window_child.cpp
    src/window/window_place.cpp)
  target_include_directories(mirano-window PRIVATE ${SDL2_INCLUDE_DIRS})
  target_compile_options(mirano-window PRIVATE ${MIRANO_WARNINGS})
  target_link_libraries(mirano-window PRIVATE mirano_core mirano_terminal)
  # SDL, loaded at run time, creates its X11 surface's shared memory through
  # the window's own shmget (window/window_child.cpp).
  target_link_options(mirano-window PRIVATE -Wl,--export-dynamic-symbol=shmget)
  if(NOT MIRANO_SANITIZE)
    target_link_options(mirano-window PRIVATE -static-libstdc++ -static-libgcc)
  endif()
else()
  message(STATUS "SDL2 (libsdl2-dev) not found: mirano-window is not built")
endif()
endif()  # libchafa and libpng

# mirano-shot: no terminal; the board's picture is saved as a PNG file.
if(TARGET mirano_encode)
  add_executable(mirano-shot src/headless/mirano_shot.cpp
    src/headless/platform_headless.cpp
    src/headless/console_none.cpp
    src/headless/png_writer.cpp)
  target_link_libraries(mirano-shot PRIVATE mirano_core mirano_sim_board mirano_encode mirano_text)
  target_compile_options(mirano-shot PRIVATE ${MIRANO_WARNINGS})
endif()

# The developer tools' programs live in tools/, each in a folder of its
# own beside the scripts that use it (compare-outputs, bench).

# mirano-portlog: no terminal; every port write of the run goes to a log
# file, for comparing two builds write by write.
add_executable(mirano-portlog tools/portlog/mirano_portlog.cpp src/headless/console_none.cpp)
target_link_libraries(mirano-portlog PRIVATE mirano_core mirano_text)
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
