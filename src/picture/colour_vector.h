// convert_ycc eight pixels at a time (SSE2) or sixteen (AVX2), to the bit.
//
// convert_ycc's clamp_byte(v) is v >> 8 (arithmetic) clamped to 0..255. The
// sums stay exact in 32 bits: |(Y + 128) 256 + 128| < 2^23, and a chroma
// term is at most 454 x 32768 < 2^24. After the shift to 16 bits with
// saturation (packssdw keeps the sign and anything above 255 above it) and
// to bytes with unsigned saturation (packuswb), the clamp is done.
//
// Y + 128 wraps at 16 bits as convert_ycc's cast does. Its 256 multiple
// is formed by putting it in the upper half of a 32-bit lane (a zero
// below it) and shifting right by 8; Cb and Cr are interleaved in pairs
// for pmaddwd with each channel's two multipliers.
#pragma once

#include "idct/vector_units.h"

#if MIRANO_COMPILE_SSE2

#include <immintrin.h>

#include <cstdint>

// The 32-bit lane whose low word multiplies Cb and whose high word Cr.
constexpr int32_t chroma_pair(int16_t cb, int16_t cr) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(cb)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(cr)) << 16);
}
constexpr int32_t RED_PAIR = chroma_pair(0, 359);
constexpr int32_t GREEN_PAIR = chroma_pair(-88, -183);
constexpr int32_t BLUE_PAIR = chroma_pair(454, 0);

// The channels as int16, still to be saturated to bytes.
struct rgb_words_sse2 {
    __m128i r, g, b;
};

inline __m128i channel_sse2(__m128i y_low, __m128i y_high, __m128i c_low, __m128i c_high, int32_t pair) {
    const __m128i k = _mm_set1_epi32(pair);
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(y_low, _mm_madd_epi16(c_low, k)), 8);
    const __m128i high = _mm_srai_epi32(_mm_add_epi32(y_high, _mm_madd_epi16(c_high, k)), 8);
    return _mm_packs_epi32(low, high);
}

inline rgb_words_sse2 convert_ycc_sse2(__m128i y, __m128i cb, __m128i cr) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i shifted = _mm_add_epi16(y, _mm_set1_epi16(128));
    const __m128i half = _mm_set1_epi32(128);
    const __m128i y_low = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(zero, shifted), 8), half);
    const __m128i y_high = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(zero, shifted), 8), half);
    const __m128i c_low = _mm_unpacklo_epi16(cb, cr);
    const __m128i c_high = _mm_unpackhi_epi16(cb, cr);
    return rgb_words_sse2{
        channel_sse2(y_low, y_high, c_low, c_high, RED_PAIR),
        channel_sse2(y_low, y_high, c_low, c_high, GREEN_PAIR),
        channel_sse2(y_low, y_high, c_low, c_high, BLUE_PAIR),
    };
}

#if MIRANO_COMPILE_AVX2
// The same on 16 pixels. The unpacks and packssdw both work within each
// 128-bit half, so the pixels come out in the order they went in.
struct rgb_words_avx2 {
    __m256i r, g, b;
};

__attribute__((target("avx2"))) inline __m256i channel_avx2(__m256i y_low, __m256i y_high, __m256i c_low,
                                                             __m256i c_high, int32_t pair) {
    const __m256i k = _mm256_set1_epi32(pair);
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(y_low, _mm256_madd_epi16(c_low, k)), 8);
    const __m256i high = _mm256_srai_epi32(_mm256_add_epi32(y_high, _mm256_madd_epi16(c_high, k)), 8);
    return _mm256_packs_epi32(low, high);
}

__attribute__((target("avx2"))) inline rgb_words_avx2 convert_ycc_avx2(__m256i y, __m256i cb, __m256i cr) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i shifted = _mm256_add_epi16(y, _mm256_set1_epi16(128));
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i y_low = _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(zero, shifted), 8), half);
    const __m256i y_high = _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpackhi_epi16(zero, shifted), 8), half);
    const __m256i c_low = _mm256_unpacklo_epi16(cb, cr);
    const __m256i c_high = _mm256_unpackhi_epi16(cb, cr);
    return rgb_words_avx2{
        channel_avx2(y_low, y_high, c_low, c_high, RED_PAIR),
        channel_avx2(y_low, y_high, c_low, c_high, GREEN_PAIR),
        channel_avx2(y_low, y_high, c_low, c_high, BLUE_PAIR),
    };
}

// Two channels of 16 pixels as bytes: the first in the lower 128 bits, the
// second in the upper (packuswb also works per half, hence the permute).
__attribute__((target("avx2"))) inline __m256i bytes_of_two(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}
#endif

#endif
