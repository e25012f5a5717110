// Huffman table segments as the viewer walks them, and the decoding tables
// the builder makes from them, checked against the canonical code values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "entropy/entropy.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "parse_harness.h"
#include "headless/platform_record.h"
#include "input_position.h"
#include "parse/input.h"

namespace {

// The whole files in these tests begin with this SOI, and each test appends only the segments it
// is about. The read_dht test builds its stream without it.
jpeg_builder start() { return jpeg_builder{}.soi(); }

// Sized once and copied into: GCC 12 warns (falsely, -Warray-bounds) on
// inserting into a vector it knows to hold one byte.
bytes table(uint8_t class_id, const bytes& counts, const bytes& symbols) {
    // One table as a DHT segment carries it: the class and number byte, the counts, then the
    // symbols, so 16 counts and 12 symbols make 29 bytes. Nothing here requires the counts to add
    // up to the number of symbols, and some cases below rely on that.
    bytes p(1 + counts.size() + symbols.size());
    p[0] = class_id;
    // The inner copy returns the position just behind the counts, which is where the symbols must
    // begin.
    std::copy(symbols.begin(), symbols.end(), std::copy(counts.begin(), counts.end(), p.begin() + 1));
    return p;
}

// A DHT segment may hold several tables back to back with nothing between them, so plain
// concatenation gives a valid payload.
bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// With no symbols after it this makes a table of 17 bytes, and with one symbol a table of 18: the
// two sides of the size at which a table gets built.
const bytes NO_COUNTS(16, 0);

// Each case holds a file, an info level, the complete text expected and the exit code. Level 3
// shows the length line and a dump per table built, level 2 the length line without dumps, and
// level 1 nothing but an error message. A bad table number ends the run with code 3, so those
// texts stop at the message and do not add `end`.
std::vector<text_case> dht_cases() {
    const std::string end = NO_PICTURE + "EOI :\n";
    auto file = [](const bytes& parameters) { return start().segment(0xC4, parameters).eoi().eoi().data; };
    const bytes four = join({table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS),
                             table(0x10, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS),
                             table(0x01, ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS),
                             table(0x11, ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS)});
    // The length shown is that of the payload, without the two bytes of the length field itself: a
    // lone 17-byte table prints 17.
    const std::string four_length = "DHT : length=" + std::to_string(four.size()) + "\n";
    const bytes luma_dc = table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS);
    // In the trailing case, 46 is 29 + 17, and the leftover table has the number byte 0x14, which
    // is refused with code 3 when its table is long enough. The expected code 0 therefore shows
    // that the leftover is not even looked at. AC messages print the whole byte in decimal, 0x14
    // as 20, and a class of 2 is reported as AC too, 0x20 as 32.
    return {
        {"FourTablesInOneSegment", file(four), 3,
         "SOI :\n" + four_length + dht_dump(0x00, ANNEX_K_LUMA_DC_COUNTS) + dht_dump(0x10, ANNEX_K_LUMA_AC_COUNTS) +
             dht_dump(0x01, ANNEX_K_CHROMA_DC_COUNTS) + dht_dump(0x11, ANNEX_K_CHROMA_AC_COUNTS) + end,
         0},
        {"FourTablesOneLengthLineAtLevel2", file(four), 2, "SOI :\n" + four_length + end, 0},
        {"SeventeenByteSegmentBuildsNothing", file(table(0x00, NO_COUNTS, {})), 3, "SOI :\nDHT : length=17\n" + end, 0},
        {"SeventeenByteSegmentLevel2", file(table(0x00, NO_COUNTS, {})), 2, "SOI :\nDHT : length=17\n" + end, 0},
        {"TrailingSeventeenBytesIgnored", file(join({luma_dc, table(0x14, NO_COUNTS, {})})), 3,
         "SOI :\nDHT : length=46\n" + dht_dump(0, ANNEX_K_LUMA_DC_COUNTS) + end, 0},
        {"EighteenBytesBuildATableWithoutCodes", file(table(0x03, NO_COUNTS, {0x55})), 3,
         "SOI :\nDHT : length=18\n" + dht_dump(3, NO_COUNTS) + end, 0},
        {"DcNumberFour", file(table(0x04, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)), 3,
         "SOI :\nDHT : length=29\nＤＣハフマンテーブルの番号(4)が異常です。\n", 3},
        {"DcNumberFifteen", file(table(0x0F, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)), 1,
         "ＤＣハフマンテーブルの番号(15)が異常です。\n", 3},
        {"AcNumber0x14", file(table(0x14, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)), 1,
         "ＡＣハフマンテーブルの番号(20)が異常です。\n", 3},
        {"ClassTwoShownWhole", file(table(0x20, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)), 1,
         "ＡＣハフマンテーブルの番号(32)が異常です。\n", 3},
        {"BadSecondTableAfterFirstDumped",
         file(join({luma_dc, table(0x05, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)})), 3,
         "SOI :\nDHT : length=58\n" + dht_dump(0, ANNEX_K_LUMA_DC_COUNTS) + "ＤＣハフマンテーブルの番号(5)が異常です。\n", 3},
    };
}

