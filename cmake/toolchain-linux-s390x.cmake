# Cross build for Linux on s390x with Debian's cross compiler
# (g++-s390x-linux-gnu) and the target's libraries installed through
# multiarch (libpng-dev:ARCH). The programs and the tests run under
# qemu-user (qemu-user-static), which is the emulator CTest and the test
# discovery use. tools/cross-build sets this up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MIRANO_TARGET_TRIPLET s390x-linux-gnu)

set(CMAKE_C_COMPILER ${MIRANO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIRANO_TARGET_TRIPLET}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
