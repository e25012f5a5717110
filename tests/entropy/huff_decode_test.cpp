// Huffman symbol decoding against tables built by the viewer's DHT builder,
// with codes written by an independent canonical encoder.
#include <gtest/gtest.h>

#include <random>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "main/decoder_state.h"

namespace {

class HuffDecode : public ::testing::Test {
protected:
    void SetUp() override { reset_entropy_state(); }
    void TearDown() override { close_input(); }
};

const std::string BAD_CODE = "データ中に解読できないハフマン符号が現れました。\n";

TEST_F(HuffDecode, AnnexKExamplesDecodeThroughTheirTablePaths) {
    struct example {
        const char* name;
        bool ac;
        std::string bits;
        int16_t symbol;
    };
    const example cases[] = {
        {"DC 00: the first look-up alone", false, "00", 0},
        {"DC 010: one bit appended", false, "010", 1},
        {"DC 111111110: extended to 9 bits", false, "111111110", 11},
        {"AC 16-bit code 65410 through huffval", true, "1111111110000010", static_cast<int16_t>(ANNEX_K_LUMA_AC_SYMBOLS[37])},
        {"AC last 16-bit code 65534", true, "1111111111111110", static_cast<int16_t>(ANNEX_K_LUMA_AC_SYMBOLS.back())},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.name);
        bit_writer w;
        w.bit_string(c.bits);
        const int used_bits = static_cast<int>(c.bits.size());
        // Whole bytes written so far (FF 00 counted as two) and the partial one.
        const long bytes_used = static_cast<long>(w.out.size()) + (w.pending_count > 0 ? 1 : 0);
        set_input(w.finish());
        decoder_state.reader = {};
        int got = c.ac ? decode_symbol(decoder_state.ac_tables[0]) : decode_symbol(decoder_state.dc_tables[0]);
        EXPECT_EQ(got, c.symbol);
        EXPECT_EQ(input_position(), bytes_used);
        EXPECT_EQ(reader_count(), (8 - used_bits % 8) % 8);
    }
    // The 16-bit codes lie above 1024 and the symbol came from huffval.
    EXPECT_EQ(decoder_state.ac_tables[0].valptr[15], 37);
    EXPECT_EQ(decoder_state.ac_tables[0].mincode[15], 65410);
}

TEST_F(HuffDecode, BufferedBitsAreUsedBeforeTheFirstLookUpFetches) {
    // One bit 0 is buffered; the 2-bit code 00 takes it and one bit of the byte.
    set_input({0x3F});
    set_reader(0xFFFE, 1);
    EXPECT_EQ(decode_symbol(decoder_state.dc_tables[0]), 0);
    EXPECT_EQ(reader_count(), 7);
    // 0111111: the 3-bit code 011 is symbol 2, then 1111 stays.
    EXPECT_EQ(decode_symbol(decoder_state.dc_tables[0]), 2);
    EXPECT_EQ(reader_count(), 4);
    EXPECT_EQ(input_position(), 1);
}

TEST_F(HuffDecode, EverySymbolOfTheFourAnnexKTablesRoundTrips) {
    struct table_case {
        const char* name;
        const bytes& symbols;
        const huff_encoder& encoder;
        bool ac;
        int slot;
    };
    const table_case tables[] = {
        {"luminance DC", ANNEX_K_LUMA_DC_SYMBOLS, luma_dc_encoder(), false, 0},
        {"luminance AC", ANNEX_K_LUMA_AC_SYMBOLS, luma_ac_encoder(), true, 0},
        {"chrominance DC", ANNEX_K_CHROMA_DC_SYMBOLS, chroma_dc_encoder(), false, 1},
        {"chrominance AC", ANNEX_K_CHROMA_AC_SYMBOLS, chroma_ac_encoder(), true, 1},
    };
    std::mt19937 rng(3);
    for (const table_case& t : tables) {
        SCOPED_TRACE(t.name);
        // Every symbol once, then a random mix, so that codes start at every
        // bit offset and cross byte and FF 00 boundaries.
        std::vector<uint8_t> sequence(t.symbols.begin(), t.symbols.end());
        std::uniform_int_distribution<size_t> pick(0, t.symbols.size() - 1);
        for (int i = 0; i < 2000; ++i) sequence.push_back(t.symbols[pick(rng)]);
        bit_writer w;
        for (uint8_t s : sequence) w.symbol(t.encoder, s);
        set_input(w.finish());
        decoder_state.reader = {};
        for (size_t i = 0; i < sequence.size(); ++i) {
            int got = t.ac ? decode_symbol(decoder_state.ac_tables[t.slot]) : decode_symbol(decoder_state.dc_tables[t.slot]);
            ASSERT_EQ(got, sequence[i]) << "symbol " << i;
        }
    }
}

