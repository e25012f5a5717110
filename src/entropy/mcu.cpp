// The three MCU decoders (ISO/IEC 10918-1, F.2.2): full, luminance-only and
// DC-only. All three consume every bit of the MCU, so the stream stays in
// step whatever the output mode.

#include "entropy/bit_window.h"
#include "entropy/bits.h"
#include "entropy/entropy.h"
#include "idct/idct.h"
#include "main/report.h"

const uint16_t extend_half[17] = {
    0, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
    0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000,
};

const int16_t extend_offset[16] = {
    0, -1, -3, -7, -15, -31, -63, -127, -255, -511, -1023, -2047, -4095, -8191, -16383, -32767,
};

// Figure A.6.
const int16_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

void fail_bad_code() {
    fail(EXIT_BAD_JPEG, "データ中に解読できないハフマン符号が現れました。\n");
}

namespace {

// The countdown is kept as a 16-bit unsigned count, so that an interval
// above 32767 is a long interval rather than a marker before every MCU.
void restart_step() {
    decoder_state_record& ds = decoder_state;
    if (ds.restart_interval == 0) return;
    ds.restart_left = static_cast<int16_t>(static_cast<uint16_t>(ds.restart_left) - 1u);
    if (ds.restart_left == 0) process_restart();
}

// The same step inside a run of MCUs decoded with one window: the marker
// is read by process_restart from the input itself, so the window gives
// its bytes back around it.
inline void window_restart_step(bit_window& w) {
    decoder_state_record& ds = decoder_state;
    if (ds.restart_interval == 0) return;
    ds.restart_left = static_cast<int16_t>(static_cast<uint16_t>(ds.restart_left) - 1u);
    if (ds.restart_left == 0) {
        window_store(w);
        process_restart();
        window_load(w);
    }
}

// An MCU's blocks in decoding order, with their tables, their predictor
// (none where it is left alone) and their DC quantizer: at most 4
// components of 16 blocks, 2 KB on the stack.
struct block_plan {
    const huff_table_dc* dc;
    const huff_table_ac* ac;
    int16_t* predictor;
    int16_t q0;
};
constexpr int PLAN_MOST = 64;

int plan_mcu(block_plan* plan, bool every_predictor) {
    decoder_state_record& ds = decoder_state;
    int blocks = 0;
    for (int c = 0; c < ds.ncomp; ++c) {
        const scan_component& s = ds.scan[c];
        component_spec& k = ds.comp[s.comp_index];
        for (int b = 0; b < k.v * k.h; ++b) {
            plan[blocks++] = {&ds.dc_tables[s.dc_table], &ds.ac_tables[s.ac_table],
                              every_predictor || c == 0 ? &k.dc_pred : nullptr, ds.qt[k.tq].q[0]};
        }
    }
    return blocks;
}

[[noreturn]] void fail_dc_size(int size) {
    fail(EXIT_BAD_JPEG, "ＤＣ差分のサイズ(%d)が異常です。\n", size);
}

[[gnu::always_inline]] inline int dc_size(const huff_table_dc& dc, bit_window& w) {
    const int size = window_symbol(dc, w);
    // Only sizes 0..15 have an EXTEND; a larger one comes from a bad table.
    if (size > 15) {
        window_store(w);
        fail_dc_size(size);
    }
    return size;
}

// The DC difference (EXTEND of the size symbol's additional bits). In the
// common case the code and its additional bits come from the window in
// one step: the look-up gives the code length and the size, and both are
// consumed together.
[[gnu::always_inline]] inline int16_t dc_difference(const huff_table_dc& dc, bit_window& w) {
    window_fill(w);
    if (w.nbits >= WINDOW_WANT) {
        const unsigned e = dc.look[window_peek(w, LOOK_BITS)];
        const int size = static_cast<int>(e & 0xFF);
        if (e != 0 && size <= 15) {
            const int length = static_cast<int>(e >> 8);
            const unsigned b = static_cast<unsigned>((w.bits << length) >> 1 >> (63 - size));  // 0 for size 0
            window_consume(w, length + size);
            const unsigned half = (1u << size) >> 1;
            return static_cast<int16_t>(b < half ? b - ((1u << size) - 1u) : b);
        }
    }
    return window_extend(w, dc_size(dc, w));
}

// Updates the predictor and returns it (16-bit, wrapping).
[[gnu::always_inline]] inline int16_t decode_dc(const scan_component& s, component_spec& c, bit_window& w) {
    int16_t diff = dc_difference(decoder_state.dc_tables[s.dc_table], w);
    c.dc_pred = static_cast<int16_t>(static_cast<uint16_t>(c.dc_pred) + static_cast<uint16_t>(diff));
    return c.dc_pred;
}

void decode_block(const scan_component& s, component_spec& c, int16_t* block, bit_window& window) {
    const int16_t* q = decoder_state.qt[c.tq].q;
    // A copy of its own, so that the compiler keeps it in registers.
    bit_window w = window;
    block[0] = static_cast<int16_t>(decode_dc(s, c, w) * q[0]);
    const huff_table_ac& ac = decoder_state.ac_tables[s.ac_table];
    // Runs that would carry past position 63 zero only what lies inside the
    // block, and a coefficient past it is read and dropped.
    int pos = 1;
    while (pos < 64) {
        int rs = window_symbol(ac, w);
        int r = rs >> 4;
        int size = rs & 15;
        if (size == 0) {
            if (r != 15) {
                for (; pos < 64; ++pos) block[zigzag[pos]] = 0;
                break;
            }
            for (int end = pos + 16; pos < end && pos < 64; ++pos) block[zigzag[pos]] = 0;
            continue;
        }
        for (int end = pos + r; pos < end && pos < 64; ++pos) block[zigzag[pos]] = 0;
        int16_t value = window_extend(w, size);
        if (pos < 64) block[zigzag[pos]] = static_cast<int16_t>(value * q[pos]);
        ++pos;
    }
    window = w;
    idct_block(block);
}

// One step of the skip table; true when it ends the block. Both symbols
// of the entry are taken first, the common case, so that nothing but the
// code lengths lies on the path from one look-up to the next; only when
// the block ends within the entry does it matter whether it ended after
// the first symbol (which then is the only one taken).
[[gnu::always_inline]] inline bool skip_step(uint32_t e, int& pos, bit_window& w) {
    const int both_pos = pos + static_cast<int>(e >> 8 & 0xFF);
    if (both_pos < 64) {
        // e & 63 is the length of both (at most 26), and what a 64-bit
        // shift by e takes on x86.
        window_consume(w, static_cast<int>(e & 63));
        pos = both_pos;
        return false;
    }
    const int first_pos = pos + static_cast<int>(e >> 24);
    window_consume(w, static_cast<int>(first_pos < 64 ? e & 0xFF : e >> 16 & 0xFF));
    pos = 64;
    return true;
}

// The AC symbols of a block whose coefficients are not wanted: only the
// length of each symbol with its additional bits, and the positions it
// advances, matter; the skip table gives both for up to two symbols in one
// load. An entry takes at most 26 bits (an 11-bit code and 15 additional
// bits, or two symbols whose codes lie in the 11 bits and the second's up
// to 15 additional bits), so a window of 56 bits serves two entries, and a
// third while 26 bits are left.
// The most bits one skip table entry takes (see skip_ac).
constexpr int SKIP_ENTRY_MOST = SKIP_BITS + 15;

[[gnu::always_inline]] inline void skip_ac(const huff_table_ac& ac, bit_window& window) {
    const uint32_t* const skip = ac.skip;
    // A copy of its own, so that the compiler keeps it in registers.
    bit_window w = window;
    int pos = 1;
    for (;;) {
        window_fill(w);
        if (w.nbits >= 56) {
            uint32_t e = skip[window_peek(w, SKIP_BITS)];
            if (e != 0) {
                if (skip_step(e, pos, w)) break;
                e = skip[window_peek(w, SKIP_BITS)];
                if (e != 0) {
                    if (skip_step(e, pos, w)) break;
                    // A third step while the window still holds an entry's
                    // worst case, as it usually does.
                    if (w.nbits >= SKIP_ENTRY_MOST) {
                        e = skip[window_peek(w, SKIP_BITS)];
                        if (e != 0) {
                            if (skip_step(e, pos, w)) break;
                            continue;
                        }
                    }
                    continue;
                }
            }
        } else if (w.nbits >= WINDOW_WANT) {
            const uint32_t e = skip[window_peek(w, SKIP_BITS)];
            if (e != 0) {
                if (skip_step(e, pos, w)) break;
                continue;
            }
        }
        // A code longer than SKIP_BITS, or too few bits in the window.
        const int rs = window_symbol(ac, w);
        const int r = rs >> 4;
        const int size = rs & 15;
        if (size == 0) {
            if (r != 15) break;
            pos += 16;
        } else {
            pos += r;
            window_bits(w, size);
            ++pos;
        }
        if (pos >= 64) break;
    }
    window = w;
}

}  // namespace

