// Colour strips: chroma replicated up to the luma grid (no interpolation),
// every pixel converted, one MCU at a time into the strip at column x.

#include "picture/colour.h"

#include "main/decoder_state.h"
#include "picture/colour_vector.h"
#include "picture/picture.h"

namespace {

// Turns one decoded MCU, read through block_at, into RGB bytes in three planes. When luma is one
// or two blocks wide and high over single chroma blocks, fill_fast_with_unit picks a scalar, SSE2
// or AVX2 loop from decoder_state.vector_unit; the fixed strip fills hand it the strip's rows, and
// convert_mcu_fast hands it the caller's. Other ratios go through fill_strip_any, which steps each
// component separately and stores through put_pixel. The MCU must be decoded first, and the row
// pointers must already lead to allocated planes.
inline void put_pixel(int row, int column, rgb_bytes p) {
    decoder_state.rows[0][row][column] = p.r;
    decoder_state.rows[1][row][column] = p.g;
    decoder_state.rows[2][row][column] = p.b;
}

// One pass for the four fast layouts: luma of LW x LH blocks over one
// chroma block; chroma sample (i * 8 / mcu_h, m * 8 / mcu_w). The MCU goes
// to planes[p][i] + x: the strip's rows, or block mode's own.
template <int LW, int LH>
inline void fill_fast(row_table* planes, int32_t x) {
    // block_at takes component, block column, block row. Chroma has a single block here, so one
    // pointer serves the whole MCU, while luma blocks are looked up per row and column.
    const int16_t* cb = block_at(1, 0, 0);
    const int16_t* cr = block_at(2, 0, 0);
    for (int i = 0; i < 8 * LH; ++i) {
        const int chroma_row = 8 * (i / LH);
        for (int bx = 0; bx < LW; ++bx) {
            const int16_t* y = block_at(0, bx, i / 8) + 8 * (i % 8);
            for (int s = 0; s < 8; ++s) {
                const int m = 8 * bx + s;
                // For 2 x 2 luma, pixel row 13, column 11 takes luma block (1, 1), row 5, sample
                // 3, and chroma row 13 / 2 = 6, sample 11 / 2 = 5, which is index 53.
                const int chroma = chroma_row + m / LW;
                const rgb_bytes p = convert_ycc(y[s], cb[chroma], cr[chroma]);
                planes[0][i][x + m] = p.r;
                planes[1][i][x + m] = p.g;
                planes[2][i][x + m] = p.b;
            }
        }
    }
}

#if MIRANO_COMPILE_SSE2

// The unaligned load puts no alignment demand on the block storage.
inline __m128i load8(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A row at a time: 8 pixels of 4:4:4 or 4:4:0, 16 of 4:2:2 or 4:2:0 (each
// chroma sample doubled across a pair).
template <int LW, int LH>
void fill_fast_sse2(row_table* planes, int32_t x) {
    const int16_t* cb = block_at(1, 0, 0);
    const int16_t* cr = block_at(2, 0, 0);
    for (int i = 0; i < 8 * LH; ++i) {
        const __m128i cb_row = load8(cb + 8 * (i / LH));
        const __m128i cr_row = load8(cr + 8 * (i / LH));
        const __m128i y0 = load8(block_at(0, 0, i / 8) + 8 * (i % 8));
        uint8_t* r = planes[0][i] + x;
        uint8_t* g = planes[1][i] + x;
        uint8_t* b = planes[2][i] + x;
        if (LW == 1) {
            const rgb_words_sse2 w = convert_ycc_sse2(y0, cb_row, cr_row);
            // Only the low 8 bytes are stored, as the MCU is 8 pixels wide; a 16-byte store would
            // run over the next 8 columns.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(r), _mm_packus_epi16(w.r, w.r));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(g), _mm_packus_epi16(w.g, w.g));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm_packus_epi16(w.b, w.b));
        } else {
            const __m128i y1 = load8(block_at(0, 1, i / 8) + 8 * (i % 8));
            // Unpacking a row with itself gives samples 0 0 1 1 2 2 3 3 for the left luma block;
            // the high unpack below gives 4 4 to 7 7 for the right one.
            const rgb_words_sse2 left =
                convert_ycc_sse2(y0, _mm_unpacklo_epi16(cb_row, cb_row), _mm_unpacklo_epi16(cr_row, cr_row));
            const rgb_words_sse2 right =
                convert_ycc_sse2(y1, _mm_unpackhi_epi16(cb_row, cb_row), _mm_unpackhi_epi16(cr_row, cr_row));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_packus_epi16(left.r, right.r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g), _mm_packus_epi16(left.g, right.g));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_packus_epi16(left.b, right.b));
        }
    }
}

#if MIRANO_COMPILE_AVX2
// The target attribute allows AVX2 instructions in this function alone, so it may run only where
// vector_unit is VECTOR_AVX2. The 16 samples are two consecutive rows of one block.
__attribute__((target("avx2"))) inline __m256i load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void store8(uint8_t* to, __m128i low_half) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), low_half);
}