TEST_F(HuffDecode, TableOfOnly16BitCodesDecodesFromItsFirstLookUp) {
    bytes counts(16, 0);
    counts[15] = 3;
    install_table(0x02, counts, {5, 6, 7});
    EXPECT_EQ(decoder_state.dc_tables[2].first_len, 16);
    set_input({0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00});
    EXPECT_EQ(decode_symbol(decoder_state.dc_tables[2]), 5);
    EXPECT_EQ(decode_symbol(decoder_state.dc_tables[2]), 7);
    // 0x0003 is no code of the table, nor is it with a 17th bit.
    stop_outcome out = run_until_stop([] { decode_symbol(decoder_state.dc_tables[2]); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.code, 3);
    EXPECT_EQ(out.text, BAD_CODE);
}

// Sequences that no table can decode stop the run; nothing is read outside
// the tables on the way.
TEST_F(HuffDecode, NoCodeWithin16BitsOrNoRoomForTheSymbolStopsWithExitCode3) {
    // One 1-bit code, then twenty 12-bit codes from 2048: 21 symbols, five
    // more than a DC table holds; code 2063 names the 17th.
    bytes dc_counts(16, 0);
    dc_counts[0] = 1;
    dc_counts[11] = 20;
    bytes dc_symbols;
    for (int i = 0; i < 21; ++i) dc_symbols.push_back(static_cast<uint8_t>(i));
    // One 1-bit code, 255 of 15 bits from 16384, two of 16 bits: 258
    // symbols, two more than an AC table holds; code 33278 names the 257th.
    bytes ac_counts(16, 0);
    ac_counts[0] = 1;
    ac_counts[14] = 255;
    ac_counts[15] = 2;
    bytes ac_symbols(258, 0x11);
    // A table without any code.
    bytes none(16, 0);

    struct bad_case {
        const char* name;
        uint8_t class_id;  // 0xFF: keep the Annex K tables
        bytes counts;
        bytes symbols;
        bool ac;
        int slot;
        std::string bits;
        int16_t first_symbol;  // decoded before the bad one, -1 for none
    };
    const bad_case cases[] = {
        // The loop appends a 17th bit before it gives up.
        {"DC: 1 bits are no luminance DC code", 0xFF, {}, {}, false, 0, "111111111 1111111 1", -1},
        {"AC: 1 bits are no luminance AC code", 0xFF, {}, {}, true, 0, "1111111111111111 1", -1},
        {"DC: 17th symbol past the table's room", 0x03, dc_counts, dc_symbols, false, 3,
         "100000001110 100000001111", 15},
        {"AC: 257th symbol past the table's room", 0x13, ac_counts, ac_symbols, true, 3,
         "100000011111110 1000000111111110", 0x11},
        {"a table with no code at all", 0x12, none, {0x00}, true, 2, "0000000000000000 0", -1},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.class_id != 0xFF) install_table(c.class_id, c.counts, c.symbols);
        bit_writer w;
        w.bit_string(c.bits);
        set_input(w.finish());
        decoder_state.reader = {};
        auto decode = [&] {
            return c.ac ? decode_symbol(decoder_state.ac_tables[c.slot]) : decode_symbol(decoder_state.dc_tables[c.slot]);
        };
        if (c.first_symbol >= 0) {
            EXPECT_EQ(decode(), c.first_symbol);
        }
        stop_outcome out = run_until_stop([&] { decode(); });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.code, 3);
        EXPECT_EQ(out.text, BAD_CODE);
    }
}

// Counts that overfill the code space give wrapped code arrays; decoding
// random data with them ends normally or with one of the data messages,
// never outside a table (the sanitizers watch the reads).
TEST_F(HuffDecode, OverfilledTablesDecodeRandomDataWithoutLeavingTheirTables) {
    std::vector<bytes> count_sets = {
        {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 5, 9, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 200, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200},
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t t = 0; t < count_sets.size(); ++t) {
        SCOPED_TRACE("count set " + std::to_string(t));
        int k = 0;
        for (uint8_t c : count_sets[t]) k += c;
        bytes symbols;
        for (int i = 0; i < k; ++i) symbols.push_back(static_cast<uint8_t>(byte(rng)));
        install_table(0x01, count_sets[t], symbols);
        install_table(0x11, count_sets[t], symbols);
        bytes data;
        for (int i = 0; i < 4000; ++i) {
            uint8_t b = static_cast<uint8_t>(byte(rng));
            data.push_back(b);
            if (b == 0xFF) data.push_back(0x00);
        }
        for (bool ac : {false, true}) {
            set_input(data);
            decoder_state.reader = {};
            stop_outcome out = run_until_stop([&] {
                for (int i = 0; i < 100000; ++i) {
                    int s = ac ? decode_symbol(decoder_state.ac_tables[1]) : decode_symbol(decoder_state.dc_tables[1]);
                    ASSERT_GE(s, 0);
                    ASSERT_LE(s, 255);
                }
            });
            if (out.stopped) {
                EXPECT_EQ(out.code, 3);
                EXPECT_TRUE(out.text == BAD_CODE || out.text == "ＪＰＥＧファイルが途中で終りました。\n") << out.text;
            }
        }
    }
}

}  // namespace
