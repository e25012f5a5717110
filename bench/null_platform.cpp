// A platform that does nothing: no board, no console. The benchmark never
// runs the display stages, so only an error would reach it.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

void out_byte(uint16_t, uint8_t) {}
void out_word(uint16_t, uint16_t) {}
int16_t console_key_waiting() { return 0; }
int16_t console_read_key() { return 27; }
void console_put_char(int16_t) {}
void console_write_text(const char* text, size_t length) { std::fwrite(text, 1, length, stderr); }
void text_display_off() {}
void text_display_on() {}

void platform_exit(int code) {
    std::fprintf(stderr, "mirano_bench: the decoder stopped with exit code %d\n", code);
    std::exit(code);
}
