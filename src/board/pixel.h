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

// The rectangle of out_pixels as the port writes it stands for, in their
// order, through the two writes of whoever carries them out one at a time:
// a platform's own out_word and out_byte, or the simulated board's. This is
// the protocol's one expansion.
template <void (*WORD)(uint16_t, uint16_t), void (*BYTE)(uint16_t, uint8_t)>
inline void expand_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r, const uint8_t* g,
                          const uint8_t* b, ptrdiff_t stride) {
    for (int k = 0; k < rows; ++k) {
        WORD(PORT_Y, static_cast<uint16_t>(row + k));
        const ptrdiff_t at = k * stride;
        for (int i = 0; i < count; ++i) {
            WORD(PORT_X, static_cast<uint16_t>(column + i));
            BYTE(PORT_RED, r[at + i]);
            BYTE(PORT_GREEN, g[at + i]);
            BYTE(PORT_BLUE, b[at + i]);
        }
    }
}

// out_pixels for platforms that take every write one at a time.
inline void out_pixels_one_by_one(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                                  const uint8_t* g, const uint8_t* b, ptrdiff_t stride) {
    expand_pixels<out_word, out_byte>(row, rows, column, count, r, g, b, stride);
}
