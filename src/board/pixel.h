// The board's pixel protocol: the row once per screen row (PORT_Y), then per
// pixel the column and the three colour bytes; blue completes the pixel.
#pragma once

#include <cstddef>
#include <cstdint>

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

// out_pixels as the port writes themselves, in their order, for platforms
// that take every write one at a time.
inline void out_pixels_one_by_one(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                                  const uint8_t* g, const uint8_t* b, ptrdiff_t stride) {
    for (int k = 0; k < rows; ++k) {
        out_word(PORT_Y, static_cast<uint16_t>(row + k));
        const ptrdiff_t at = k * stride;
        for (int i = 0; i < count; ++i) {
            out_word(PORT_X, static_cast<uint16_t>(column + i));
            out_byte(PORT_RED, r[at + i]);
            out_byte(PORT_GREEN, g[at + i]);
            out_byte(PORT_BLUE, b[at + i]);
        }
    }
}