// The cast to double changes the type only, not the bits; it gives access to the instruction that
// stores the upper 8 bytes.
__attribute__((target("avx2"))) inline void store8_high(uint8_t* to, __m128i high_half) {
    _mm_storeh_pd(reinterpret_cast<double*>(to), _mm_castsi128_pd(high_half));
}

// 16 pixels at a time: a whole row of 4:2:2 and 4:2:0, two rows (adjacent
// in the block) of 4:4:4 and 4:4:0.
template <int LW, int LH>
__attribute__((target("avx2"))) void fill_fast_avx2(row_table* planes, int32_t x) {
    const int16_t* cb = block_at(1, 0, 0);
    const int16_t* cr = block_at(2, 0, 0);
    if (LW == 2) {
        for (int i = 0; i < 8 * LH; ++i) {
            // Samples 0-3 to the lower half, 4-7 to the upper, each doubled.
            const __m256i cb_spread = _mm256_permute4x64_epi64(
                _mm256_castsi128_si256(load8(cb + 8 * (i / LH))), _MM_SHUFFLE(1, 1, 0, 0));
            const __m256i cr_spread = _mm256_permute4x64_epi64(
                _mm256_castsi128_si256(load8(cr + 8 * (i / LH))), _MM_SHUFFLE(1, 1, 0, 0));
            // Left luma block in the lower half, right one in the upper, matching the spread
            // chroma.
            const __m256i y = _mm256_inserti128_si256(
                _mm256_castsi128_si256(load8(block_at(0, 0, i / 8) + 8 * (i % 8))),
                load8(block_at(0, 1, i / 8) + 8 * (i % 8)), 1);
            const rgb_words_avx2 w = convert_ycc_avx2(y, _mm256_unpacklo_epi16(cb_spread, cb_spread),
                                                      _mm256_unpacklo_epi16(cr_spread, cr_spread));
            const __m256i rg = bytes_of_two(w.r, w.g);
            const __m256i b = bytes_of_two(w.b, w.b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[0][i] + x), _mm256_castsi256_si128(rg));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[1][i] + x), _mm256_extracti128_si256(rg, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[2][i] + x), _mm256_castsi256_si128(b));
        }
        return;
    }
    // Since i is even, i % 8 is at most 6, so rows i and i + 1 lie in the same block and the
    // 16-sample load stays inside its 64 samples.
    for (int i = 0; i < 8 * LH; i += 2) {
        const int16_t* y = block_at(0, 0, i / 8) + 8 * (i % 8);
        // Rows i and i + 1 take chroma rows i and i + 1, or both i / 2.
        __m256i cb_rows, cr_rows;
        if (LH == 1) {
            cb_rows = load16(cb + 8 * i);
            cr_rows = load16(cr + 8 * i);
        } else {
            // With doubled luma height, rows 10 and 11 both take chroma row 5, hence the same 8
            // samples in both halves.
            cb_rows = _mm256_broadcastsi128_si256(load8(cb + 8 * (i / 2)));
            cr_rows = _mm256_broadcastsi128_si256(load8(cr + 8 * (i / 2)));
        }
        const rgb_words_avx2 w = convert_ycc_avx2(load16(y), cb_rows, cr_rows);
        // Lower half: row i then row i + 1 of the first channel.
        const __m256i rg = bytes_of_two(w.r, w.g);
        const __m128i r = _mm256_castsi256_si128(rg);
        const __m128i g = _mm256_extracti128_si256(rg, 1);
        const __m128i b = _mm256_castsi256_si128(bytes_of_two(w.b, w.b));
        store8(planes[0][i] + x, r);
        store8_high(planes[0][i + 1] + x, r);
        store8(planes[1][i] + x, g);
        store8_high(planes[1][i + 1] + x, g);
        store8(planes[2][i] + x, b);
        store8_high(planes[2][i + 1] + x, b);
    }
}
#endif

