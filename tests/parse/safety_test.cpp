// Input that the format leaves undefined: segments shorter than their
// fields, a 16-bit quantization table running past its segment, Huffman
// tables whose counts overflow their room, run past the segment or overfill
// the code space. Nothing may be read or written outside the buffers, the
// result must follow from the bytes, and a scan decoded with such a table
// must end in one of the defined ways. Under the sanitizers any stray access
// ends the run with a report on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "main/decoder_state.h"
#include "parse_harness.h"

namespace {

jpeg_builder start() { return jpeg_builder{}.soi(); }

std::string component_line(int id, int tq, int h, int v) {
    return "    : ｺﾝﾎﾟｰﾈﾝﾄID = " + std::to_string(id) + " , 量子化ﾃｰﾌﾞﾙID = " + std::to_string(tq) +
           " , sampling比 = (" + std::to_string(h) + "," + std::to_string(v) + ")\n";
}

void expect_clean(const run_outcome& r) {
    EXPECT_EQ(r.err, "") << "the run reported on standard error";
}

// The first segment read: seg_buf still holds the file name, "P.jpg", so a
// frame header without parameter bytes has the precision 'P'.
TEST(ShortSegment, FrameHeaderWithoutParametersReadsTheFileName) {
    run_outcome r = run_program(start().segment(0xC0, {}).data, 1, "P.jpg");
    expect_clean(r);
    EXPECT_EQ(r.text, "データ精度の値(80)が異常です。\n");
    EXPECT_EQ(r.code, 3);
}

// A one-byte frame header takes Y, X, Nf and the component from the comment
// before it.
TEST(ShortSegment, FrameHeaderFieldsBeyondItsLengthComeFromTheEarlierComment) {
    const bytes file = start()
                           .segment(0xFE, {'A', 0x00, 0x10, 0x00, 0x20, 0x01, 0x07, 0x11, 0x00})
                           .segment(0xC0, {8})
                           .eoi()
                           .eoi()
                           .data;
    const std::string expected = "SOI :\nCOM : length=9\n    : A\nSOF0: Baseline DCT\n    : 画像サイズ 32 X 16\n"
                                 "    : コンポーネント数 1\n" +
                                 component_line(7, 0, 1, 1) + "    : 最大サンプリング比 = (1,1)\n" + NO_SCAN + "EOI :\n";
    for (int round = 0; round < 2; ++round) {
        run_outcome r = run_program(file, 3);
        expect_clean(r);
        EXPECT_EQ(r.text, expected);
        EXPECT_EQ(r.code, 0);
    }
    run_outcome in_process = run_in_process(file, 3);
    EXPECT_EQ(in_process.text, expected);
    EXPECT_EQ(decoder_state.comp[0].id, 7);
}

TEST(ShortSegment, ScanHeaderWithoutParametersUsesTheCommentBeforeIt) {
    const bytes file = start()
                           .dqt8(0)
                           .dht_annex_k_luma_dc()
                           .dht_annex_k_luma_ac()
                           .sof0(8, 8, {{1, 1, 1, 0}})
                           .segment(0xFE, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00})
                           .segment(0xDA, {})
                           .eoi()
                           .data;
    run_outcome r = run_program(file, 1);
    expect_clean(r);
    EXPECT_EQ(r.text, sof0_short(8, 8) + "コメント域 = \x01\x01\n" + NON_INTERLEAVE);
    EXPECT_EQ(r.code, 0);
}

TEST(ShortSegment, RestartIntervalOfOneByteTakesItsLowByteFromBefore) {
    const bytes file = start().com("Z\x08").segment(0xDD, {0x00}).eoi().eoi().data;
    run_outcome r = run_program(file, 3);
    expect_clean(r);
    EXPECT_EQ(r.text, "SOI :\nCOM : length=2\n    : Z\x08\nDRI : length=1\n    : interval = 8\n" + NO_PICTURE + "EOI :\n");
    EXPECT_EQ(r.code, 0);
}

