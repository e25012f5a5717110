# Cross build for Linux on 32-bit ARM with hardware floating point (armhf)
# with Debian's cross compiler (g++-arm-linux-gnueabihf) and the target's
# libraries installed through multiarch (libpng-dev:armhf). The programs
# and the tests run under qemu-user (qemu-arm-static), which is the
# emulator CTest and the test discovery use. tools/cross-build sets this up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MIRANO_TARGET_TRIPLET arm-linux-gnueabihf)
set(MIRANO_QEMU_NAME arm)

set(CMAKE_C_COMPILER ${MIRANO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIRANO_TARGET_TRIPLET}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