void decode_mcu_full() {
    decoder_state_record& ds = decoder_state;
    restart_step();
    bit_window w;
    window_load(w);
    for (int c = 0; c < ds.ncomp; ++c) {
        const scan_component& s = ds.scan[c];
        component_spec& k = ds.comp[s.comp_index];
        for (int v = 0; v < k.v; ++v) {
            for (int h = 0; h < k.h; ++h) decode_block(s, k, ds.blocks[c][4 * h + v], w);
        }
    }
    window_store(w);
}

void decode_mcu_luma() {
    decoder_state_record& ds = decoder_state;
    restart_step();
    bit_window w;
    window_load(w);
    for (int c = 0; c < ds.ncomp; ++c) {
        const scan_component& s = ds.scan[c];
        component_spec& k = ds.comp[s.comp_index];
        for (int v = 0; v < k.v; ++v) {
            for (int h = 0; h < k.h; ++h) {
                int16_t* block = ds.blocks[c][4 * h + v];
                if (c == 0) {
                    decode_block(s, k, block, w);
                    continue;
                }
                window_bits(w, dc_size(ds.dc_tables[s.dc_table], w));  // the predictor is left alone
                skip_ac(ds.ac_tables[s.ac_table], w);
                for (int i = 0; i < 64; ++i) block[i] = 0;
            }
        }
    }
    window_store(w);
}

