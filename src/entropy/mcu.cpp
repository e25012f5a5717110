// The MCU decoders (ISO/IEC 10918-1, F.2.2): full, luminance-only, DC-only,
// and the skip of an MCU that cannot reach the board. All of them consume
// every bit of the MCU, so the stream stays in step whatever the output mode.

#include <cassert>
#include <cstring>

#include "idct/vector_units.h"

#if MIRANO_COMPILE_SSE2
#include <emmintrin.h>
#endif

#include "entropy/bit_window.h"
#include "entropy/entropy.h"
#include "idct/idct.h"

// Figure A.6.
const int16_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

// The countdown is kept as a 16-bit unsigned count, so that an interval
// above 32767 is a long interval rather than a marker before every MCU.
// The marker is read from the input itself, so the reader gives its
// bytes back first.
void restart_step(bit_window& w) {
    decoder_state_record& ds = decoder_state;
    if (ds.restart_interval == 0) return;
    ds.restart_left = static_cast<int16_t>(static_cast<uint16_t>(ds.restart_left) - 1u);
    if (ds.restart_left == 0) {
        window_store(w);
        reader_give_back();
        process_restart();
        window_load(w);
    }
}

// The DC size symbol; only sizes 0..15 have an EXTEND, a larger one comes
// from a bad table.
[[gnu::always_inline]] inline int dc_size(const huff_table_dc& dc, bit_window& w) {
    const int size = window_symbol(dc, w);
    if (size > 15) window_fail_dc_size(w, size);
    return size;
}

// The DC difference. In the common case the code and its additional bits
// come from the window in one step: the coefficient entry gives the
// difference itself, or the code length and the size to read.
[[gnu::always_inline]] inline int16_t dc_difference(const huff_table_dc& dc, bit_window& w) {
    window_fill(w);
    // The entry is good whenever its bits are all held: always in a full
    // window, and near a marker, where the window stops short, as well (W2).
    // A full window is asked first, which is the cheaper test there.
    uint32_t e;
    if ((w.nbits >= WINDOW_WANT && (e = dc.coefficient[window_peek(w, LOOK_BITS)]) != 0) ||
        ((e = dc.coefficient[window_peek(w, LOOK_BITS)]) != 0 && coefficient_taken(e) <= w.nbits)) {
        window_consume(w, coefficient_taken(e));
        if (!coefficient_has_pending(e)) return coefficient_value(e);
        const int size = coefficient_pending(e);
        return extend(window_bits(w, size), size);
    }
    const int size = dc_size(dc, w);
    return extend(window_bits(w, size), size);
}

// The one predictor update (16-bit, wrapping); returns the predictor.
[[gnu::always_inline]] inline int16_t update_predictor(component_spec& c, int16_t difference) {
    c.dc_pred = static_cast<int16_t>(static_cast<uint16_t>(c.dc_pred) + static_cast<uint16_t>(difference));
    return c.dc_pred;
}

// The low 16 bits of a coefficient times its quantizer.
inline int16_t dequantize(int16_t value, int16_t q) {
    return static_cast<int16_t>(value * q);
}

// Only the coefficients the data codes are written into the block, which
// is cleared first.
// Where the build has SSE2 (every x86-64 processor does) its eight stores
// are used whatever unit was chosen; elsewhere the compiler makes its own.
[[gnu::always_inline]] inline void clear_block(int16_t* block) {
#if MIRANO_COMPILE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), zero);
#else
    std::memset(block, 0, 64 * sizeof block[0]);
#endif
}

// A coefficient entry that the block loop's look-up did not give: a code
// longer than LOOK_BITS, or one that may reach past the bits held, where
// the data stops at a marker. Out of line, on the reader in decoder_state,
// so that the block loop stays small and its window in registers.
[[gnu::noinline]] uint32_t coefficient_the_long_way(const huff_table_ac& ac) {
    bit_window w;
    window_load(w);
    const uint32_t e = coefficient_entry(window_symbol(ac, w), 0);
    window_store(w);
    return e;
}

[[gnu::always_inline]] inline void decode_block(const mcu_block& b, bit_window& window) {
    int16_t* block = b.samples;
    const int16_t* q = b.q;
    const huff_table_ac& ac = *b.ac;
    // A copy of its own, so that the compiler keeps it in registers.
    bit_window w = window;
    clear_block(block);
    block[0] = dequantize(update_predictor(*b.comp, dc_difference(*b.dc, w)), q[0]);
    // 1 <= pos <= 63 at the top of the loop: a coefficient that lands on 63
    // or past it ends the block, and one past it is read and dropped.
    int pos = 1;
    for (;;) {
        assert(pos >= 1 && pos <= 63);
        if (w.nbits < WINDOW_WANT) window_fill(w);
        // Good whenever its bits are all held, as in dc_difference.
        uint32_t e = ac.coefficient[window_peek(w, LOOK_BITS)];
        if (e != 0 && coefficient_taken(e) <= w.nbits) {
            window_consume(w, coefficient_taken(e));
        } else {
            window_store(w);
            e = coefficient_the_long_way(ac);
            window_load(w);
        }
        if (__builtin_expect(coefficient_has_pending(e), 0)) {
            const int pending = coefficient_pending(e);
            e = coefficient_value_entry(coefficient_run(e), 0, extend(window_bits(w, pending), pending));
        }
        const int16_t value = coefficient_value(e);
        pos += coefficient_run(e);
        if (pos >= 63) {
            if (pos == 63) block[zigzag[63]] = dequantize(value, q[63]);
            break;
        }
        block[zigzag[pos]] = dequantize(value, q[pos]);
        ++pos;
    }
    window = w;
    idct_block(block);
}

