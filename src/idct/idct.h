#pragma once

#include <cstdint>

#include "idct/vector_units.h"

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
