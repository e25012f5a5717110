// A platform with no board: port writes go nowhere, the console is that of
// console_none.cpp. The benchmark never runs the display stages, so only an
// error would reach it.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

void out_byte(uint16_t, uint8_t) {}
void out_word(uint16_t, uint16_t) {}
void out_pixels(uint16_t, int, uint16_t, int, const uint8_t*, const uint8_t*, const uint8_t*, ptrdiff_t) {}

void platform_exit(int code) {
    std::fprintf(stderr, "mirano_bench: the decoder stopped with exit code %d\n", code);
    std::exit(code);
}
