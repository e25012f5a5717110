// The capture tool's platform: no terminal at all (console_none.cpp), and
// at the end of the run the board's picture is saved as a PNG file while
// its display is on.

#include "headless/platform_headless.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/report_output.h"
#include "headless/png_writer.h"
#include "sim_board/sim_board.h"

const char* headless_png_path = nullptr;

void out_byte(uint16_t port, uint8_t value) { sim_board_out_byte(port, value); }
void out_word(uint16_t port, uint16_t value) { sim_board_out_word(port, value); }
void out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r, const uint8_t* g,
                const uint8_t* b, ptrdiff_t stride) {
    sim_board_out_pixels(row, rows, column, count, r, g, b, stride);
}

void platform_exit(int code) {
    code = report_output_exit_code(code);
    if (headless_png_path != nullptr) {
        if (!sim_board_display_on()) {
            std::fprintf(stderr, "mirano-shot: the board was not switched on; no picture saved\n");
        } else if (!write_board_png(headless_png_path)) {
            std::exit(EXIT_OUTPUT_FAILED);
        }
    }
    std::exit(code);
}
