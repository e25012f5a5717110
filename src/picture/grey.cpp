// The reduced strips: grey from the luma alone, and the 1/8 view with one
// pixel per block from the DC averages.

#include "main/decoder_state.h"
#include "picture/colour.h"
#include "picture/picture.h"

// Luma blocks cover the MCU exactly: one sample per pixel.
void fill_strip_mono(int16_t x) {
    decoder_state_record& ds = decoder_state;
    for (int i = 0; i < ds.vmax * 8; ++i) {
        uint8_t* out = ds.rows[0][i] + x;
        for (int bx = 0; bx < ds.hmax; ++bx) {
            const int16_t* y = ds.blocks[0][4 * bx + i / 8] + 8 * (i % 8);
            for (int s = 0; s < 8; ++s) out[8 * bx + s] = grey_byte(y[s]);
        }
    }
}

// The luma part of the general colour fill, with the grey level.
void fill_strip_mono_any(int16_t x) {
    decoder_state_record& ds = decoder_state;
    const int hmax = ds.hmax;
    const int h0 = ds.comp[0].h;
    for (int i = 0; i < ds.vmax * 8; ++i) {
        const int r = static_cast<int16_t>(i * ds.comp[0].v) / ds.vmax;
        uint8_t* out = ds.rows[0][i] + x;
        int counter = 0;
        int sample = 8;
        int block = -1;
        uint8_t held = 0;
        for (int m = 0; m < hmax * 8; ++m) {
            counter -= h0;
            if (counter <= 0) {
                counter = hmax;
                if (++sample >= 8) {
                    sample = 0;
                    ++block;
                }
                held = grey_byte(ds.blocks[0][4 * block + r / 8][8 * (r % 8) + sample]);
            }
            out[m] = held;
        }
    }
}

// The block of a component that strip position j (of hmax) or row i (of
// vmax) takes: j * H / hmax, without a division in the two usual cases
// (H = hmax gives j; H = 1 gives 0, since j < hmax).
inline int scaled_index(int j, int factor, int max) {
    if (factor == max) return j;
    if (factor == 1) return 0;
    return static_cast<int16_t>(j * factor) / max;
}

// The factors and row pointers are read once into locals: the byte stores
// could alias anything, so the compiler would fetch them again after each.
void fill_strip_eighth(int16_t x) {
    decoder_state_record& ds = decoder_state;
    const int column = x / 8;
    const int hmax = ds.hmax, vmax = ds.vmax;
    int h[3], v[3];
    for (int c = 0; c < 3; ++c) {
        h[c] = ds.comp[c].h;
        v[c] = ds.comp[c].v;
    }
    for (int i = 0; i < vmax; ++i) {
        const int16_t* block_row[3];
        for (int c = 0; c < 3; ++c) block_row[c] = ds.blocks[c][scaled_index(i, v[c], vmax)];
        uint8_t* const r = ds.rows[0][i] + column;
        uint8_t* const g = ds.rows[1][i] + column;
        uint8_t* const b = ds.rows[2][i] + column;
        for (int j = 0; j < hmax; ++j) {
            // Block (bx, by) is block 4 bx + by of its slot.
            const int16_t y = block_row[0][64 * 4 * scaled_index(j, h[0], hmax)];
            const int16_t cb = block_row[1][64 * 4 * scaled_index(j, h[1], hmax)];
            const int16_t cr = block_row[2][64 * 4 * scaled_index(j, h[2], hmax)];
            const rgb_bytes p = convert_ycc(y, cb, cr);
            r[j] = p.r;
            g[j] = p.g;
            b[j] = p.b;
        }
    }
}