class HuffmanSegment : public ::testing::TestWithParam<text_case> {};

TEST_P(HuffmanSegment, PrintsAndEnds) {
    const text_case& c = GetParam();
    run_outcome r = run_in_process(c.file, c.level);
    // The texts are compared whole, so a surplus line fails the case just as a missing one does.
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, HuffmanSegment, ::testing::ValuesIn(dht_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

// ROOM is deduced from the argument, which lets one check serve both the DC and the AC tables.
// Only the given symbols are compared; what huffval holds behind them is not examined here.
template <int ROOM>
void expect_counts_and_symbols(const huff_table_of<ROOM>& t, const bytes& counts, const bytes& symbols) {
    // A built table is marked -1, while a slot that was never built holds 0.
    EXPECT_EQ(t.defined, -1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.count[i], counts[static_cast<size_t>(i)]) << i;
    for (size_t j = 0; j < symbols.size(); ++j) EXPECT_EQ(t.huffval[j], symbols[j]) << j;
}

// The decoder state outlives the run, so the tables can be inspected after the viewer has ended.
// The low four bits of the number byte choose the slot, the high ones DC or AC.
TEST(HuffmanSegmentState, FourTablesEachFromItsOwnCountsAndSymbols) {
    const bytes four = join({table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS),
                             table(0x10, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS),
                             table(0x01, ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS),
                             table(0x11, ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS)});
    ASSERT_EQ(run_in_process(start().segment(0xC4, four).eoi().eoi().data, 1).code, 0);
    expect_counts_and_symbols(decoder_state.dc_tables[0], ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS);
    expect_counts_and_symbols(decoder_state.ac_tables[0], ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS);
    expect_counts_and_symbols(decoder_state.dc_tables[1], ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS);
    expect_counts_and_symbols(decoder_state.ac_tables[1], ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS);
    // No table names slots 2 and 3, so a builder writing to a wrong slot would show up here.
    for (int t : {2, 3}) {
        EXPECT_EQ(decoder_state.dc_tables[t].defined, 0);
        EXPECT_EQ(decoder_state.ac_tables[t].defined, 0);
    }
}

// Both positions of a 17-byte table are covered: left over behind a table that was built, and
// alone in its segment. The first must not wipe the DC 1 table loaded earlier, the second must not
// mark DC 2 as defined.
TEST(HuffmanSegmentState, SeventeenByteTablesLeaveTheirSlots) {
    // DC 1 loaded first; a later segment's trailing 17-byte DC 1 table is not built.
    const bytes file = start()
                           .dht(0x01, ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS)
                           .segment(0xC4, join({table(0x10, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS),
                                                table(0x01, NO_COUNTS, {})}))
                           .segment(0xC4, table(0x02, NO_COUNTS, {}))
                           .eoi()
                           .eoi()
                           .data;
    ASSERT_EQ(run_in_process(file, 1).code, 0);
    expect_counts_and_symbols(decoder_state.dc_tables[1], ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS);
    EXPECT_EQ(decoder_state.dc_tables[2].defined, 0);
}

TEST(HuffmanSegmentState, EighteenByteTableHasNoCodes) {
    ASSERT_EQ(run_in_process(start().segment(0xC4, table(0x13, NO_COUNTS, {0x55})).eoi().eoi().data, 1).code, 0);
    const huff_table_ac& t = decoder_state.ac_tables[3];
    EXPECT_EQ(t.defined, -1);
    // No length has a code here, and first_len is then 16, the same value as in a table with
    // 16-bit codes only. It cannot by itself tell that a table is empty.
    EXPECT_EQ(t.first_len, 16);
    for (int i = 0; i < 16; ++i) {
        // mincode equal to code_end is an empty range, so no code value can match at this length.
        EXPECT_EQ(t.mincode[i], 0);
        EXPECT_EQ(t.code_end[i], 0);
        EXPECT_EQ(t.valptr[i], 0);
    }
}

// The chroma DC code: 00 01 10 (length 2), then 110, 1110, ... one per length.
TEST(HuffmanSegmentState, RedefinitionReplacesTheWholeTable) {
    // The second table's symbols start at 20 because the first one's are 0 to 11: an entry left
    // over from the first table cannot pass for a new one.
    const bytes file = start()
                           .dht(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)
                           .dht(0x00, ANNEX_K_CHROMA_DC_COUNTS, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
                           .eoi()
                           .eoi()
                           .data;
    ASSERT_EQ(run_in_process(file, 1).code, 0);
    const huff_table_dc& t = decoder_state.dc_tables[0];
    expect_counts_and_symbols(t, ANNEX_K_CHROMA_DC_COUNTS, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
    EXPECT_EQ(t.first_len, 2);
    // Index i stands for length i + 1. Each mincode is twice the code_end before it, and code_end
    // is mincode plus the count, one past the last code. Three codes of length 2 end at 3, so
    // length 3 starts at 6 and ends at 7, and length 4 starts at 14. Lengths without codes go on
    // doubling with both values equal, as in 4094, 8188.
    const uint16_t mincode[16] = {0, 0, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 8188, 16376, 32752, 65504};
    const uint16_t code_end[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4094, 8188, 16376, 32752, 65504};
    // The index in huffval of each length's first symbol, which is the number of codes shorter
    // than it: 3 at length 3, and 12 once all the codes have been passed.
    const int16_t valptr[16] = {0, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t.mincode[i], mincode[i]) << i;
        EXPECT_EQ(t.code_end[i], code_end[i]) << i;
        EXPECT_EQ(t.valptr[i], valptr[i]) << i;
    }
    // value_by_code is indexed by the code's value without its length. This is unambiguous because
    // each length starts at twice the previous end, so a value used by a shorter code does not
    // come up again.
    const struct {
        int code;
        int symbol;
    } entries[] = {{0, 20}, {1, 21}, {2, 22}, {6, 23}, {14, 24}, {30, 25}, {62, 26}, {126, 27}, {254, 28}, {510, 29}, {1022, 30}};
    for (const auto& e : entries) EXPECT_EQ(t.value_by_code[e.code], e.symbol) << e.code;
}

// The builder itself, on tables placed in the segment buffer.
class HuffmanBuilder : public ::testing::Test {
protected:
    // These tests call the builder without running the viewer, so each has to start from a fresh
    // state of its own; otherwise tables built by an earlier test would remain.
    void SetUp() override {
        record_platform_reset();
        init_state();
    }
    // Returns the builder's result, which the Annex K tests show to be the number of symbols. The
    // copy is unchecked: a table must fit seg_buf, and its size must fit 16 bits.
    int build(const bytes& t) {
        std::memcpy(decoder_state.seg_buf, t.data(), t.size());
        return build_huff_table(decoder_state.seg_buf, static_cast<uint16_t>(t.size()));
    }
};

TEST_F(HuffmanBuilder, AnnexKLuminanceDcWorkedExample) {
    EXPECT_EQ(build(table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS)), 12);
    const huff_table_dc& t = decoder_state.dc_tables[0];
    EXPECT_EQ(t.defined, -1);
    EXPECT_EQ(t.first_len, 2);
    const int16_t valptr[16] = {0, 0, 1, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12, 12, 12};
    // One code of length 2 ends at 1, so length 3 starts at 2 and its five codes end at 7; length
    // 4 starts at 14. The last code is 510 at length 9, and from length 10 on the ranges are
    // empty.
    const uint16_t mincode[16] = {0, 0, 2, 14, 30, 62, 126, 254, 510, 1022, 2044, 4088, 8176, 16352, 32704, 65408};
    const uint16_t code_end[16] = {0, 1, 7, 15, 31, 63, 127, 255, 511, 1022, 2044, 4088, 8176, 16352, 32704, 65408};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t.count[i], ANNEX_K_LUMA_DC_COUNTS[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(t.valptr[i], valptr[i]) << i;
        EXPECT_EQ(t.mincode[i], mincode[i]) << i;
        EXPECT_EQ(t.code_end[i], code_end[i]) << i;
    }
    const struct {
        int code;
        int symbol;
    } entries[] = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {14, 6}, {30, 7}, {62, 8}, {126, 9}, {254, 10}, {510, 11}};
    for (const auto& e : entries) EXPECT_EQ(t.value_by_code[e.code], e.symbol) << e.code;
    for (int j = 0; j < 12; ++j) EXPECT_EQ(t.huffval[j], j);
}

