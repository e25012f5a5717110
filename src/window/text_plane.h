// The PC-9801's text screen as the window draws it over the board: 80 x 25
// cells, filled from the viewer's Shift-JIS console bytes as the machine's
// console placed them. Layout only: no drawing, no glyphs.
#pragma once

#include <cstdint>

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

enum text_cell_kind : uint8_t {
    CELL_EMPTY,
    CELL_SINGLE,       // ASCII or half-width katakana: code is the byte
    CELL_DOUBLE_LEFT,  // a double-byte character: code is lead << 8 | trail
    CELL_DOUBLE_RIGHT, // its right half (code repeated)
};

struct text_cell {
    uint16_t code;
    uint8_t kind;
};

struct text_plane {
    text_cell cells[TEXT_ROWS][TEXT_COLUMNS];
    // Where the next character goes; column TEXT_COLUMNS after the last
    // cell of a line is filled (the next character starts a new line).
    int16_t row;
    int16_t column;
    uint8_t lead;  // a Shift-JIS lead byte waiting for its trail, or 0
};

// The empty screen, the cursor in the top left corner.
void text_plane_clear(text_plane& plane);

// One console byte: printable characters fill cells, CR returns, LF starts
// a new line (the viewer's C library sent CR LF for it), TAB goes to the
// next multiple of 8, BS steps back, BEL and other controls show nothing.
// A line feed below the last line scrolls the screen up.
void text_plane_put(text_plane& plane, uint8_t byte);