void decode_mcu_dc() {
    decoder_state_record& ds = decoder_state;
    restart_step();
    bit_window w;
    window_load(w);
    for (int c = 0; c < ds.ncomp; ++c) {
        const scan_component& s = ds.scan[c];
        component_spec& k = ds.comp[s.comp_index];
        const int16_t q0 = ds.qt[k.tq].q[0];
        for (int v = 0; v < k.v; ++v) {
            for (int h = 0; h < k.h; ++h) {
                // The block's mean sample: the dequantized DC over 8,
                // truncated toward zero.
                int16_t dc = static_cast<int16_t>(decode_dc(s, k, w) * q0);
                ds.blocks[c][4 * h + v][0] = static_cast<int16_t>(dc / 8);
                skip_ac(ds.ac_tables[s.ac_table], w);
            }
        }
    }
    window_store(w);
}

void decode_mcus_dc(int32_t count, int16_t* means) {
    block_plan plan[PLAN_MOST];
    const int blocks = plan_mcu(plan, true);
    // One window for the whole run: it is stored only around a restart
    // marker and at the end.
    bit_window w;
    window_load(w);
    for (int32_t i = 0; i < count; ++i) {
        window_restart_step(w);
        for (int b = 0; b < blocks; ++b) {
            const block_plan& p = plan[b];
            const int16_t diff = dc_difference(*p.dc, w);
            *p.predictor = static_cast<int16_t>(static_cast<uint16_t>(*p.predictor) + static_cast<uint16_t>(diff));
            // The block's mean sample, as decode_mcu_dc stores it.
            const int16_t dc = static_cast<int16_t>(*p.predictor * p.q0);
            *means++ = static_cast<int16_t>(dc / 8);
            skip_ac(*p.ac, w);
        }
    }
    window_store(w);
}

void decode_mcus_skipped(int32_t count, bool every_predictor) {
    block_plan plan[PLAN_MOST];
    const int blocks = plan_mcu(plan, every_predictor);
    bit_window w;
    window_load(w);
    for (int32_t i = 0; i < count; ++i) {
        window_restart_step(w);
        for (int b = 0; b < blocks; ++b) {
            const block_plan& p = plan[b];
            if (p.predictor != nullptr) {
                const int16_t diff = dc_difference(*p.dc, w);
                *p.predictor = static_cast<int16_t>(static_cast<uint16_t>(*p.predictor) + static_cast<uint16_t>(diff));
            } else {
                window_bits(w, dc_size(*p.dc, w));
            }
            skip_ac(*p.ac, w);
        }
    }
    window_store(w);
}
