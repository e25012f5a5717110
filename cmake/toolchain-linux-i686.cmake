# Cross build for Linux on 32-bit x86 (i686) with Debian's cross compiler
# (g++-i686-linux-gnu) and the target's libraries installed through
# multiarch (libpng-dev:i386). The programs and the tests run under
# qemu-user (qemu-i386-static), which is the emulator CTest and the test
# discovery use. tools/cross-build sets this up. The vector units are
# x86-64's: this build compiles the plain code.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MIRANO_TARGET_TRIPLET i686-linux-gnu)
set(MIRANO_QEMU_NAME i386)

set(CMAKE_C_COMPILER ${MIRANO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIRANO_TARGET_TRIPLET}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
