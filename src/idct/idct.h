#pragma once

#include <cstdint>

#include "idct/vector_units.h"

// The transform's cosines in Q15, for every form of it: IDCT_Q15[k] is
// 32768 cos(k pi/16), rounded, for k = 1 .. 7. Each product the transform
// forms is one of them times a coefficient; lambda(0) = 1/sqrt(2) is
// cos(4 pi/16), so [4] also weighs the DC term. [0] would be 32768, which
// int16 cannot hold, and is not used.
inline constexpr int16_t IDCT_Q15[8] = {0, 32138, 30274, 27246, 23170, 18205, 12540, 6393};

// In place, natural order in and out, with the vector unit that
// decoder_state names.
void idct_block(int16_t* block);
void idct_row(int16_t* row);
void idct_column(int16_t* column);

// idct_block's vector forms, to the bit the same as its eight rows and
// eight columns of idct_row and idct_column.
#if MIRANO_COMPILE_SSE2
void idct_block_sse2(int16_t* block);
#endif
#if MIRANO_COMPILE_AVX2
void idct_block_avx2(int16_t* block);
#endif
