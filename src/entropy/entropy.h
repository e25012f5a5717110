#pragma once

#include <cstdint>

#include "main/decoder_state.h"

extern const uint16_t bit_mask[17];     // 2^n - 1
extern const uint16_t extend_half[17];  // 2^(n-1), 0 for n = 0
extern const int16_t extend_offset[16]; // 1 - 2^n
extern const int16_t zigzag[64];        // zig-zag position -> natural index

void read_dht();
// Builds the table at p, of which `left` bytes lie inside the segment,
// stores it in the slot its first byte names, and returns its symbol count.
int build_huff_table(const uint8_t* p, uint16_t left);

uint16_t read_bits(int16_t n);
void process_restart();

// Ends the run on an entropy-coded sequence no table can decode.
[[noreturn]] void fail_bad_code();

void decode_mcu_full();
void decode_mcu_luma();
void decode_mcu_dc();
// count MCUs whose pixels cannot reach the board: every symbol is read as
// the other decoders read it, restart markers included, and the DC
// predictors are updated as they update them (all, or with every_predictor
// false the first component's only, as decode_mcu_luma does), but nothing
// is dequantized, transformed or stored.
void decode_mcus_skipped(int32_t count, bool every_predictor);
// count MCUs decoded exactly as decode_mcu_dc decodes them, with one bit
// window for all of them; each block's mean (what decode_mcu_dc leaves in
// its element 0) goes to means, MCU after MCU, the blocks of an MCU in
// decoding order. means holds count x (blocks per MCU) values.
void decode_mcus_dc(int32_t count, int16_t* means);
