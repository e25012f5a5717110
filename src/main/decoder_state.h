// The one record of a run. Every stage reads and writes its fields
// directly; nothing else in the core keeps state of its own, apart from:
// - the three strip planes that the display pipeline allocates;
// - block mode's scratch MCU, 768 bytes with their fixed row tables, which
//   nothing carries from one MCU to the next (board/mcu_output.cpp);
// - the report's output error, the first reason a write to standard output
//   failed, beside the functions that keep it (platform/report_output.h).
// The rooms above the core keep their own: the simulated board its one
// record (sim_board/sim_board.h), the terminal its record, mirano-shot the
// path of its picture (headless/platform_headless.h).
#pragma once

#include <cstdint>
#include <cstdio>

// Output modes (-m).
constexpr uint16_t MODE_COLOUR = 0;
constexpr uint16_t MODE_MONO = 1;
constexpr uint16_t MODE_HALF = 2;
constexpr uint16_t MODE_BLOCK = 3;
constexpr uint16_t MODE_EIGHTH = 8;

// Exit codes: the class of what ended the run.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_COMMAND = 2;   // command line, opening, end of file while seeking 0xFF
constexpr int EXIT_BAD_JPEG = 3;  // malformed or unsupported data
constexpr int EXIT_NO_SHOW = 4;   // the picture cannot be shown

// The vector unit the transform, the colour conversion (block mode's
// too) and the grey fill use: chosen once at start among the units the build compiled (the
// MIRANO_VECTOR build option, idct/vector_units.h), by default from the
// processor's feature bits, so that one compiled program runs on every
// x86-64 and takes AVX2 where there is one. Every level gives the same
// results to the bit. VECTOR_NONE is the plain code: the tests' reference,
// and the only unit of a build for another processor, whatever its byte
// order (the plain code is built and tested on aarch64 and s390x).
constexpr int16_t VECTOR_NONE = 0;
constexpr int16_t VECTOR_SSE2 = 1;
constexpr int16_t VECTOR_AVX2 = 2;

constexpr int SEG_PARAM_MAX = 4096;
constexpr int BASE_NAME_SIZE = 128;

struct component_spec {
    int16_t id;       // Ci
    int16_t h;        // Hi, 1..4
    int16_t v;        // Vi, 1..4
    int16_t tq;       // Tqi, 0..3
    int16_t dc_pred;  // DC predictor, zeroed at each restart
};

struct scan_component {
    int16_t comp_id;     // Csj
    int16_t dc_table;    // Tdj
    int16_t ac_table;    // Taj
    int16_t comp_index;  // index into comp[]
};

// 130 bytes each.
struct quant_table {
    int16_t defined;  // 0 until loaded, then -1
    int16_t q[64];    // zig-zag order, as in the segment
};

// Look-ahead decoding: the next LOOK_BITS bits of the stream index the
// tables look and coefficient below (skip takes SKIP_BITS), which give in
// one load what the canonical bit-by-bit decoding would find for every
// code of up to LOOK_BITS bits.
constexpr int LOOK_BITS = 10;
constexpr int LOOK_SIZE = 1 << LOOK_BITS;
// The AC skip table looks at SKIP_BITS bits and covers up to two symbols.
constexpr int SKIP_BITS = 11;
constexpr int SKIP_SIZE = 1 << SKIP_BITS;