TEST(ShortSegment, LineCountWithoutParametersTakesBothBytesFromBefore) {
    const bytes file = start().sof0(640, 8, {{1, 1, 1, 0}}).com("\x01\xE0").segment(0xDC, {}).eoi().eoi().data;
    run_outcome r = run_program(file, 2);
    expect_clean(r);
    EXPECT_EQ(r.code, 0);
    run_outcome in_process = run_in_process(file, 1);
    EXPECT_EQ(in_process.code, 0);
    EXPECT_EQ(decoder_state.height, 480);
}

TEST(ShortSegment, App0OfFourBytesTakesTheRestOfJfifFromBefore) {
    const bytes file = start()
                           .segment(0xFE, {'X', 'X', 'X', 'X', 0x00, 0x01, 0x02})
                           .segment(0xE0, {'J', 'F', 'I', 'F'})
                           .eoi()
                           .eoi()
                           .data;
    run_outcome r = run_program(file, 3);
    expect_clean(r);
    EXPECT_EQ(r.text, "SOI :\nCOM : length=7\n    : XXXX\nAPP0: length=4\n    : JFIF Version 1.2\n" + NO_PICTURE + "EOI :\n");
    EXPECT_EQ(r.code, 0);
    run_in_process(file, 1);
    EXPECT_EQ(decoder_state.jfif_seen, 1);
}

TEST(ShortSegment, EmptySegmentsOfEveryHandlerEndCleanly) {
    for (uint8_t code : {0xC4, 0xDB, 0xDC, 0xDD, 0xE0, 0xE5, 0xFE}) {
        run_outcome r = run_program(start().segment(code, {}).eoi().eoi().data, 3);
        expect_clean(r);
        EXPECT_EQ(r.code, 0) << int(code);
    }
}

// A 16-bit table that starts with 99 bytes left takes its last 30 bytes from
// what the comment before left in the buffer: 0xABAB each.
TEST(QuantizationSafety, SixteenBitTablePastTheSegmentEndReadsLeftovers) {
    bytes table{0x10};
    for (int i = 0; i < 98; ++i) table.push_back(static_cast<uint8_t>(i));
    const bytes file = start().com(std::string(200, '\xAB')).segment(0xDB, table).eoi().eoi().data;
    run_outcome r = run_in_process(file, 1);
    EXPECT_EQ(r.code, 0);
    const quant_table& t = decoder_state.qt[0];
    EXPECT_EQ(t.defined, -1);
    for (int k = 0; k < 49; ++k) EXPECT_EQ(t.q[k], (2 * k) << 8 | (2 * k + 1)) << k;
    for (int k = 49; k < 64; ++k) EXPECT_EQ(t.q[k], static_cast<int16_t>(0xABAB)) << k;
}

// 62 8-bit tables and then a 16-bit one with 66 bytes left, at the end of a
// full 4096-byte segment: the table's bytes from 4097 on lie outside the
// buffer and are read as 0; byte 4096 is the zero a full comment left there.
TEST(QuantizationSafety, SixteenBitTableAtTheEndOfAFullSegmentStaysInsideTheBuffer) {
    bytes parameters;
    for (int t = 0; t < 62; ++t) {
        parameters.push_back(static_cast<uint8_t>(t % 4));
        parameters.insert(parameters.end(), 64, static_cast<uint8_t>(t + 1));
    }
    parameters.push_back(0x11);
    for (int i = 0; i < 65; ++i) parameters.push_back(static_cast<uint8_t>(0x80 + i));
    ASSERT_EQ(parameters.size(), 4096u);
    const bytes file = start().com(std::string(4096, 'c')).segment(0xDB, parameters).eoi().eoi().data;
    run_outcome r = run_in_process(file, 1);
    EXPECT_EQ(r.code, 0);
    const quant_table& t = decoder_state.qt[1];
    for (int k = 0; k < 32; ++k) EXPECT_EQ(t.q[k], static_cast<int16_t>((0x80 + 2 * k) << 8 | (0x81 + 2 * k))) << k;
    EXPECT_EQ(t.q[32], static_cast<int16_t>((0x80 + 64) << 8));
    for (int k = 33; k < 64; ++k) EXPECT_EQ(t.q[k], 0) << k;
    // Table 0 was last loaded by the 61st 8-bit table (t = 60).
    for (int k = 0; k < 64; ++k) EXPECT_EQ(decoder_state.qt[0].q[k], 61);
    run_outcome real = run_program(file, 3);
    expect_clean(real);
    EXPECT_EQ(real.code, 0);
}

