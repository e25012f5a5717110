// Sixel images of the board with a palette of their own: exactly the
// board's colours when it has at most 256, else 256 chosen for the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most colours one sixel image sets (xterm's and libsixel's limit).
constexpr int SIXEL_PALETTE_SIZE = 256;

struct sixel_palette {
    std::vector<uint32_t> colours;  // 0xRRGGBB
    bool exact;                     // the picture has no other colours
};

// The palette for an RGB picture (three bytes a pixel).
sixel_palette choose_sixel_palette(const uint8_t* rgb, int width, int height);

// The picture as one sixel image of exactly width x height pixels, every
// pixel set (nothing behind it shows through), each in the palette's entry
// nearest to its colour.
std::string encode_sixel(const uint8_t* rgb, int width, int height, const sixel_palette& palette);