// Canonical Huffman decoding table (ISO/IEC 10918-1 Annex C, F.2.2.3).
// The head up to huffval costs 2182 bytes; HUFFVAL_ROOM is 16 symbols for
// a DC table and 256 for an AC table; with the look-ahead tables (2 KB
// and 4 KB) and, for AC, the skip table (8 KB) the eight tables take
// about 100 KB.
template <int HUFFVAL_ROOM>
struct huff_table_of {
    int16_t defined;      // 0 until built, then -1
    int16_t first_len;    // length of the shortest code, 16 if none is shorter
    int16_t count[16];    // codes of length i+1
    uint16_t mincode[16]; // first code of length i+1
    uint16_t code_end[16];// one past the last code of length i+1
    int16_t valptr[16];   // huffval index of the first code of length i+1
    int16_t value_by_code[1024];  // symbol of every code whose value is below 1024
    int16_t huffval[HUFFVAL_ROOM];
    // Indexed by the next LOOK_BITS bits; 0 where the code is longer.
    // Entry layout: look_entry in entropy/bit_window.h.
    uint16_t look[LOOK_SIZE];
    // Indexed by the same bits, the next coefficient's run and value, or
    // what reading it takes; for a DC table the DC difference, with a run
    // of 0. Entry layout: coefficient_entry in entropy/bit_window.h.
    uint32_t coefficient[LOOK_SIZE];
    // AC tables only: indexed by the next SKIP_BITS bits, what skipping
    // one or two symbols takes; 0 where the first code is longer. Entry
    // layout: skip_entry in entropy/bit_window.h.
    uint32_t skip[HUFFVAL_ROOM == 256 ? SKIP_SIZE : 1];
    // -1 once skip has been built for the table as it stands: it is built
    // only for a scan that reads some MCU without its coefficients.
    int16_t skip_built;
};
constexpr int HUFFVAL_DC = 16;
constexpr int HUFFVAL_AC = 256;
using huff_table_dc = huff_table_of<HUFFVAL_DC>;
using huff_table_ac = huff_table_of<HUFFVAL_AC>;

// One block of an MCU, with what decoding it takes: its place in the block
// area, its tables, its component (for the predictor) and its quantizer.
struct mcu_block {
    int16_t slot;  // the scan component's position
    int16_t* samples;
    const huff_table_dc* dc;
    const huff_table_ac* ac;
    component_spec* comp;
    const int16_t* q;
};
// At most 4 components of 16 blocks.
constexpr int MCU_BLOCKS_MOST = 64;

// 4 component slots x 16 blocks x 64 samples: 8 KB, a block in natural
// row-major order; block_at (below) finds block (h, v) of a slot.
using block_area = int16_t[4][16][64];

// One row pointer per strip row; vmax is at most 4, so 32 rows.
using row_table = uint8_t* [32];

// The input file behind a buffer of the viewer's own (64 KB). The marker
// scanner and the bit reader share its one position, next; the bit reader
// takes bytes ahead of need and gives back those it did not use, which a
// stdio stream does not allow.
constexpr int INPUT_BUFFER_SIZE = 1 << 16;
struct input_stream {
    FILE* file;
    const uint8_t* next;  // the next byte to be read
    const uint8_t* end;   // one past the last byte read from the file
    long file_base;       // file offset of buffer[0]
    uint8_t buffer[INPUT_BUFFER_SIZE];
};

// The bit reader of the entropy-coded data: the bits fetched from the
// input and not yet consumed, the next one highest (see entropy/bit_window.h
// for what may be fetched ahead and how it is given back).
struct bit_reader_state {
    uint64_t bits;  // the unconsumed bits from the top; below them zeros or the stream's following bits
    int32_t count;  // how many: 0..63
};

// 4096 parameter bytes plus the terminator a full-length comment needs.
using segment_buffer = uint8_t[SEG_PARAM_MAX + 1];

struct decoder_state_record {
    int16_t width;
    int16_t height;
    int16_t ncomp;
    int16_t hmax;
    int16_t vmax;
    int16_t restart_interval;
    int16_t restart_left;
    bit_reader_state reader;
    input_stream input;
    int16_t x_offset;
    int16_t screen_x;
    uint16_t output_mode;
    int16_t info_level;
    int16_t clear_mode;
    int16_t jfif_seen;
    component_spec comp[4];
    scan_component scan[4];
    quant_table qt[4];
    huff_table_dc dc_tables[4];
    huff_table_ac ac_tables[4];
    block_area blocks;
    row_table rows[3];
    char base_name[BASE_NAME_SIZE];
    segment_buffer seg_buf;
    // The MCU's blocks in decoding order, planned once per scan: 3 KB.
    int16_t mcu_blocks;
    mcu_block mcu_plan[MCU_BLOCKS_MOST];
    // The vector unit, chosen at start.
    int16_t vector_unit;  // VECTOR_NONE, VECTOR_SSE2 or VECTOR_AVX2
};

extern decoder_state_record decoder_state;

// Block (h, v) of component slot `slot` in the block area: h across, v down.
inline int16_t* block_at(int slot, int h, int v) {
    return decoder_state.blocks[slot][4 * h + v];
}
