# Cross build for Linux on aarch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the target's libraries installed through
# multiarch (libpng-dev:ARCH). The programs and the tests run under
# qemu-user (qemu-user-static), which is the emulator CTest and the test
# discovery use. tools/cross-build sets this up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MIRANO_TARGET_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${MIRANO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIRANO_TARGET_TRIPLET}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