TEST_F(HuffmanBuilder, AnnexKLuminanceAcEndsAtTheLastSixteenBitCode) {
    EXPECT_EQ(build(table(0x10, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS)), 162);
    const huff_table_ac& t = decoder_state.ac_tables[0];
    EXPECT_EQ(t.first_len, 2);
    // The end is exclusive and still fits in 16 bits because JPEG leaves the code of all 1-bits
    // unused; with that code it would be 65536.
    EXPECT_EQ(t.code_end[15], 65535);
    EXPECT_EQ(t.mincode[15], 65535 - 125);
    EXPECT_EQ(t.code_end[15] - 1, 65534);  // the last code, sixteen 1-bits but the last
    // 125 of the 162 symbols have 16-bit codes, so the first of them is at index 37.
    EXPECT_EQ(t.valptr[15], 162 - 125);
    // 00 01 | 100 | 1010 1011 1100: EOB is 1010.
    const struct {
        int code;
        int symbol;
    } entries[] = {{0, 0x01}, {1, 0x02}, {4, 0x03}, {10, 0x00}, {11, 0x04}, {12, 0x11}};
    for (const auto& e : entries) EXPECT_EQ(t.value_by_code[e.code], e.symbol) << e.code;
    for (size_t j = 0; j < ANNEX_K_LUMA_AC_SYMBOLS.size(); ++j) EXPECT_EQ(t.huffval[j], ANNEX_K_LUMA_AC_SYMBOLS[j]);
}

