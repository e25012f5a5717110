# The executables: each links the core with one platform of its own.

# mirano: the terminal plays the PC-9801's monitor.
# libchafa draws the board's picture in whatever the terminal supports.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CHAFA REQUIRED IMPORTED_TARGET chafa)
add_executable(mirano src/main/main.cpp
  src/platform/platform_terminal.cpp
  src/platform/terminal_tty.cpp
  src/platform/terminal_text.cpp
  src/platform/terminal_picture.cpp)
# Only chafa's headers at build time: the library itself is loaded when
# there is a terminal to draw on (see terminal_picture.cpp).
target_include_directories(mirano PRIVATE ${CHAFA_INCLUDE_DIRS})
target_compile_options(mirano PRIVATE ${CHAFA_CFLAGS_OTHER})
target_link_libraries(mirano PRIVATE mirano_core mirano_sim_board ${CMAKE_DL_LIBS})
# The C++ runtime linked in: the dynamic loader then has far fewer symbols
# to bind at start-up (about 0.4 ms of every run) and the process about
# 0.9 MB less to map. Sanitizer builds keep the shared runtime they expect.
if(NOT MIRANO_SANITIZE)
  target_link_options(mirano PRIVATE -static-libstdc++ -static-libgcc)
endif()
target_compile_options(mirano PRIVATE ${MIRANO_WARNINGS})

# mirano-shot: no terminal; the board's picture is saved as a PNG file.
find_package(PNG REQUIRED)
add_executable(mirano-shot src/main/mirano_shot.cpp
  src/platform/platform_headless.cpp
  src/platform/console_none.cpp
  src/platform/png_writer.cpp)
target_link_libraries(mirano-shot PRIVATE mirano_core mirano_sim_board PNG::PNG)
target_compile_options(mirano-shot PRIVATE ${MIRANO_WARNINGS})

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

# cmake --install: both programs and the manual page.
include(GNUInstallDirs)
install(TARGETS mirano mirano-shot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/mirano.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
