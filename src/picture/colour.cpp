// Colour strips: chroma replicated up to the luma grid (no interpolation),
// every pixel converted, one MCU at a time into the strip at column x.

#include "picture/colour.h"

#include "main/decoder_state.h"
#include "picture/picture.h"

rgb_bytes ycc_to_rgb(int16_t y, int16_t cb, int16_t cr) {
    return convert_ycc(y, cb, cr);
}

uint8_t grey_level(int16_t y) {
    return grey_byte(y);
}

namespace {

inline const int16_t* block_of(int slot, int bx, int by) {
    return decoder_state.blocks[slot][4 * bx + by];
}

inline void put_pixel(int row, int column, rgb_bytes p) {
    decoder_state.rows[0][row][column] = p.r;
    decoder_state.rows[1][row][column] = p.g;
    decoder_state.rows[2][row][column] = p.b;
}

// One pass for the four fast layouts: luma of lw x lh blocks over one
// chroma block; chroma sample (i * 8 / mcu_h, m * 8 / mcu_w).
template <int LW, int LH>
inline void fill_fast(int16_t x) {
    const int16_t* cb = block_of(1, 0, 0);
    const int16_t* cr = block_of(2, 0, 0);
    for (int i = 0; i < 8 * LH; ++i) {
        const int chroma_row = 8 * (i / LH);
        for (int bx = 0; bx < LW; ++bx) {
            const int16_t* y = block_of(0, bx, i / 8) + 8 * (i % 8);
            for (int s = 0; s < 8; ++s) {
                const int m = 8 * bx + s;
                const int chroma = chroma_row + m / LW;
                put_pixel(i, x + m, convert_ycc(y[s], cb[chroma], cr[chroma]));
            }
        }
    }
}

}  // namespace

void fill_strip_h1v1(int16_t x) { fill_fast<1, 1>(x); }
void fill_strip_h2v1(int16_t x) { fill_fast<2, 1>(x); }
void fill_strip_h1v2(int16_t x) { fill_fast<1, 2>(x); }
void fill_strip_h2v2(int16_t x) { fill_fast<2, 2>(x); }

// Any layout: proportional rows, and per component an add-and-compare
// stepper that fetches a new sample every ceil(hmax / H) pixels.
void fill_strip_any(int16_t x) {
    const decoder_state_record& ds = decoder_state;
    const int hmax = ds.hmax;
    const int vmax = ds.vmax;
    for (int i = 0; i < vmax * 8; ++i) {
        int source_row[3];
        int counter[3];
        int sample[3];
        int block[3];
        int16_t held[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            source_row[c] = static_cast<int16_t>(i * ds.comp[c].v) / vmax;
            counter[c] = 0;
            sample[c] = 8;
            block[c] = -1;
        }
        for (int m = 0; m < hmax * 8; ++m) {
            for (int c = 0; c < 3; ++c) {
                counter[c] -= ds.comp[c].h;
                if (counter[c] > 0) continue;
                counter[c] = hmax;
                if (++sample[c] >= 8) {
                    sample[c] = 0;
                    ++block[c];
                }
                const int r = source_row[c];
                held[c] = block_of(c, block[c], r / 8)[8 * (r % 8) + sample[c]];
            }
            put_pixel(i, x + m, convert_ycc(held[0], held[1], held[2]));
        }
    }
}