#endif

// Tested at run time for each MCU. A unit whose branch is not compiled in falls through to the
// scalar loop, which gives the same bytes.
template <int LW, int LH>
void fill_fast_with_unit(row_table* planes, int32_t x) {
#if MIRANO_COMPILE_AVX2
    if (decoder_state.vector_unit == VECTOR_AVX2) {
        fill_fast_avx2<LW, LH>(planes, x);
        return;
    }
#endif
#if MIRANO_COMPILE_SSE2
    if (decoder_state.vector_unit == VECTOR_SSE2) {
        fill_fast_sse2<LW, LH>(planes, x);
        return;
    }
#endif
    fill_fast<LW, LH>(planes, x);
}

}  // namespace

void fill_strip_h1v1(int16_t x) { fill_fast_with_unit<1, 1>(decoder_state.rows, x); }
void fill_strip_h2v1(int16_t x) { fill_fast_with_unit<2, 1>(decoder_state.rows, x); }
void fill_strip_h1v2(int16_t x) { fill_fast_with_unit<1, 2>(decoder_state.rows, x); }
void fill_strip_h2v2(int16_t x) { fill_fast_with_unit<2, 2>(decoder_state.rows, x); }

// Column 0 is passed because the caller's row pointers already start at the MCU's left edge. The
// last two branches don't check their factors fully, so only the four fast layouts may be passed.
void convert_mcu_fast(int lw, int lh, row_table* planes) {
    if (lw == 1 && lh == 1) fill_fast_with_unit<1, 1>(planes, 0);
    else if (lw == 2 && lh == 1) fill_fast_with_unit<2, 1>(planes, 0);
    else if (lw == 1) fill_fast_with_unit<1, 2>(planes, 0);
    else fill_fast_with_unit<2, 2>(planes, 0);
}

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
            // With V = 1 and vmax = 2, row 13 reads component row 6; with V = vmax it reads row i
            // itself.
            source_row[c] = static_cast<int16_t>(i * ds.comp[c].v) / vmax;
            // These starting values make the first pixel fetch for every component: the counter
            // drops to 0 or below, sample 8 overflows to 0 and block -1 becomes 0. The zeros in
            // held are therefore never shown.
            counter[c] = 0;
            sample[c] = 8;
            block[c] = -1;
        }
        for (int m = 0; m < hmax * 8; ++m) {
            for (int c = 0; c < 3; ++c) {
                counter[c] -= ds.comp[c].h;
                if (counter[c] > 0) continue;
                // The counter is reset, not topped up, so any remainder is dropped. With hmax 3
                // and H 2 it runs 3, 1, then -1 and fetches again: one sample per 2 pixels, 12
                // over the 24-pixel row.
                counter[c] = hmax;
                if (++sample[c] >= 8) {
                    sample[c] = 0;
                    ++block[c];
                }
                const int r = source_row[c];
                held[c] = block_at(c, block[c], r / 8)[8 * (r % 8) + sample[c]];
            }
            put_pixel(i, x + m, convert_ycc(held[0], held[1], held[2]));
        }
    }
}
