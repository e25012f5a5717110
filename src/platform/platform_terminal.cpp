// Interim terminal platform: plain standard output and standard input.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/sim_board.h"

void out_byte(uint16_t port, uint8_t value) { sim_board_out_byte(port, value); }
void out_word(uint16_t port, uint16_t value) { sim_board_out_word(port, value); }

int16_t console_key_waiting() { return 0; }

int16_t console_read_key() {
    int c = std::getchar();
    return static_cast<int16_t>(c == EOF ? 0x1A : c);
}

void console_put_char(int16_t) {}

void console_write_text(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }

void text_display_off() {}
void text_display_on() {}

void platform_exit(int code) {
    std::fflush(stdout);
    std::exit(code);
}
