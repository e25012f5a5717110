#pragma once

#include <cstdint>

#include "main/decoder_state.h"

extern const int16_t zigzag[64];  // zig-zag position -> natural index

void read_dht();
// Builds the table at p, of which `left` bytes lie inside the segment,
// stores it in the slot its first byte names, and returns its symbol count.
int build_huff_table(const uint8_t* p, uint16_t left);

// Consumes one restart marker; resets the bit reader and the predictors.
void process_restart();
// Gives the whole bytes the bit reader fetched ahead back to the input,
// for the restart marker search and for the marker scanner after the scan.
void reader_give_back();

// Plans the MCU's blocks for the scan just read (mcu_plan), before its
// first MCU is decoded.
void plan_mcu();

// The MCU decoders. Each performs the restart step, then reads the whole
// MCU, so the stream stays in step whatever the output mode:
// every block dequantized and inverse-transformed;
void decode_mcu_full();
// the first scan component's blocks so, the others set to 0, their
// predictors left alone;
void decode_mcu_luma();
// count MCUs with one window: each block's mean sample (the dequantized DC
// over 8) goes to means, MCU after MCU, an MCU's blocks in plan order;
void decode_mcus_dc(int32_t count, int16_t* means);
// nothing stored: count MCUs none of whose pixels can reach the board,
// read with every predictor updated, so that a later MCU decodes as it
// would.
void skip_mcus(int32_t count);
// Builds the skip tables (decoder_state.h) of the planned scan's AC tables
// that lack one; the two decoders above that read blocks without their
// coefficients call it first.
void prepare_skip_tables();
void build_skip_table(huff_table_ac& t);