// Sized once and copied into: GCC 12 warns (falsely, -Warray-bounds) on
// inserting into a vector it knows to hold one byte.
bytes dht_table(uint8_t class_id, const bytes& counts, const bytes& symbols) {
    bytes p(1 + counts.size() + symbols.size());
    p[0] = class_id;
    std::copy(symbols.begin(), symbols.end(), std::copy(counts.begin(), counts.end(), p.begin() + 1));
    return p;
}

template <int ROOM>
bool untouched(const huff_table_of<ROOM>& t) {
    static const huff_table_of<ROOM> zero{};
    return std::memcmp(&t, &zero, sizeof t) == 0;
}

TEST(HuffmanSafety, DcCountsAboveSixteenStoreOnlySixteenSymbols) {
    bytes counts(16, 0);
    counts[4] = 20;
    bytes symbols;
    for (int i = 0; i < 20; ++i) symbols.push_back(static_cast<uint8_t>(100 + i));
    run_outcome r = run_in_process(start().segment(0xC4, dht_table(0x00, counts, symbols)).eoi().eoi().data, 1);
    EXPECT_EQ(r.code, 0);
    const huff_table_dc& t = decoder_state.dc_tables[0];
    for (int j = 0; j < HUFFVAL_DC; ++j) EXPECT_EQ(t.huffval[j], 100 + j);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(t.value_by_code[c], 100 + c) << c;
    EXPECT_TRUE(untouched(decoder_state.dc_tables[1]));
}

TEST(HuffmanSafety, AcCountsAbove256StoreOnly256Symbols) {
    const bytes counts(16, 255);  // 4080 codes; 4079 symbols fit in the segment
    bytes symbols;
    for (int i = 0; i < 4079; ++i) symbols.push_back(static_cast<uint8_t>(i * 7));
    const bytes segment = dht_table(0x12, counts, symbols);
    ASSERT_EQ(segment.size(), 4096u);
    run_outcome r = run_in_process(start().segment(0xC4, segment).eoi().eoi().data, 1);
    EXPECT_EQ(r.code, 0);
    const huff_table_ac& t = decoder_state.ac_tables[2];
    EXPECT_EQ(t.defined, -1);
    for (int j = 0; j < HUFFVAL_AC; ++j) EXPECT_EQ(t.huffval[j], static_cast<uint8_t>(j * 7)) << j;
    EXPECT_TRUE(untouched(decoder_state.ac_tables[3]));
}

// Three codes of length 2 but one symbol byte: the two missing symbols lie
// past the segment, where an earlier comment left 0xAA; they are not taken.
TEST(HuffmanSafety, SymbolsPastTheSegmentAreNotReadFromTheBuffer) {
    bytes counts(16, 0);
    counts[1] = 3;
    const bytes file = start().com(std::string(64, '\xAA')).segment(0xC4, dht_table(0x01, counts, {0x05})).eoi().eoi().data;
    run_outcome r = run_in_process(file, 1);
    EXPECT_EQ(r.code, 0);
    const huff_table_dc& t = decoder_state.dc_tables[1];
    EXPECT_EQ(t.defined, -1);
    EXPECT_EQ(t.value_by_code[0], 0x05);
    EXPECT_EQ(t.huffval[0], 0x05);
    for (int j = 1; j < 3; ++j) {
        EXPECT_NE(t.value_by_code[j], 0xAA) << j;
        EXPECT_NE(t.huffval[j], 0xAA) << j;
    }
}

