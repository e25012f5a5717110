// The reduced strips: grey from the luma alone, and the 1/8 view with one
// pixel per block from the DC averages.

#include "main/decoder_state.h"
#include "picture/colour.h"
#include "picture/picture.h"

#include "idct/vector_units.h"

#if MIRANO_COMPILE_SSE2
#include <immintrin.h>
#endif

namespace {

#if MIRANO_COMPILE_SSE2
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
            const int16_t* y = block_at(0, bx, i / 8) + 8 * (i % 8);
            const __m128i v = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), level);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * bx), _mm_packus_epi16(v, v));
        }
    }
}
#endif

#if MIRANO_COMPILE_AVX2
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
            const int16_t* y = block_at(0, bx, i / 8) + 8 * (i % 8);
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
#if MIRANO_COMPILE_AVX2
    if (ds.vector_unit == VECTOR_AVX2) {
        fill_strip_mono_avx2(x);
        return;
    }
#endif
#if MIRANO_COMPILE_SSE2
    if (ds.vector_unit == VECTOR_SSE2) {
        fill_strip_mono_sse2(x);
        return;
    }
#endif
    for (int i = 0; i < ds.vmax * 8; ++i) {
        uint8_t* out = ds.rows[0][i] + x;
        for (int bx = 0; bx < ds.hmax; ++bx) {
            const int16_t* y = block_at(0, bx, i / 8) + 8 * (i % 8);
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
                held = grey_byte(block_at(0, block, r / 8)[8 * (r % 8) + sample]);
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

// One pixel per block for count MCUs from x on, from the blocks' means as
// decode_mcus_dc leaves them. For every pixel and component the block is
// found once, from the factors of component-table entry c: its place among
// an MCU's means, or none where the scan's layout never decodes that
// block, which then reads as the zeroed block area would (nothing writes
// it in this mode).
void fill_strip_eighth_run(int16_t x, int32_t count, const int16_t* means) {
    decoder_state_record& ds = decoder_state;
    const int hmax = ds.hmax, vmax = ds.vmax;
    // Where each scan component's blocks begin in the plan: component after
    // component, row by row within one (by * H + bx).
    int first[3] = {0, 0, 0};
    for (int b = ds.mcu_blocks - 1; b >= 0; --b) {
        if (ds.mcu_plan[b].slot < 3) first[ds.mcu_plan[b].slot] = b;
    }
    int at[4][4][3];
    for (int i = 0; i < vmax; ++i) {
        for (int j = 0; j < hmax; ++j) {
            for (int c = 0; c < 3; ++c) {
                const int by = scaled_index(i, ds.comp[c].v, vmax);
                const int bx = scaled_index(j, ds.comp[c].h, hmax);
                const component_spec& k = ds.comp[ds.scan[c].comp_index];
                at[i][j][c] = by < k.v && bx < k.h ? first[c] + by * k.h + bx : -1;
            }
        }
    }
    const int per_mcu = ds.mcu_blocks;
    for (int32_t n = 0; n < count; ++n, means += per_mcu) {
        const int column = (x + n * 8 * hmax) / 8;
        for (int i = 0; i < vmax; ++i) {
            // Read before the byte stores, which could alias them.
            uint8_t* const r = ds.rows[0][i] + column;
            uint8_t* const g = ds.rows[1][i] + column;
            uint8_t* const b = ds.rows[2][i] + column;
            for (int j = 0; j < hmax; ++j) {
                int16_t dc[3];
                for (int c = 0; c < 3; ++c) dc[c] = at[i][j][c] >= 0 ? means[at[i][j][c]] : 0;
                const rgb_bytes p = convert_ycc(dc[0], dc[1], dc[2]);
                r[j] = p.r;
                g[j] = p.g;
                b[j] = p.b;
            }
        }
    }
}
