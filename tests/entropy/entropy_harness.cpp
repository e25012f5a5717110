/*
 * Builds entropy-coded test data and drives the decoder over it. huff_encoder turns code-length
 * counts into codes, and bit_writer packs those codes and their additional bits into stuffed
 * bytes. On the decoding side, reset_entropy_state() comes first, then set_frame_and_scan() and
 * set_input() where a test needs them. All of these work on the one global decoder_state, and the
 * single-step helpers load a window from it and store it back, so successive calls continue in the
 * same stream.
 */
#include "entropy_harness.h"

#include <cstring>
#include <stdexcept>

#include "entropy/bit_window.h"
#include "entropy/entropy.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "headless/platform_record.h"
#include "parse/input.h"

// Maps a zigzag position to row * 8 + column: position 2 gives 8, the first coefficient of the
// second row.
const int ZIGZAG_NATURAL[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Codes of one length count upwards, and each step to the next length appends a 0 bit. With one
// 2-bit code and three of 11 bits, the first is 00 and next reaches 1 << 9, so the others are
// 0x200 to 0x202. Fewer symbols than the counts promise makes at() throw.
huff_encoder::huff_encoder(const bytes& counts, const bytes& symbols) {
    unsigned next = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < counts[len - 1]; ++i, ++k, ++next) {
            code[symbols.at(k)] = static_cast<uint16_t>(next);
            length[symbols.at(k)] = len;
        }
        next <<= 1;
    }
}

// Built at the first call and kept until exit, so the reference stays valid.
const huff_encoder& luma_dc_encoder() {
    static const huff_encoder e(ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS);
    return e;
}
const huff_encoder& luma_ac_encoder() {
    static const huff_encoder e(ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS);
    return e;
}
const huff_encoder& chroma_dc_encoder() {
    static const huff_encoder e(ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS);
    return e;
}
const huff_encoder& chroma_ac_encoder() {
    static const huff_encoder e(ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS);
    return e;
}

// The number of bits in the magnitude: 0 gives 0, and both 5 and -5 give 3.
int size_category(int value) {
    int magnitude = value < 0 ? -value : value;
    int s = 0;
    while (magnitude > 0) {
        ++s;
        magnitude >>= 1;
    }
    return s;
}

// size must be size_category(value). In 3 bits, 5 is sent as 101 and -5 as -5 + 8 - 1 = 2, or 010.
uint16_t additional_bits(int value, int size) {
    // Negative values are sent as value - 1 in s bits (F.1.2.1).
    int bits = value < 0 ? value + (1 << size) - 1 : value;
    return static_cast<uint16_t>(bits);
}

// Sends the low n bits, highest first; n = 0 writes nothing. A completed FF byte gets its 00 here,
// so callers never stuff.
bit_writer& bit_writer::bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        pending = pending << 1 | ((value >> i) & 1u);
        if (++pending_count == 8) {
            out.push_back(static_cast<uint8_t>(pending));
            if ((pending & 0xFF) == 0xFF) out.push_back(0x00);
            pending = 0;
            pending_count = 0;
        }
    }
    return *this;
}

// Other characters are skipped, so spaces can group the bits.
bit_writer& bit_writer::bit_string(const std::string& zeros_and_ones) {
    for (char c : zeros_and_ones) {
        if (c == '0' || c == '1') bits(c == '1' ? 1u : 0u, 1);
    }
    return *this;
}

bit_writer& bit_writer::symbol(const huff_encoder& table, uint8_t s) {
    // Without this check a length of 0 would write nothing and the stream would silently lose a
    // symbol.
    if (table.length[s] == 0) throw std::invalid_argument("symbol without a code");
    return bits(table.code[s], table.length[s]);
}

bit_writer& bit_writer::dc(const huff_encoder& table, int difference) {
    int s = size_category(difference);
    symbol(table, static_cast<uint8_t>(s));
    return bits(additional_bits(difference, s), s);
}

// run must be 0 to 15, as it shares the symbol byte with the size: run 2 and value -5 give symbol
// 0x23, then 010.
bit_writer& bit_writer::ac(const huff_encoder& table, int run, int value) {
    int s = size_category(value);
    symbol(table, static_cast<uint8_t>(run << 4 | s));
    return bits(additional_bits(value, s), s);
}

// ac_zigzag starts at zigzag position 1; missing values count as zero and those past 63 are
// ignored.
bit_writer& bit_writer::block(const huff_encoder& dc_table, const huff_encoder& ac_table, int dc_difference,
                              const std::vector<int>& ac_zigzag) {
    dc(dc_table, dc_difference);
    std::vector<int> coefficients(64, 0);
    for (size_t i = 0; i < ac_zigzag.size() && i < 63; ++i) coefficients[i + 1] = ac_zigzag[i];
    int run = 0;
    for (int pos = 1; pos < 64; ++pos) {
        if (coefficients[pos] == 0) {
            ++run;
            continue;
        }
        // Long runs are split only once a nonzero coefficient follows, so trailing zeros cost a
        // single EOB. A run of 20 becomes one ZRL and a run of 4.
        while (run > 15) {
            zrl(ac_table);
            run -= 16;
        }
        ac(ac_table, run, coefficients[pos]);
        run = 0;
    }
    // A nonzero coefficient at position 63 leaves run at 0, and the block then ends without an
    // EOB.
    if (run > 0) eob(ac_table);
    return *this;
}

