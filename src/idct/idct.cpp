// The separable 8 x 8 inverse DCT (ISO/IEC 10918-1, A.3.3) in 16-bit fixed
// point: eight row passes, then eight column passes, each rounding to int16.
//
// Each pass computes y(n) = 1/2 sum lambda(k) X(k) cos((2n+1)k pi/16). The
// cosines are Q15 (32768 cos(k pi/16), rounded), and the final shift by 16
// supplies both the Q15 scale and the factor 1/2; C4 = 1/sqrt(2) is lambda(0).
// A product of an int16 and a Q15 constant fits 31 bits; sums of four of them
// can exceed 32 bits only for coefficients far beyond 8-bit picture data, and
// then wrap as 32-bit two's-complement values.

#include "idct/idct.h"

#include "main/decoder_state.h"

namespace {

// IDCT_Q15 (idct.h) widened, so that each product is formed in 32 bits.
constexpr int32_t C1 = IDCT_Q15[1], C2 = IDCT_Q15[2], C3 = IDCT_Q15[3], C4 = IDCT_Q15[4];
constexpr int32_t C5 = IDCT_Q15[5], C6 = IDCT_Q15[6], C7 = IDCT_Q15[7];

// Wrapping 32-bit arithmetic, kept unsigned so that it is defined.
inline uint32_t mul(int32_t constant, int16_t x) {
    return static_cast<uint32_t>(constant * x);
}

// The upper 16 bits of the rounded sum: (sum + 2^15) >> 16, arithmetic.
inline int16_t descale(uint32_t sum) {
    return static_cast<int16_t>(static_cast<int32_t>(sum + 32768u) >> 16);
}

inline void idct_1d(int16_t* x, int stride) {
    const int16_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride];
    const int16_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];

    const uint32_t a = mul(C4, x0) + mul(C4, x4);
    const uint32_t b = mul(C4, x0) - mul(C4, x4);
    const uint32_t c = mul(C2, x2) + mul(C6, x6);
    const uint32_t d = mul(C6, x2) - mul(C2, x6);
    const uint32_t e0 = a + c, e3 = a - c, e1 = b + d, e2 = b - d;

    // Only x5 and x7 are tested: they are the odd inputs most often zero.
    uint32_t o0 = mul(C1, x1) + mul(C3, x3);
    uint32_t o1 = mul(C3, x1) - mul(C7, x3);
    uint32_t o2 = mul(C5, x1) - mul(C1, x3);
    uint32_t o3 = mul(C7, x1) - mul(C5, x3);
    if (x5 != 0) {
        o0 += mul(C5, x5);
        o1 -= mul(C1, x5);
        o2 += mul(C7, x5);
        o3 += mul(C3, x5);
    }
    if (x7 != 0) {
        o0 += mul(C7, x7);
        o1 -= mul(C5, x7);
        o2 += mul(C3, x7);
        o3 -= mul(C1, x7);
    }

    x[0] = descale(e0 + o0);
    x[7 * stride] = descale(e0 - o0);
    x[stride] = descale(e1 + o1);
    x[6 * stride] = descale(e1 - o1);
    x[2 * stride] = descale(e2 + o2);
    x[5 * stride] = descale(e2 - o2);
    x[3 * stride] = descale(e3 + o3);
    x[4 * stride] = descale(e3 - o3);
}

}  // namespace

void idct_row(int16_t* row) {
    idct_1d(row, 1);
}

void idct_column(int16_t* column) {
    idct_1d(column, 8);
}

void idct_block(int16_t* block) {
#if MIRANO_COMPILE_AVX2
    if (decoder_state.vector_unit == VECTOR_AVX2) {
        idct_block_avx2(block);
        return;
    }
#endif
#if MIRANO_COMPILE_SSE2
    if (decoder_state.vector_unit == VECTOR_SSE2) {
        idct_block_sse2(block);
        return;
    }
#endif
    for (int r = 0; r < 8; ++r) idct_row(block + 8 * r);
    for (int c = 0; c < 8; ++c) idct_column(block + c);
}
