// The inverse DCT eight columns at a time, with the plain code's arithmetic
// to the bit: the same Q15 constants, every product and sum exact or
// wrapping in 32 bits, the same rounding to int16 after each pass.
//
// pmaddwd forms c1 x1 + c2 x2 from two int16 pairs in one 32-bit lane. Every
// constant here lies within +-32138, so a product stays below 2^30 in size
// and the sum of two below 2^31: pmaddwd's one overflowing case (both pairs
// -32768 x -32768) cannot arise, and its sums are the plain code's exactly.
// The further sums wrap at 32 bits as the plain code's unsigned sums do.
// The rounded upper half of a 32-bit sum always fits int16, so packssdw
// never saturates.
//
// The SSE2 pass works on eight vectors, vector k holding input k of eight
// rows (or columns): the rows pass runs on the transposed block, the
// columns pass on the block transposed back.

#include "idct/idct.h"

#if MIRANO_COMPILE_SSE2

#include <immintrin.h>

namespace {

constexpr int16_t C1 = IDCT_Q15[1], C2 = IDCT_Q15[2], C3 = IDCT_Q15[3], C4 = IDCT_Q15[4];
constexpr int16_t C5 = IDCT_Q15[5], C6 = IDCT_Q15[6], C7 = IDCT_Q15[7];

// The 32-bit lane value whose low word multiplies the first of an
// interleaved pair and whose high word the second.
constexpr int32_t pair(int16_t first, int16_t second) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
}

// The four sums of each half of the butterfly, for one interleaving.
struct pass_sums {
    __m128i e0, e1, e2, e3, o0, o1, o2, o3;
};

// 2^15 is added once to the even sums, as descale adds it to each output.
inline pass_sums sums_of(__m128i x04, __m128i x26, __m128i x13, __m128i x57) {
    const __m128i round = _mm_set1_epi32(32768);
    const __m128i a = _mm_add_epi32(_mm_madd_epi16(x04, _mm_set1_epi32(pair(C4, C4))), round);
    const __m128i b = _mm_add_epi32(_mm_madd_epi16(x04, _mm_set1_epi32(pair(C4, -C4))), round);
    const __m128i c = _mm_madd_epi16(x26, _mm_set1_epi32(pair(C2, C6)));
    const __m128i d = _mm_madd_epi16(x26, _mm_set1_epi32(pair(C6, -C2)));
    pass_sums s;
    s.e0 = _mm_add_epi32(a, c);
    s.e3 = _mm_sub_epi32(a, c);
    s.e1 = _mm_add_epi32(b, d);
    s.e2 = _mm_sub_epi32(b, d);
    s.o0 = _mm_add_epi32(_mm_madd_epi16(x13, _mm_set1_epi32(pair(C1, C3))),
                         _mm_madd_epi16(x57, _mm_set1_epi32(pair(C5, C7))));
    s.o1 = _mm_add_epi32(_mm_madd_epi16(x13, _mm_set1_epi32(pair(C3, -C7))),
                         _mm_madd_epi16(x57, _mm_set1_epi32(pair(-C1, -C5))));
    s.o2 = _mm_add_epi32(_mm_madd_epi16(x13, _mm_set1_epi32(pair(C5, -C1))),
                         _mm_madd_epi16(x57, _mm_set1_epi32(pair(C7, C3))));
    s.o3 = _mm_add_epi32(_mm_madd_epi16(x13, _mm_set1_epi32(pair(C7, -C5))),
                         _mm_madd_epi16(x57, _mm_set1_epi32(pair(C3, -C1))));
    return s;
}

inline __m128i descale(__m128i low, __m128i high) {
    return _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
}

inline void idct_pass(__m128i v[8]) {
    const pass_sums l = sums_of(_mm_unpacklo_epi16(v[0], v[4]), _mm_unpacklo_epi16(v[2], v[6]),
                                _mm_unpacklo_epi16(v[1], v[3]), _mm_unpacklo_epi16(v[5], v[7]));
    const pass_sums h = sums_of(_mm_unpackhi_epi16(v[0], v[4]), _mm_unpackhi_epi16(v[2], v[6]),
                                _mm_unpackhi_epi16(v[1], v[3]), _mm_unpackhi_epi16(v[5], v[7]));
    v[0] = descale(_mm_add_epi32(l.e0, l.o0), _mm_add_epi32(h.e0, h.o0));
    v[7] = descale(_mm_sub_epi32(l.e0, l.o0), _mm_sub_epi32(h.e0, h.o0));
    v[1] = descale(_mm_add_epi32(l.e1, l.o1), _mm_add_epi32(h.e1, h.o1));
    v[6] = descale(_mm_sub_epi32(l.e1, l.o1), _mm_sub_epi32(h.e1, h.o1));
    v[2] = descale(_mm_add_epi32(l.e2, l.o2), _mm_add_epi32(h.e2, h.o2));
    v[5] = descale(_mm_sub_epi32(l.e2, l.o2), _mm_sub_epi32(h.e2, h.o2));
    v[3] = descale(_mm_add_epi32(l.e3, l.o3), _mm_add_epi32(h.e3, h.o3));
    v[4] = descale(_mm_sub_epi32(l.e3, l.o3), _mm_sub_epi32(h.e3, h.o3));
}

