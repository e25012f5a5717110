#pragma once

#include <cstdint>

#include "main/decoder_state.h"

void display_picture();
// The strip's geometry: width rounded up to whole MCUs, and vmax x 8 rows.
int32_t strip_width();
int16_t strip_rows();

// One pixel of the fixed-point YCbCr -> RGB conversion (convert_ycc in
// picture/colour.h), shared by every colour path.
struct rgb_bytes {
    uint8_t r, g, b;
};

void fill_strip_h1v1(int16_t x);
void fill_strip_h2v1(int16_t x);
void fill_strip_h1v2(int16_t x);
void fill_strip_h2v2(int16_t x);
// The same conversion of one MCU of luma lw x lh blocks (1 or 2 each) over
// one chroma block into planes[p][0 .. 8 lh - 1], columns 0 .. 8 lw - 1: the
// pixels that block mode writes to the board.
void convert_mcu_fast(int lw, int lh, row_table* planes);
void fill_strip_any(int16_t x);
void fill_strip_mono(int16_t x);
void fill_strip_mono_any(int16_t x);
// The 1/8 view of count MCUs from x on, from the means decode_mcus_dc gives.
void fill_strip_eighth_run(int16_t x, int32_t count, const int16_t* means);
