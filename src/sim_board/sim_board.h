// The simulated frame-buffer board: the port protocol goes in, a 640 x 400
// RGB picture comes out. Every platform's out_byte/out_word/out_pixels
// forwards here, and every consumer (terminal, capture tool, tests) reads
// the picture here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board_ports.h"

// What the real board keeps: the controller's registers, the display flag,
// the row and column latches and the colour latches; the picture follows.
struct sim_board_state {
    uint8_t crtc_index;
    uint8_t crtc[256];
    bool gdc_written;  // all-zero power-on state keeps the board in .bss
    uint8_t gdc_command;
    bool display_on;
    // The latches hold 16- and 8-bit port values in 32 bits: compared and
    // stored as they are, with no widening on the way.
    uint32_t column;
    uint32_t row;
    uint32_t red;
    uint32_t green;
    // A row that has had nothing but black written to it since power-on is
    // still all zero, so a black pixel there is not stored: clearing a fresh
    // board then touches none of the picture's pages.
    bool row_drawn[SCREEN_HEIGHT];
    // Both set when the row latch is written, so that a pixel on a drawn
    // row costs one comparison and its stores: the columns stored without
    // further tests (640 for a drawn row on the screen, else 0), and the
    // index in sim_board_pixels of the latched row's first pixel (0 below
    // the screen).
    uint32_t stored_columns;
    uint32_t row_start;
    // The picture's memory has been laid out (sim_board_pixels).
    bool memory_set_up;
    // For the tests alone: set, sim_board_out_pixels stores with plain byte
    // stores even where the processor offers vector ones (both must leave
    // the same board). sim_board_reset clears it.
    bool plain_stores;
};
extern sim_board_state sim_board;

// The picture, 3 bytes a pixel (R, G, B; 768 KB, untouched until drawn on).
// Three bytes a pixel, not four: a quarter fewer pages to touch, and the
// first touch of a page costs more than the one store a pixel that a word
// would save.
//
// The first touch of each 4 KB page is a fault, and on a screen-sized
// picture the board's 188 of them cost more than the decoding. One 2 MB
// page (a transparent huge page, which the kernel may give on request)
// costs about as much as 24 small ones. So where the kernel allows it the
// picture lies in memory of its own, laid out when the first row is drawn
// on (or the picture is first read): its first SIM_BOARD_LEAD bytes on
// small pages, the rest on one 2 MB page. A picture of a few rows touches
// only a few small pages and never the large one; a tall one pays for the
// lead's few faults and the one large page. Elsewhere, and until then, the
// picture is a zero-initialised array of the program's.
constexpr size_t SIM_BOARD_LARGE_PAGE = size_t{1} << 21;
constexpr size_t SIM_BOARD_LEAD = 8 * 4096;
static_assert(size_t{SCREEN_HEIGHT} * SCREEN_WIDTH * 3 - SIM_BOARD_LEAD <= SIM_BOARD_LARGE_PAGE);
extern uint8_t (*sim_board_pixels)[3];

// Lays out the picture's memory; the picture is still all black.
[[gnu::cold, gnu::noinline]] void sim_board_set_up_memory();

// A row's first coloured pixel is about to be stored.
inline void sim_board_row_drawn(uint32_t row) {
    if (!sim_board.memory_set_up) [[unlikely]] sim_board_set_up_memory();
    sim_board.row_drawn[row] = true;
}

// The port writes, inline: each platform that shows or saves the board
// defines out_byte/out_word as these, and the release build's link-time
// optimisation then puts them into the writers' loops.
inline void sim_board_out_byte(uint16_t port, uint8_t value) {
    sim_board_state& board = sim_board;
    switch (port) {
    case PORT_CRTC_INDEX: board.crtc_index = value; break;
    case PORT_CRTC_DATA: board.crtc[board.crtc_index] = value; break;
    case PORT_RED: board.red = value; break;
    case PORT_GREEN: board.green = value; break;
    case PORT_BLUE: {
        const uint32_t column = board.column;
        // Black known as black where this is inlined (the board clear) first
        // asks whether the row is still all black. The answer does not change
        // along the row, so the compiler drops the clear's loop over a fresh
        // row altogether; asked of every pixel, it would cost each a test.
        const bool black = (board.red | board.green | value) == 0;
        if (__builtin_constant_p(black) && black && board.stored_columns == 0) break;
        if (column >= board.stored_columns) [[unlikely]] {
            // Off the screen, or black on a row still all black: no change.
            if (column >= SCREEN_WIDTH || board.row >= SCREEN_HEIGHT || black) break;
            sim_board_row_drawn(board.row);
            board.stored_columns = SCREEN_WIDTH;
        }
        const uint32_t at = board.row_start + column;
        uint8_t* to = sim_board_pixels[at];
        to[0] = static_cast<uint8_t>(board.red);
        to[1] = static_cast<uint8_t>(board.green);
        to[2] = value;
        break;
    }
    case PORT_DISPLAY: board.display_on = (value & 1) != 0; break;
    case PORT_GDC_COMMAND:
        board.gdc_command = value;
        board.gdc_written = true;
        break;
    default: break;
    }
}

inline void sim_board_out_word(uint16_t port, uint16_t value) {
    switch (port) {
    case PORT_X: sim_board.column = value; break;
    case PORT_Y: {
        const bool on_screen = value < SCREEN_HEIGHT;
        sim_board.row = value;
        sim_board.row_start = on_screen ? value * uint32_t{SCREEN_WIDTH} : 0;
        sim_board.stored_columns = on_screen && sim_board.row_drawn[value] ? SCREEN_WIDTH : 0;
        break;
    }
    default:
        // A word written to a byte port: the low byte arrives there.
        sim_board_out_byte(port, static_cast<uint8_t>(value));
        break;
    }
}

// out_pixels on the simulated board: the picture and the latches exactly as
// the port writes it stands for leave them, the pixels stored a row at a
// time. A run that crosses column 65535 takes the writes one by one.
void sim_board_out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                          const uint8_t* g, const uint8_t* b, ptrdiff_t stride);

bool sim_board_display_on();
// 640 x 400 pixels, 3 bytes each (R, G, B), row after row.
const uint8_t* sim_board_picture();
// The value last written to controller register r (0..255).
uint8_t sim_board_crtc_register(int r);
// The last command byte written to the PC-9801 GDC port, -1 if none.
int sim_board_gdc_command();
// Power-on state: display off, registers zero, picture black.
void sim_board_reset();
