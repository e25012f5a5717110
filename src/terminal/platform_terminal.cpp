// mirano's platform: the simulated board behind the ports, the terminal as
// the console and the monitor.

#include "platform/platform.h"
#include "platform/report_output.h"
#include "sim_board/sim_board.h"
#include "terminal/console.h"

void out_byte(uint16_t port, uint8_t value) { sim_board_out_byte(port, value); }
void out_word(uint16_t port, uint16_t value) { sim_board_out_word(port, value); }
void out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r, const uint8_t* g,
                const uint8_t* b, ptrdiff_t stride) {
    sim_board_out_pixels(row, rows, column, count, r, g, b, stride);
}

int16_t console_key_waiting() { return terminal_console_key_waiting(); }
int16_t console_read_key() { return terminal_console_read_key(); }
void console_put_char(int16_t c) { terminal_console_put_char(c); }
void console_write_text(const char* text, size_t length) { terminal_console_write_text(text, length); }
void text_display_off() { terminal_text_display_off(); }
void text_display_on() { terminal_text_display_on(); }
// The terminal shows the board only once the text screen is hidden; the
// report's lines go out as the input comes.
void platform_input_may_wait(int fd) { report_output_before_wait(fd); }
void platform_exit(int code) { terminal_platform_exit(code); }