// One skip entry; true when it ends the block. Both symbols of the entry
// are taken first, the common case, so that nothing but the code lengths
// lies on the path from one look-up to the next; only when the block ends
// within the entry does it matter whether it ended after the first symbol
// (which then is the only one taken).
[[gnu::always_inline]] inline bool skip_step(uint32_t e, int& pos, bit_window& w) {
    const int both_pos = pos + skip_both_advance(e);
    if (both_pos < 64) {
        window_consume(w, skip_both_length(e));
        pos = both_pos;
        return false;
    }
    const int first_pos = pos + skip_first_advance(e);
    window_consume(w, first_pos < 64 ? skip_both_length(e) : skip_first_length(e));
    pos = 64;
    return true;
}

// The AC symbols of a block whose coefficients are not wanted: only the
// bits each symbol takes with its additional bits, and the positions it
// advances, matter, and the skip table gives both for up to two symbols
// in one load. An entry is taken only while the window holds the most one
// can take (SKIP_ENTRY_MOST), which keeps W1; after a fill that is two
// entries at least (56 bits), and a third while 26 bits are left.
[[gnu::always_inline]] inline void skip_ac(const huff_table_ac& ac, bit_window& window) {
    bit_window w = window;
    int pos = 1;
    for (;;) {
        window_fill(w);
        if (w.nbits >= SKIP_ENTRY_MOST) {
            uint32_t e = ac.skip[window_peek(w, SKIP_BITS)];
            if (e != 0) {
                bool ended;
                do {
                    ended = skip_step(e, pos, w);
                } while (!ended && w.nbits >= SKIP_ENTRY_MOST && (e = ac.skip[window_peek(w, SKIP_BITS)]) != 0);
                if (ended) break;
                continue;  // refill; a code longer than SKIP_BITS goes below
            }
        }
        // A code longer than SKIP_BITS, or too few bits for an entry.
        const int rs = window_symbol(ac, w);
        const int r = rs >> 4;
        const int size = rs & 15;
        if (size == 0) {
            if (r != 15) break;
            pos += 16;
        } else {
            window_bits(w, size);
            pos += r + 1;
        }
        if (pos >= 64) break;
    }
    window = w;
}

}  // namespace

// The interleaved order (A.2.3): the scan's components in turn, each one's
// blocks row by row, left to right, each in its place of the block area
// (block_at).
void plan_mcu() {
    decoder_state_record& ds = decoder_state;
    int n = 0;
    for (int c = 0; c < ds.ncomp; ++c) {
        const scan_component& s = ds.scan[c];
        component_spec& k = ds.comp[s.comp_index];
        for (int v = 0; v < k.v; ++v) {
            for (int h = 0; h < k.h; ++h) {
                ds.mcu_plan[n++] = {static_cast<int16_t>(c), block_at(c, h, v), &ds.dc_tables[s.dc_table],
                                    &ds.ac_tables[s.ac_table], &k, ds.qt[k.tq].q};
            }
        }
    }
    ds.mcu_blocks = static_cast<int16_t>(n);
    // decode_mcu_luma reads the other components' blocks without their
    // coefficients, in every MCU.
    if (ds.output_mode == MODE_MONO) prepare_skip_tables();
}

void decode_mcu_full() {
    decoder_state_record& ds = decoder_state;
    const mcu_block* const plan = ds.mcu_plan;
    const int blocks = ds.mcu_blocks;
    bit_window w;
    window_load(w);
    restart_step(w);
    for (int b = 0; b < blocks; ++b) decode_block(plan[b], w);
    window_store(w);
}

void decode_mcu_luma() {
    decoder_state_record& ds = decoder_state;
    const mcu_block* const plan = ds.mcu_plan;
    const int blocks = ds.mcu_blocks;
    bit_window w;
    window_load(w);
    restart_step(w);
    for (int b = 0; b < blocks; ++b) {
        const mcu_block& p = plan[b];
        if (p.slot == 0) {
            decode_block(p, w);
            continue;
        }
        window_bits(w, dc_size(*p.dc, w));  // the predictor is left alone
        skip_ac(*p.ac, w);
        for (int i = 0; i < 64; ++i) p.samples[i] = 0;
    }
    window_store(w);
}

void decode_mcus_dc(int32_t count, int16_t* means) {
    prepare_skip_tables();
    decoder_state_record& ds = decoder_state;
    const mcu_block* const plan = ds.mcu_plan;
    const int blocks = ds.mcu_blocks;
    // One window for the whole run, kept in registers from MCU to MCU.
    bit_window w;
    window_load(w);
    for (int32_t i = 0; i < count; ++i) {
        restart_step(w);
        for (int b = 0; b < blocks; ++b) {
            const mcu_block& p = plan[b];
            // The block's mean sample: the dequantized DC over 8, truncated
            // toward zero.
            const int16_t dc = dequantize(update_predictor(*p.comp, dc_difference(*p.dc, w)), p.q[0]);
            *means++ = static_cast<int16_t>(dc / 8);
            skip_ac(*p.ac, w);
        }
    }
    window_store(w);
}

void skip_mcus(int32_t count) {
    prepare_skip_tables();
    decoder_state_record& ds = decoder_state;
    const mcu_block* const plan = ds.mcu_plan;
    const int blocks = ds.mcu_blocks;
    // One window for the whole run, kept in registers from MCU to MCU.
    bit_window w;
    window_load(w);
    for (int32_t i = 0; i < count; ++i) {
        restart_step(w);
        for (int b = 0; b < blocks; ++b) {
            update_predictor(*plan[b].comp, dc_difference(*plan[b].dc, w));
            skip_ac(*plan[b].ac, w);
        }
    }
    window_store(w);
}
