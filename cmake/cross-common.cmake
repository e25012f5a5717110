# The part of the cross toolchain files that does not depend on the target
# (cmake/toolchain-linux-*.cmake set CMAKE_SYSTEM_PROCESSOR and
# MIRANO_TARGET_TRIPLET, and MIRANO_QEMU_NAME where qemu names the
# processor otherwise, then include this).

# Libraries and headers of the target only: its multiarch folders, the
# cross compiler's own sysroot, and prefixes given on the command line
# (CMAKE_PREFIX_PATH, e.g. a GoogleTest built with the cross compiler).
# Programs (cjpeg, pkg-config) are the build machine's.
set(MIRANO_CROSS_SYSROOT /usr/${MIRANO_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${MIRANO_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_LIBRARY_ARCHITECTURE ${MIRANO_TARGET_TRIPLET})
# The build machine's own libraries must not be taken for the target's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)

# pkg-config sees the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MIRANO_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The target's programs are linked statically and run under qemu-user:
# they need no dynamic loader or libraries of the target at run time.
# (qemu's -L prefix for a dynamic loader would do as well, but qemu 7.2
# then hangs in a child between fork and exec, and the tests start cjpeg.)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# A static program loads no library at run time: libpng is linked in.
set(MIRANO_PNG_LINKED ON CACHE BOOL "" FORCE)
# Static libraries only; the platform's defaults, which name shared ones
# first, are set by project(), after this file.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/cross-static.cmake)
if(NOT DEFINED MIRANO_QEMU_NAME)
  set(MIRANO_QEMU_NAME ${CMAKE_SYSTEM_PROCESSOR})
endif()
find_program(MIRANO_QEMU qemu-${MIRANO_QEMU_NAME}-static qemu-${MIRANO_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRANO_QEMU})
