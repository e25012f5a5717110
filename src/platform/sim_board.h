// The simulated frame-buffer board: the port protocol goes in, a 640 x 400
// RGB picture comes out. Every platform's out_byte/out_word forwards here,
// and every consumer (terminal, capture tool, tests) reads the picture here.
#pragma once

#include <cstdint>

#include "board/board_ports.h"

// What the real board keeps: the controller's registers, the display flag,
// the row and column latches, the colour latches and the picture (768 KB).
struct sim_board_state {
    uint8_t crtc_index;
    uint8_t crtc[256];
    bool gdc_written;  // all-zero power-on state keeps the board in .bss
    uint8_t gdc_command;
    bool display_on;
    uint16_t column;
    uint16_t row;
    uint8_t red;
    uint8_t green;
    // A row that has had nothing but black written to it since power-on is
    // still all zero, so a black pixel there is not stored: clearing a fresh
    // board then touches none of the picture's pages.
    bool row_drawn[SCREEN_HEIGHT];
    // Set when the row latch is written, so that a pixel costs one test
    // and no multiplication: for a drawn row on the screen, one more than
    // its first pixel's index in `picture`; else 0 (power-on: row 0 not
    // drawn yet).
    uint32_t drawn_row_start;
    uint8_t picture[SCREEN_HEIGHT * SCREEN_WIDTH][3];
};
extern sim_board_state sim_board;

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
        const unsigned column = board.column;
        if (column >= SCREEN_WIDTH) break;  // off the screen: nothing changes
        if (board.drawn_row_start == 0) {
            // Below the screen, or black on a row still all black: no change.
            if (board.row >= SCREEN_HEIGHT || (board.red | board.green | value) == 0) break;
            board.row_drawn[board.row] = true;
            board.drawn_row_start = board.row * uint32_t{SCREEN_WIDTH} + 1;
        }
        // Indexed, not through a pointer: the compiler then knows that the
        // stores stay inside the picture and keeps the latches in registers.
        const uint32_t at = board.drawn_row_start - 1 + column;
        board.picture[at][0] = board.red;
        board.picture[at][1] = board.green;
        board.picture[at][2] = value;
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
    case PORT_Y:
        sim_board.row = value;
        sim_board.drawn_row_start =
            value < SCREEN_HEIGHT && sim_board.row_drawn[value] ? value * uint32_t{SCREEN_WIDTH} + 1 : 0;
        break;
    default:
        // A word written to a byte port: the low byte arrives there.
        sim_board_out_byte(port, static_cast<uint8_t>(value));
        break;
    }
}

bool sim_board_display_on();
// 640 x 400 pixels, 3 bytes each (R, G, B), row after row.
const uint8_t* sim_board_picture();
// The value last written to controller register r (0..255).
uint8_t sim_board_crtc_register(int r);
// The last command byte written to the PC-9801 GDC port, -1 if none.
int sim_board_gdc_command();
// Power-on state: display off, registers zero, picture black.
void sim_board_reset();