// Frame, tables and scan header for an 8x8 three-component picture whose
// blocks all use DC table 0 and AC table 0.
jpeg_builder picture_with(const bytes& dc_segment, const bytes& ac_segment) {
    return start()
        .dqt8(0)
        .segment(0xC4, dc_segment)
        .segment(0xC4, ac_segment)
        .sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}})
        .sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
}

bytes luma_dc() { return dht_table(0x00, ANNEX_K_LUMA_DC_COUNTS, ANNEX_K_LUMA_DC_SYMBOLS); }
bytes luma_ac() { return dht_table(0x10, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS); }

// The outcomes a scan may have: shown, or stopped with exit code 2 or 3
// after its message; never a signal, never a sanitizer report.
void expect_defined_outcome(const run_outcome& r) {
    expect_clean(r);
    EXPECT_TRUE(r.code == 0 || r.code == 2 || r.code == 3) << r.code << "\n" << r.text;
    EXPECT_EQ(r.text.compare(0, sof0_short(8, 8).size(), sof0_short(8, 8)), 0) << r.text;
}

// Four 1-bit codes: every bit decodes; symbol 0 is DC size 0 and EOB.
TEST(HuffmanSafety, OverfilledCodeSpaceDecodesAScanToItsEnd) {
    bytes counts(16, 0);
    counts[0] = 4;
    const bytes file = picture_with(dht_table(0x00, counts, {0, 0, 0, 0}), dht_table(0x10, counts, {0, 0, 0, 0}))
                           .raw({0x00})
                           .eoi()
                           .data;
    run_outcome r = run_program(file, 1);
    expect_defined_outcome(r);
}

// 255 + 255 + 4 DC codes of 9, 10 and 11 bits: the 11-bit code 1530
// (10111111010) lies above the direct table and its symbol, number 510, far
// beyond the 16 a DC table holds. Decoding refuses it.
TEST(HuffmanSafety, CodeWhoseSymbolLiesBeyondTheRoomIsRefused) {
    bytes counts(16, 0);
    counts[8] = 255;
    counts[9] = 255;
    counts[10] = 4;
    const bytes file = picture_with(dht_table(0x00, counts, bytes(514, 0)), luma_ac()).raw({0xBF, 0x40}).eoi().data;
    run_outcome r = run_program(file, 1);
    expect_defined_outcome(r);
    EXPECT_EQ(r.text, sof0_short(8, 8) + BAD_HUFFMAN_CODE);
    EXPECT_EQ(r.code, 3);
}

TEST(HuffmanSafety, AcTableOverflowingItsRoomDecodesAScan) {
    bytes symbols(4079, 0x00);
    const bytes file = picture_with(luma_dc(), dht_table(0x10, bytes(16, 255), symbols)).raw({0x00, 0x00}).eoi().data;
    expect_defined_outcome(run_program(file, 1));
}

// Tables and data from a fixed pseudo-random sequence: counts of any size,
// symbols cut short, data of any bits.
TEST(HuffmanSafety, MalformedTablesAndDataNeverLeaveTheBuffers) {
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(state >> 16);
    };
    for (int round = 0; round < 24; ++round) {
        bytes tables[2];
        for (int t = 0; t < 2; ++t) {
            bytes counts;
            int sum = 0;
            for (int i = 0; i < 16; ++i) {
                uint8_t n = round % 3 == 0 ? next() : static_cast<uint8_t>(next() % 6);
                counts.push_back(n);
                sum += n;
            }
            int present = round % 2 == 0 ? sum : sum / 2 + 1;
            if (present > 4079) present = 4079;
            bytes symbols;
            for (int i = 0; i < present; ++i) symbols.push_back(next());
            tables[t] = dht_table(t == 0 ? 0x00 : 0x10, counts, symbols);
        }
        bytes data;
        for (int i = 0; i < 64; ++i) {
            uint8_t b = next();
            data.push_back(b);
            if (b == 0xFF) data.push_back(0x00);
        }
        const bytes file = picture_with(tables[0], tables[1]).raw(data).eoi().data;
        SCOPED_TRACE(round);
        expect_defined_outcome(run_program(file, 1));
    }
}

}  // namespace
