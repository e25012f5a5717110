// Block mode: each decoded MCU straight onto the board, converted pixel by
// pixel from the block area with the same arithmetic as the colour strips.

#include "board/board.h"
#include "board/pixel.h"
#include "main/decoder_state.h"
#include "picture/colour.h"

namespace {

inline void put_ycc(int column, int16_t y, int16_t cb, int16_t cr) {
    const rgb_bytes p = convert_ycc(y, cb, cr);
    board_pixel(column, p.r, p.g, p.b);
}

int mcu_rows(int16_t mcu_row, int height) {
    const int left = decoder_state.height - mcu_row;
    return left < height ? left : height;
}

// Luma one block wide (h1v1, h1v2): one pixel at a time, up to the width.
template <int LH>
void put_mcu_narrow(int16_t mcu_col, int16_t mcu_row) {
    const decoder_state_record& ds = decoder_state;
    const int rows = mcu_rows(mcu_row, 8 * LH);
    const int32_t bottom = board_shown_area(MODE_BLOCK).bottom;
    const int left = ds.width - mcu_col;
    const int columns = left < 8 ? left : 8;
    const int screen = mcu_col - ds.x_offset + ds.screen_x;
    for (int i = 0; i < rows; ++i) {
        if (mcu_row + i >= bottom) return;
        board_row(mcu_row + i);
        const int16_t* y = ds.blocks[0][i / 8] + 8 * (i % 8);
        const int16_t* cb = ds.blocks[1][0] + 8 * (i / LH);
        const int16_t* cr = ds.blocks[2][0] + 8 * (i / LH);
        for (int x = 0; x < columns; ++x) put_ycc(screen + x, y[x], cb[x], cr[x]);
    }
}

// Luma two blocks wide (h2v1, h2v2): pixels in pairs sharing one chroma
// sample. An odd limit draws the pair's right pixel one column past the
// picture's edge, from the MCU's sample there.
template <int LH>
void put_mcu_wide(int16_t mcu_col, int16_t mcu_row) {
    const decoder_state_record& ds = decoder_state;
    const int rows = mcu_rows(mcu_row, 8 * LH);
    const int32_t bottom = board_shown_area(MODE_BLOCK).bottom;
    int limit[2];
    if (mcu_col + 16 < ds.width) {
        limit[0] = 8;
        limit[1] = 8;
    } else if (mcu_col + 8 < ds.width) {
        limit[0] = 8;
        limit[1] = ds.width - mcu_col - 8;
    } else {
        limit[0] = ds.width - mcu_col;
        limit[1] = 0;
    }
    const int screen = mcu_col - ds.x_offset + ds.screen_x;
    for (int i = 0; i < rows; ++i) {
        if (mcu_row + i >= bottom) return;
        board_row(mcu_row + i);
        const int16_t* cb = ds.blocks[1][0] + 8 * (i / LH);
        const int16_t* cr = ds.blocks[2][0] + 8 * (i / LH);
        for (int k = 0; k < 2; ++k) {
            const int16_t* y = ds.blocks[0][4 * k + i / 8] + 8 * (i % 8);
            for (int c = 0; c < limit[k]; c += 2) {
                const int x = 8 * k + c;
                const int chroma = x / 2;
                put_ycc(screen + x, y[c], cb[chroma], cr[chroma]);
                put_ycc(screen + x + 1, y[c + 1], cb[chroma], cr[chroma]);
            }
        }
    }
}

}  // namespace

void put_mcu_h1v1(int16_t mcu_col, int16_t mcu_row) { put_mcu_narrow<1>(mcu_col, mcu_row); }
void put_mcu_h1v2(int16_t mcu_col, int16_t mcu_row) { put_mcu_narrow<2>(mcu_col, mcu_row); }
void put_mcu_h2v1(int16_t mcu_col, int16_t mcu_row) { put_mcu_wide<1>(mcu_col, mcu_row); }
void put_mcu_h2v2(int16_t mcu_col, int16_t mcu_row) { put_mcu_wide<2>(mcu_col, mcu_row); }
