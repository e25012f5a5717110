// The reduced strips: grey from the luma alone, and the 1/8 view with one
// pixel per block from the DC averages.

#include "main/decoder_state.h"
#include "picture/colour.h"
#include "picture/picture.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// grey_byte on 8 or 16 samples: the 16-bit wrap of Y + 128, then packuswb's
// unsigned saturation is the clamp to 0..255. The factors are read once:
// a vector store may alias any field of the state.
void fill_strip_mono_sse2(int16_t x) {
    decoder_state_record& ds = decoder_state;
    const __m128i level = _mm_set1_epi16(128);
    const int rows = ds.vmax * 8;
    const int hmax = ds.hmax;
    for (int i = 0; i < rows; ++i) {
        uint8_t* out = ds.rows[0][i] + x;
        for (int bx = 0; bx < hmax; ++bx) {
            const int16_t* y = ds.blocks[0][4 * bx + i / 8] + 8 * (i % 8);
            const __m128i v = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), level);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * bx), _mm_packus_epi16(v, v));
        }
    }
}

// Two rows of a block at a time (adjacent there), each to its strip row.
__attribute__((target("avx2"))) void fill_strip_mono_avx2(int16_t x) {
    decoder_state_record& ds = decoder_state;
    const __m256i level = _mm256_set1_epi16(128);
    const int rows = ds.vmax * 8;
    const int hmax = ds.hmax;
    for (int i = 0; i < rows; i += 2) {
        uint8_t* out = ds.rows[0][i] + x;
        uint8_t* next = ds.rows[0][i + 1] + x;
        for (int bx = 0; bx < hmax; ++bx) {
            const int16_t* y = ds.blocks[0][4 * bx + i / 8] + 8 * (i % 8);
            const __m256i v = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)), level);
            const __m256i bytes = _mm256_packus_epi16(v, v);  // row i in the lower half, i + 1 in the upper
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * bx), _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(next + 8 * bx), _mm256_extracti128_si256(bytes, 1));
        }
    }
}
#endif

}  // namespace

// Luma blocks cover the MCU exactly: one sample per pixel.
void fill_strip_mono(int16_t x) {
    decoder_state_record& ds = decoder_state;
#if defined(__x86_64__)
    if (ds.vector_unit == VECTOR_AVX2) {
        fill_strip_mono_avx2(x);
        return;
    }
    if (ds.vector_unit == VECTOR_SSE2) {
        fill_strip_mono_sse2(x);
        return;
    }
#endif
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

void fill_strip_eighth(int16_t x) {
    decoder_state_record& ds = decoder_state;
    const int column = x / 8;
    const int hmax = ds.hmax, vmax = ds.vmax;
    for (int i = 0; i < vmax; ++i) {
        int by[3];
        for (int c = 0; c < 3; ++c) by[c] = scaled_index(i, ds.comp[c].v, vmax);
        for (int j = 0; j < hmax; ++j) {
            int16_t dc[3];
            for (int c = 0; c < 3; ++c) dc[c] = ds.blocks[c][4 * scaled_index(j, ds.comp[c].h, hmax) + by[c]][0];
            const rgb_bytes p = convert_ycc(dc[0], dc[1], dc[2]);
            ds.rows[0][i][column + j] = p.r;
            ds.rows[1][i][column + j] = p.g;
            ds.rows[2][i][column + j] = p.b;
        }
    }
}

// fill_strip_eighth for count MCUs from x on, reading each block's mean
// from means (MCU after MCU, an MCU's blocks in decoding order) where
// fill_strip_eighth reads element 0 of the block in the block area. A block
// it reads that the scan's layout never decodes is read from the block
// area itself, which no decoder writes there.
void fill_strip_eighth_run(int16_t x, int32_t count, const int16_t* means) {
    decoder_state_record& ds = decoder_state;
    const int hmax = ds.hmax, vmax = ds.vmax;
    // An MCU's blocks in decoding order: component after component (the
    // scan's), row by row within one (by * H + bx).
    int first[4] = {0, 0, 0, 0};
    int per_mcu = 0;
    for (int c = 0; c < ds.ncomp; ++c) {
        const component_spec& k = ds.comp[ds.scan[c].comp_index];
        first[c & 3] = per_mcu;
        per_mcu += k.h * k.v;
    }
    // For every pixel and component, the block that fill_strip_eighth takes
    // (its index from comp[c]'s factors): its place among the means, or -1
    // and the value the block area holds.
    int at[4][4][3];
    int16_t held[4][4][3];
    for (int i = 0; i < vmax; ++i) {
        for (int j = 0; j < hmax; ++j) {
            for (int c = 0; c < 3; ++c) {
                const int by = scaled_index(i, ds.comp[c].v, vmax);
                const int bx = scaled_index(j, ds.comp[c].h, hmax);
                const component_spec& k = ds.comp[ds.scan[c].comp_index];
                held[i][j][c] = ds.blocks[c][4 * bx + by][0];
                at[i][j][c] = by < k.v && bx < k.h ? first[c] + by * k.h + bx : -1;
            }
        }
    }
    for (int32_t n = 0; n < count; ++n, means += per_mcu) {
        const int column = (x + n * 8 * hmax) / 8;
        for (int i = 0; i < vmax; ++i) {
            uint8_t* r = ds.rows[0][i] + column;
            uint8_t* g = ds.rows[1][i] + column;
            uint8_t* b = ds.rows[2][i] + column;
            for (int j = 0; j < hmax; ++j) {
                int16_t dc[3];
                for (int c = 0; c < 3; ++c) dc[c] = at[i][j][c] >= 0 ? means[at[i][j][c]] : held[i][j][c];
                const rgb_bytes p = convert_ycc(dc[0], dc[1], dc[2]);
                r[j] = p.r;
                g[j] = p.g;
                b[j] = p.b;
            }
        }
    }
}
