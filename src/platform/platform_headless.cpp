// The capture tool's platform: no terminal at all. Text goes to standard
// output unchanged, the closing key wait is answered at once with ESC (so
// the board keeps its picture), and at the end of the run the board's
// picture is saved as a PNG file while its display is on.

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/png_writer.h"
#include "platform/sim_board.h"

const char* headless_png_path = nullptr;

void out_byte(uint16_t port, uint8_t value) { sim_board_out_byte(port, value); }
void out_word(uint16_t port, uint16_t value) { sim_board_out_word(port, value); }

int16_t console_key_waiting() { return 0; }
int16_t console_read_key() { return 27; }
void console_put_char(int16_t) {}
void console_write_text(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }
void text_display_off() {}
void text_display_on() {}

void platform_exit(int code) {
    std::fflush(stdout);
    if (headless_png_path != nullptr) {
        if (!sim_board_display_on()) {
            std::fprintf(stderr, "mirano-shot: the board was not switched on; no picture saved\n");
        } else if (!write_board_png(headless_png_path)) {
            std::exit(EXIT_PNG_FAILED);
        }
    }
    std::exit(code);
}