inline void transpose(__m128i v[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}

#if MIRANO_COMPILE_AVX2
// AVX2: a register holds two rows (r and r + 4, one per 128-bit half), so
// that one pmaddwd forms a sum for eight rows. Each half's pairs for the
// butterfly, (0, 4), (2, 6), (1, 3), (5, 7), are gathered by pshufb, and a
// 4 x 4 transpose of 32-bit pairs takes them to one register per pair for
// rows 0-3 (lower half) and 4-7 (upper half). The rows pass leaves output
// n of eight rows in a register, which is a column of the block: packed
// two by two, n with n + 4, they are the columns pass's input in the same
// form, so the block needs no transpose of its own between the passes.
__attribute__((target("avx2"))) inline __m256i madd(__m256i x, int32_t constants) {
    return _mm256_madd_epi16(x, _mm256_set1_epi32(constants));
}

__attribute__((target("avx2"))) inline void idct_pass_wide(const __m256i y[4], __m256i out[8]) {
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                           0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i s0 = _mm256_shuffle_epi8(y[0], order), s1 = _mm256_shuffle_epi8(y[1], order);
    const __m256i s2 = _mm256_shuffle_epi8(y[2], order), s3 = _mm256_shuffle_epi8(y[3], order);
    const __m256i t0 = _mm256_unpacklo_epi32(s0, s1), t1 = _mm256_unpackhi_epi32(s0, s1);
    const __m256i t2 = _mm256_unpacklo_epi32(s2, s3), t3 = _mm256_unpackhi_epi32(s2, s3);
    const __m256i x04 = _mm256_unpacklo_epi64(t0, t2), x26 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i x13 = _mm256_unpacklo_epi64(t1, t3), x57 = _mm256_unpackhi_epi64(t1, t3);

    const __m256i round = _mm256_set1_epi32(32768);
    const __m256i a = _mm256_add_epi32(madd(x04, pair(C4, C4)), round);
    const __m256i b = _mm256_add_epi32(madd(x04, pair(C4, -C4)), round);
    const __m256i c = madd(x26, pair(C2, C6));
    const __m256i d = madd(x26, pair(C6, -C2));
    const __m256i e0 = _mm256_add_epi32(a, c), e3 = _mm256_sub_epi32(a, c);
    const __m256i e1 = _mm256_add_epi32(b, d), e2 = _mm256_sub_epi32(b, d);
    const __m256i o0 = _mm256_add_epi32(madd(x13, pair(C1, C3)), madd(x57, pair(C5, C7)));
    const __m256i o1 = _mm256_add_epi32(madd(x13, pair(C3, -C7)), madd(x57, pair(-C1, -C5)));
    const __m256i o2 = _mm256_add_epi32(madd(x13, pair(C5, -C1)), madd(x57, pair(C7, C3)));
    const __m256i o3 = _mm256_add_epi32(madd(x13, pair(C7, -C5)), madd(x57, pair(C3, -C1)));
    out[0] = _mm256_srai_epi32(_mm256_add_epi32(e0, o0), 16);
    out[7] = _mm256_srai_epi32(_mm256_sub_epi32(e0, o0), 16);
    out[1] = _mm256_srai_epi32(_mm256_add_epi32(e1, o1), 16);
    out[6] = _mm256_srai_epi32(_mm256_sub_epi32(e1, o1), 16);
    out[2] = _mm256_srai_epi32(_mm256_add_epi32(e2, o2), 16);
    out[5] = _mm256_srai_epi32(_mm256_sub_epi32(e2, o2), 16);
    out[3] = _mm256_srai_epi32(_mm256_add_epi32(e3, o3), 16);
    out[4] = _mm256_srai_epi32(_mm256_sub_epi32(e3, o3), 16);
}

// Two outputs of eight lanes as int16, first then second: packssdw works
// within each 128-bit half, so the four quarters are put back in order.
__attribute__((target("avx2"))) inline __m256i packed_in_order(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}
#endif

inline void load_block(const int16_t* block, __m128i v[8]) {
    for (int r = 0; r < 8; ++r) v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
}

inline void store_block(int16_t* block, const __m128i v[8]) {
    for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), v[r]);
}

}  // namespace

void idct_block_sse2(int16_t* block) {
    __m128i v[8];
    load_block(block, v);
    transpose(v);
    idct_pass(v);
    transpose(v);
    idct_pass(v);
    store_block(block, v);
}

#if MIRANO_COMPILE_AVX2
__attribute__((target("avx2"))) void idct_block_avx2(int16_t* block) {
    __m256i y[4];
    for (int r = 0; r < 4; ++r) {
        y[r] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(block + 8 * (r + 4)),
                                   reinterpret_cast<const __m128i*>(block + 8 * r));
    }
    __m256i out[8];
    idct_pass_wide(y, out);
    for (int n = 0; n < 4; ++n) y[n] = packed_in_order(out[n], out[n + 4]);
    idct_pass_wide(y, out);
    for (int n = 0; n < 8; n += 2) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * n), packed_in_order(out[n], out[n + 1]));
    }
}
#endif

#endif
