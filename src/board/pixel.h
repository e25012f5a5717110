// The board's pixel protocol: the row once per screen row (PORT_Y), then per
// pixel the column and the three colour bytes; blue completes the pixel.
#pragma once

#include "board/board_ports.h"
#include "platform/platform.h"

inline void board_row(int row) {
    out_word(PORT_Y, static_cast<uint16_t>(row));
}

inline void board_pixel(int column, uint8_t r, uint8_t g, uint8_t b) {
    out_word(PORT_X, static_cast<uint16_t>(column));
    out_byte(PORT_RED, r);
    out_byte(PORT_GREEN, g);
    out_byte(PORT_BLUE, b);
}
