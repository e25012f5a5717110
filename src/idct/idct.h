#pragma once

#include <cstdint>

void idct_block(int16_t* block);
void idct_row(int16_t* row);
void idct_column(int16_t* column);
