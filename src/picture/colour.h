// The one fixed-point YCbCr -> RGB conversion (JFIF), inline for the
// per-pixel paths of the strip fills and of block mode.
#pragma once

#include <cstdint>

#include "picture/picture.h"

// floor(v / 256) clamped to 0..255, deciding on the upper 16 bits alone.
inline uint8_t clamp_byte(int32_t v) {
    if ((v >> 16) == 0) return static_cast<uint8_t>(v >> 8);
    return v < 0 ? 0 : 255;
}

// Multipliers: 1.402, 0.34414, 0.71414 and 1.772, times 256, rounded. The
// 128 added to Y' makes the division by 256 round to nearest; the 128 added
// to Y undoes the level shift. Cb and Cr arrive centred on 0.
inline rgb_bytes convert_ycc(int16_t y, int16_t cb, int16_t cr) {
    const int32_t y1 = static_cast<int16_t>(y + 128) * 256 + 128;
    return rgb_bytes{
        clamp_byte(y1 + 359 * cr),
        clamp_byte(y1 - 88 * cb - 183 * cr),
        clamp_byte(y1 + 454 * cb),
    };
}

inline uint8_t grey_byte(int16_t y) {
    const int16_t v = static_cast<int16_t>(y + 128);
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v);
}