bit_writer& bit_writer::pad() {
    while (pending_count != 0) bits(1, 1);
    return *this;
}

// Written straight to out, since bits() would put a 00 behind the FF.
bit_writer& bit_writer::marker(uint8_t code) {
    pad();
    out.push_back(0xFF);
    out.push_back(code);
    return *this;
}

// The bytes go out unstuffed, after padding to a byte boundary.
bit_writer& bit_writer::raw(const bytes& b) {
    pad();
    out.insert(out.end(), b.begin(), b.end());
    return *this;
}

bytes bit_writer::finish() {
    pad();
    return out;
}

namespace {

// fmemopen() reads from this buffer in place, so it must outlive the open stream.
bytes input_bytes;

}  // namespace

// Lays the table out as in a DHT segment: class and id byte, 16 counts, symbols.
void install_table(uint8_t class_id, const bytes& counts, const bytes& symbols) {
    bytes t;
    t.push_back(class_id);
    t.insert(t.end(), counts.begin(), counts.end());
    t.insert(t.end(), symbols.begin(), symbols.end());
    build_huff_table(t.data(), static_cast<uint16_t>(t.size()));
}

void reset_entropy_state() {
    close_input();
    init_state();
    record_platform_reset();
    install_table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS);
    install_table(0x10, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS);
    install_table(0x01, ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS);
    install_table(0x11, ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS);
    // Quantizers of 1 leave the coefficients as coded.
    for (int id = 0; id < 4; ++id) set_quant(id, std::vector<int16_t>(64, 1));
}

// order holds indexes into components, in scan order. Each entry of tables serves for both DC and
// AC; when empty, the first scan component uses table 0 and the others 1.
void set_frame_and_scan(const std::vector<test_component>& components, const std::vector<int>& order,
                        const std::vector<int>& tables) {
    decoder_state_record& ds = decoder_state;
    ds.ncomp = static_cast<int16_t>(components.size());
    ds.hmax = ds.vmax = 0;
    for (size_t i = 0; i < components.size(); ++i) {
        const test_component& c = components[i];
        ds.comp[i] = component_spec{c.id, c.h, c.v, c.tq, 0};
        if (c.h > ds.hmax) ds.hmax = c.h;
        if (c.v > ds.vmax) ds.vmax = c.v;
    }
    for (size_t j = 0; j < order.size(); ++j) {
        int16_t table = static_cast<int16_t>(tables.empty() ? (j == 0 ? 0 : 1) : tables[j]);
        const test_component& c = components[order[j]];
        ds.scan[j] = scan_component{c.id, table, table, static_cast<int16_t>(order[j])};
    }
    // Comes last because the plan depends on the frame and scan set above.
    plan_mcu();
}

void set_quant(int id, const std::vector<int16_t>& zigzag_values) {
    decoder_state.qt[id].defined = -1;
    for (int i = 0; i < 64; ++i) decoder_state.qt[id].q[i] = zigzag_values[i];
}

void set_input(const bytes& data) {
    // The old stream must be closed before the assignment changes the buffer under it.
    close_input();
    input_bytes = data;
    // fmemopen() may refuse a size of 0; /dev/null reports end of file at the first read.
    if (input_bytes.empty()) {
        input_open_file(std::fopen("/dev/null", "rb"));
    } else {
        input_open_file(fmemopen(input_bytes.data(), input_bytes.size(), "rb"));
    }
}

long input_position() {
    reader_give_back();
    return input_tell();
}

void set_reader(unsigned live, int count) {
    // The buffered bits sit at the top of the 64-bit word: 0xFF55 with count 7 keeps 0x55, shifted
    // up by 57. A count of 0 is separate because shifting by 64 is undefined.
    const uint64_t bits = count == 0 ? 0 : static_cast<uint64_t>(live & ((1u << count) - 1)) << (64 - count);
    decoder_state.reader = {bits, count};
}

int reader_count() {
    reader_give_back();
    return decoder_state.reader.count;
}

namespace {

template <int ROOM>
int decode_symbol_of(const huff_table_of<ROOM>& table) {
    bit_window w;
    window_load(w);
    const int symbol = window_symbol(table, w);
    window_store(w);
    return symbol;
}

}  // namespace

int decode_symbol(const huff_table_dc& table) {
    return decode_symbol_of(table);
}

int decode_symbol(const huff_table_ac& table) {
    return decode_symbol_of(table);
}

void decode_mcu_dc_to_blocks() {
    int16_t means[MCU_BLOCKS_MOST];
    decode_mcus_dc(1, means);
    // Puts each mean where the full decoder puts a block's first sample, so tests can read both
    // alike.
    for (int b = 0; b < decoder_state.mcu_blocks; ++b) decoder_state.mcu_plan[b].samples[0] = means[b];
}

unsigned take_bits(int n) {
    bit_window w;
    window_load(w);
    const unsigned b = window_bits(w, n);
    window_store(w);
    return b;
}

void close_input() {
    input_close();
}

// Clears the recorded text first, so the outcome holds only what f produced. Exceptions other than
// run_stopped pass through to the test.
stop_outcome run_until_stop(const std::function<void()>& f) {
    record_platform.text.clear();
    try {
        f();
    } catch (const run_stopped& stop) {
        return {true, stop.code, record_platform.text};
    }
    return {false, 0, record_platform.text};
}