TEST_F(HuffmanBuilder, OnlySixteenBitCodes) {
    bytes counts(16, 0);
    // Index 15 is length 16. With nothing shorter before it the first code is 0, and the five
    // codes are 0 to 4.
    counts[15] = 5;
    build(table(0x02, counts, {9, 8, 7, 6, 5}));
    const huff_table_dc& t = decoder_state.dc_tables[2];
    EXPECT_EQ(t.first_len, 16);
    EXPECT_EQ(t.mincode[15], 0);
    EXPECT_EQ(t.code_end[15], 5);
    EXPECT_EQ(t.valptr[15], 0);
    // Entered by value alone: a 16-bit code of value 3 is entry 3.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(t.value_by_code[c], 9 - c) << c;
}

TEST_F(HuffmanBuilder, ElevenBitCodesStartAtZero) {
    bytes counts(16, 0);
    counts[10] = 3;
    counts[11] = 2;
    build(table(0x11, counts, {0x31, 0x32, 0x33, 0x41, 0x42}));
    const huff_table_ac& t = decoder_state.ac_tables[1];
    EXPECT_EQ(t.first_len, 11);
    EXPECT_EQ(t.mincode[10], 0);
    EXPECT_EQ(t.code_end[10], 3);
    // The three 11-bit codes are 0, 1 and 2 and end at 3, so the 12-bit ones start at 2 * 3 = 6.
    EXPECT_EQ(t.mincode[11], 6);
    EXPECT_EQ(t.code_end[11], 8);
    const struct {
        int code;
        int symbol;
    } entries[] = {{0, 0x31}, {1, 0x32}, {2, 0x33}, {6, 0x41}, {7, 0x42}};
    for (const auto& e : entries) EXPECT_EQ(t.value_by_code[e.code], e.symbol) << e.code;
}

// A rebuilt table replaces only as many huffval entries as it has symbols. Code that reads huffval
// must therefore stay within the ranges given by valptr and the counts, since older symbols may
// follow.
TEST_F(HuffmanBuilder, HuffvalBeyondTheSymbolsKeepsItsContent) {
    build(table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS));
    bytes counts(16, 0);
    counts[0] = 2;
    build(table(0x00, counts, {7, 8}));
    const huff_table_dc& t = decoder_state.dc_tables[0];
    EXPECT_EQ(t.huffval[0], 7);
    EXPECT_EQ(t.huffval[1], 8);
    // The first table's symbols equal their own index, so an untouched entry j still reads j.
    for (int j = 2; j < 12; ++j) EXPECT_EQ(t.huffval[j], j) << j;
    EXPECT_EQ(t.first_len, 1);
}

// read_dht on its own stream: two tables, and the stream left just behind.
TEST_F(HuffmanBuilder, ReadDhtLeavesTheStreamBehindTheSegment) {
    bytes stream = jpeg_builder{}
                       .segment(0xC4, join({table(0x01, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS),
                                            table(0x12, ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS)}))
                       .data;
    stream.erase(stream.begin(), stream.begin() + 2);  // read_dht starts at the length field
    // A marker byte right behind the segment: reading too much or too little would make the next
    // get_byte return something else.
    stream.push_back(0xAB);
    // The stream reads directly from the vector's memory, so the vector must stay alive and
    // unresized until input_close.
    input_open_file(fmemopen(stream.data(), stream.size(), "rb"));
    ASSERT_TRUE(input_is_open());
    read_dht();
    EXPECT_EQ(get_byte(), 0xAB);
    input_close();
    // The number bytes 0x01 and 0x12 send the tables to different slots, DC 1 and AC 2, so a
    // second table read from a wrong offset would not match.
    expect_counts_and_symbols(decoder_state.dc_tables[1], ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS);
    expect_counts_and_symbols(decoder_state.ac_tables[2], ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS);
}

}  // namespace
