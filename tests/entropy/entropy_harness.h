// Readable entropy-coded fixtures and a decoder state set up by hand: a
// Huffman bit writer (canonical codes from table counts, FF stuffing, 1-bit
// padding) and helpers that load tables through the viewer's own builder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "jpeg_builder.h"
#include "main/decoder_state.h"

// The canonical code of every symbol of a table (ISO/IEC 10918-1, C.2).
struct huff_encoder {
    uint16_t code[256] = {};
    int length[256] = {};  // 0: the symbol has no code
    huff_encoder(const bytes& counts, const bytes& symbols);
};

const huff_encoder& luma_dc_encoder();
const huff_encoder& luma_ac_encoder();
const huff_encoder& chroma_dc_encoder();
const huff_encoder& chroma_ac_encoder();

// Magnitude category of a value (0 for 0), and its s additional bits.
int size_category(int value);
uint16_t additional_bits(int value, int size);

struct bit_writer {
    bytes out;
    uint32_t pending = 0;
    int pending_count = 0;

    // n bits, most significant first; every FF data byte gets a 00 after it.
    bit_writer& bits(uint32_t value, int n);
    bit_writer& bit_string(const std::string& zeros_and_ones);
    bit_writer& symbol(const huff_encoder& table, uint8_t s);
    bit_writer& dc(const huff_encoder& table, int difference);
    // A coefficient after `run` zeros.
    bit_writer& ac(const huff_encoder& table, int run, int value);
    bit_writer& eob(const huff_encoder& table) { return symbol(table, 0x00); }
    bit_writer& zrl(const huff_encoder& table) { return symbol(table, 0xF0); }
    // A whole block in zig-zag order: DC difference, then AC coefficients
    // 1..63 as given (missing ones are 0), with ZRL and EOB as needed.
    bit_writer& block(const huff_encoder& dc_table, const huff_encoder& ac_table, int dc_difference,
                      const std::vector<int>& ac_zigzag = {});
    // Pads the partial byte with 1 bits.
    bit_writer& pad();
    // Padding, then FF code (a restart marker or any other).
    bit_writer& marker(uint8_t code);
    // Bytes as they are, no stuffing (fill bytes, leftover data).
    bit_writer& raw(const bytes& b);
    bytes finish();  // padded
};

// One frame component for the hand-made state.
struct test_component {
    int16_t id;
    int16_t h;
    int16_t v;
    int16_t tq;
};

// init_state(), the recording platform reset, the four Annex K tables in
// DC 0 / AC 0 (luminance) and DC 1 / AC 1 (chrominance), built by the
// viewer's table builder, and every quantization table all 1.
void reset_entropy_state();
// Builds one table from class/number, counts and symbols with the viewer's builder.
void install_table(uint8_t class_id, const bytes& counts, const bytes& symbols);
// Frame components, and a scan listing them in `order` (indices into
// components); entry j uses DC/AC table 0 when j == 0 and 1 otherwise
// unless `tables` gives the table numbers per scan entry. The MCU's blocks
// are planned as for a scan the viewer reads.
void set_frame_and_scan(const std::vector<test_component>& components, const std::vector<int>& order,
                        const std::vector<int>& tables = {});
void set_quant(int id, const std::vector<int16_t>& zigzag_values);
// The input stream over these bytes (kept alive until the next call).
void set_input(const bytes& data);
// The input position as a byte-at-a-time reader would have it: the bytes
// the bit reader fetched ahead are given back first (as at the scan's end).
long input_position();
// The bit reader as a byte-at-a-time reader would hold it after reading
// some bits: `count` (0..7) of them, the low bits of `live`, unconsumed.
void set_reader(unsigned live, int count);
// Its unconsumed bits once the whole bytes fetched ahead are given back.
int reader_count();
// One symbol, and n additional bits, through the decoders' own steps.
int decode_symbol(const huff_table_dc& table);
int decode_symbol(const huff_table_ac& table);
unsigned take_bits(int n);
// decode_mcus_dc for one MCU, each block's mean put into element 0 of the
// block it belongs to, where the tests read what the 1/8 view takes.
void decode_mcu_dc_to_blocks();
void close_input();

struct stop_outcome {
    bool stopped;
    int code;
    std::string text;  // what was printed, Shift-JIS
};
// Runs f; returns whether it ended the run, with what code and text.
stop_outcome run_until_stop(const std::function<void()>& f);

// Zig-zag position -> natural index, as ISO/IEC 10918-1 Figure A.6 draws it.
extern const int ZIGZAG_NATURAL[64];
