// The look-up tables the builder fills by walking the codes, checked entry
// by entry against the canonical decoding run on every pattern they are
// indexed by, for regular, overfilled and odd tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "entropy/bit_window.h"
#include "entropy_harness.h"
#include "main/decoder_state.h"

namespace {

struct table_case {
    std::string name;
    bytes counts;
    bytes symbols;
};

std::vector<table_case> table_cases() {
    std::vector<table_case> cases = {
        {"Annex K luminance DC", ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS},
        {"Annex K luminance AC", ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS},
        {"Annex K chrominance DC", ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS},
        {"Annex K chrominance AC", ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS},
        // Three 1-bit codes: every pattern begins with one of them.
        {"overfilled at 1 bit", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x00, 0xF0}},
        // Codes of exactly the look-up's and the skip table's width, and longer.
        {"codes from 10 bits", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 0, 0, 0, 0},
         {0x01, 0x00, 0xF0, 0x11, 0x22, 0x0A, 0x05, 0x31, 0x00}},
        {"only 16-bit codes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {0x01, 0x02, 0x00, 0xF0, 0x11}},
        // Short codes with large sizes: values that do not fit behind the
        // code, runs that carry past the block, ZRL, and symbols of size 0
        // other than ZRL, which end the block.
        {"large sizes and odd symbols", {0, 3, 2, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x0F, 0x01, 0xF0, 0xFA, 0x30, 0x00, 0x18, 0xE2, 0x2F}},
        // Codes that name symbols past the segment, read as 0.
        {"symbols cut by the segment", {0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x12, 0x23}},
        {"no codes", bytes(16, 0), {0x01}},
    };
    // Random counts (overfilled most of the time) and symbols, fixed seed.
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> small(0, 6);
    for (int i = 0; i < 24; ++i) {
        bytes counts(16);
        int k = 0;
        for (auto& c : counts) {
            c = static_cast<uint8_t>(i % 3 == 0 ? byte(rng) : small(rng));
            k += c;
        }
        bytes symbols;
        for (int j = 0; j < k; ++j) symbols.push_back(static_cast<uint8_t>(byte(rng)));
        cases.push_back({"random " + std::to_string(i), counts, symbols});
    }
    return cases;
}

template <int ROOM>
int decode_pattern(const huff_table_of<ROOM>& t, unsigned pattern, int width) {
    return canonical_decode(t, static_cast<uint64_t>(pattern) << (64 - width), width);
}

// What skipping one AC symbol takes: the bits of its code and value, and
// the positions it advances.
struct skip_step_of {
    int bits;
    int advance;
};
skip_step_of skip_of(int e) {
    const int symbol = look_symbol(static_cast<unsigned>(e));
    const int run = symbol >> 4, size = symbol & 15;
    return {look_length(static_cast<unsigned>(e)) + size, size != 0 ? run + 1 : run == 15 ? 16 : 64};
}

// A coefficient entry that takes a code of `length` bits and a value of
// `size` bits after a run: the value itself when it lies within the
// pattern, else the count of bits still to be read.
void expect_coefficient(uint32_t e, unsigned pattern, int length, int run, int size) {
    EXPECT_EQ(coefficient_run(e), run) << "pattern " << pattern;
    if (length + size <= LOOK_BITS) {
        const unsigned b = pattern >> (LOOK_BITS - length - size) & ((1u << size) - 1u);
        const int value = size == 0 ? 0 : b >= (1u << (size - 1)) ? static_cast<int>(b)
                                                                 : static_cast<int>(b) - (1 << size) + 1;
        EXPECT_EQ(coefficient_taken(e), length + size) << "pattern " << pattern;
        EXPECT_FALSE(coefficient_has_pending(e)) << "pattern " << pattern;
        EXPECT_EQ(coefficient_value(e), value) << "pattern " << pattern;
    } else {
        EXPECT_EQ(coefficient_taken(e), length) << "pattern " << pattern;
        EXPECT_EQ(coefficient_pending(e), size) << "pattern " << pattern;
    }
}

TEST(LookTables, EveryEntryIsWhatTheCanonicalDecodingFindsAtItsPattern) {
    for (const table_case& c : table_cases()) {
        SCOPED_TRACE(c.name);
        reset_entropy_state();
        install_table(0x02, c.counts, c.symbols);
        install_table(0x12, c.counts, c.symbols);
        const huff_table_dc& dc = decoder_state.dc_tables[2];
        const huff_table_ac& ac = decoder_state.ac_tables[2];
        int mismatches = 0;
        for (unsigned p = 0; p < LOOK_SIZE && mismatches < 5; ++p) {
            const int d = decode_pattern(dc, p, LOOK_BITS);
            const int a = decode_pattern(ac, p, LOOK_BITS);
            const unsigned want_dc = d > 0 ? static_cast<unsigned>(d) : 0;
            const unsigned want_ac = a > 0 ? static_cast<unsigned>(a) : 0;
            if (dc.look[p] != want_dc || ac.look[p] != want_ac) ++mismatches;
            EXPECT_EQ(dc.look[p], want_dc) << "DC pattern " << p;
            EXPECT_EQ(ac.look[p], want_ac) << "AC pattern " << p;

            // The coefficient entries: the bits they take, then the
            // pending bits, must give the symbol's run and EXTENDed value. A
            // DC symbol is a size; one above 15 is left to the exact way.
            const int dc_size = look_symbol(want_dc);
            if (d <= 0 || dc_size > 15) {
                EXPECT_EQ(dc.coefficient[p], 0u) << "DC pattern " << p;
            } else {
                expect_coefficient(dc.coefficient[p], p, look_length(want_dc), 0, dc_size);
            }
            const uint32_t e = ac.coefficient[p];
            if (a <= 0) {
                EXPECT_EQ(e, 0u) << "AC pattern " << p;
                continue;
            }
            const int length = look_length(want_ac);
            const int symbol = look_symbol(want_ac);
            const int run = symbol >> 4, size = symbol & 15;
            if (size == 0 && run != 15) {
                EXPECT_EQ(coefficient_taken(e), length) << "end of block at " << p;
                EXPECT_GE(1 + coefficient_run(e), 64) << "end of block at " << p;
                EXPECT_FALSE(coefficient_has_pending(e)) << p;
                continue;
            }
            expect_coefficient(e, p, length, run, size);
        }
        EXPECT_EQ(ac.skip_built, 0);  // built only when a scan skips
        build_skip_table(decoder_state.ac_tables[2]);
        for (unsigned p = 0; p < SKIP_SIZE && mismatches < 5; ++p) {
            const int first = decode_pattern(ac, p, SKIP_BITS);
            uint32_t want = 0;
            if (first > 0) {
                const skip_step_of one = skip_of(first);
                skip_step_of both = one;
                if (one.advance < 64 && one.bits < SKIP_BITS) {
                    const unsigned rest = p & ((1u << (SKIP_BITS - one.bits)) - 1u);
                    const int second = decode_pattern(ac, rest, SKIP_BITS - one.bits);
                    if (second > 0) {
                        both.bits += skip_of(second).bits;
                        both.advance += skip_of(second).advance;
                    }
                }
                want = skip_entry(both.bits, both.advance, one.bits, one.advance);
            }
            if (ac.skip[p] != want) ++mismatches;
            EXPECT_EQ(ac.skip[p], want) << "skip pattern " << p;
        }
    }
}

}  // namespace
