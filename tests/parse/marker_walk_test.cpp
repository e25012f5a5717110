// The marker walk: the SOI search, the dispatch of every kind of code byte,
// the three end-of-file texts, the segment read rule with each handler's
// pair of messages, and the closing search.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace {

// The code is printed in decimal, unlike the hexadecimal of bad_marker: 0xC1 appears as 193. The
// closing newline belongs to the text, because the cases compare the output character for
// character.
std::string unsupported(int m) { return "未サポートのｊｐｅｇフォーマット(" + std::to_string(m) + ")です。\n"; }
// Also decimal. The cases expect it for 0xC9 and 0xCF, and for RST, a second SOI or SOS met before
// any frame header: 0xDA gives 218.
std::string no_frame(int m) { return "フレームが見つかりません(" + std::to_string(m) + ")。\n"; }

// Each call returns a new builder by value, so a case can extend its own without changing
// another's.
jpeg_builder start() { return jpeg_builder{}.soi(); }

// Holds no state. It only fixes text_case as the parameter type, which TEST_P needs.
class MarkerWalk : public ::testing::TestWithParam<text_case> {};

TEST_P(MarkerWalk, PrintsAndEnds) {
    const text_case& c = GetParam();
    run_outcome r = run_in_process(c.file, c.level);
    // EXPECT rather than ASSERT, so that when the text differs the exit code is still compared and
    // shown.
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.code, c.code);
}

std::vector<text_case> marker_walk_cases() {
    // A finished walk ends with 0, a search that runs out of bytes with 2, and a stop at a marker
    // or segment with 3. The first EOI ends the walk and prints NO_PICTURE, then the closing
    // search wants one more marker. SoiEoiEoi therefore gives 0, while the file with one EOI gives
    // 2. Length fields count their own two bytes: 4099 means 4097 parameter bytes, and 0 wraps
    // round to 65534.
    std::vector<text_case> cases = {
        {"EmptyFile", {}, 1, EOF_SEARCHING, 2},
        {"NoSoiAnywhere", {0x00, 0xD8, 0xFF, 0x00, 0xD8, 0xFF}, 1, EOF_SEARCHING, 2},
        {"BytesBeforeSoiSkipped", jpeg_builder{}.raw({0x12, 0xD8, 0xFF, 0xD9, 0x00}).soi().eoi().eoi().data, 2,
         "SOI :\n" + NO_PICTURE + "EOI :\n", 0},
        // The second FF of FF FF D8 is not looked at again, so no SOI there.
        {"SecondFfOfFfFfD8IsNoSoi", {0xFF, 0xFF, 0xD8, 0xFF, 0xD9}, 2, EOF_SEARCHING, 2},
        {"SoiFoundAfterFfFfD8", jpeg_builder{}.raw({0xFF, 0xFF, 0xD8}).soi().eoi().eoi().data, 2,
         "SOI :\n" + NO_PICTURE + "EOI :\n", 0},
        {"SoiThenEndOfFile", start().data, 2, "SOI :\n" + EOF_SEARCHING, 2},
        {"SoiEoiThenClosingSearchMeetsEnd", start().eoi().data, 1, NO_PICTURE + EOF_SEARCHING, 2},
        {"SoiEoiEoi", start().eoi().eoi().data, 1, NO_PICTURE, 0},
        {"ClosingSearchDropsOtherMarker", start().eoi().marker(0xDA).data, 2, "SOI :\n" + NO_PICTURE, 0},
        {"ClosingSearchHandlesSegments", start().eoi().com("x").dri(3).eoi().data, 2,
         "SOI :\n" + NO_PICTURE + "COM : length=1\n    : x\nDRI : length=2\nEOI :\n", 0},
        {"ClosingSearchMeetsBadMarker", start().eoi().marker(0xC8).data, 1, NO_PICTURE + bad_marker("C8"), 3},
        {"EndOfFileAtMarkerCode", start().raw({0xFF}).data, 1, EOF_AT_CODE, 3},
        {"EndOfFileAtFirstLengthByte", start().marker(0xDB).data, 1, EOF_AT_CODE, 3},
        {"EndOfFileAtSecondLengthByte", start().marker(0xDB).raw({0x00}).data, 1, EOF_IN_LENGTH, 3},
        {"EndOfFileAtSecondLengthByteOfApp1", start().marker(0xE1).raw({0x10}).data, 1, EOF_IN_LENGTH, 3},
        {"App1Of4096BytesSkippedSilently",
         start().segment(0xE1, bytes(4096, 0xFF)).eoi().eoi().data, 3, "SOI :\n" + NO_PICTURE + "EOI :\n", 0},
        {"App15SkippedSilently", start().segment(0xEF, {1, 2, 3}).eoi().eoi().data, 2,
         "SOI :\n" + NO_PICTURE + "EOI :\n", 0},
        {"App1LengthField4099TooLong", start().segment_with_length(0xE1, 4099, bytes(4097, 0)).data, 1,
         "パラメタ域が長すぎます(4097)。\n", 3},
        {"App1LengthField0Is65534", start().segment_with_length(0xE1, 0, {}).data, 1,
         "パラメタ域が長すぎます(65534)。\n", 3},
        {"App1LengthField1Is65535", start().segment_with_length(0xE1, 1, {}).data, 1,
         "パラメタ域が長すぎます(65535)。\n", 3},
        {"App1CutOff", start().segment_with_length(0xE1, 10, {1, 2, 3}).data, 1,
         "スキップの途中でＪＰＥＧファイルが終りました。\n", 3},
        {"App1LengthField2IsEmpty", start().segment_with_length(0xE1, 2, {}).eoi().eoi().data, 1, NO_PICTURE, 0},
        {"Sof1Unsupported", start().marker(0xC1).data, 1, unsupported(193), 3},
        {"Sof2Unsupported", start().marker(0xC2).data, 1, unsupported(194), 3},
        {"Sof3Unsupported", start().marker(0xC3).data, 1, unsupported(195), 3},
        {"Sof7Unsupported", start().marker(0xC7).data, 1, unsupported(199), 3},
        {"Sof9NoFrame", start().marker(0xC9).data, 1, no_frame(201), 3},
        {"Sof15NoFrame", start().marker(0xCF).data, 1, no_frame(207), 3},
        {"RstNoFrame", start().marker(0xD3).data, 1, no_frame(211), 3},
        {"SecondSoiNoFrame", start().soi().data, 1, no_frame(216), 3},
        {"SosNoFrame", start().marker(0xDA).data, 1, no_frame(218), 3},
    };
    // The hexadecimal text has no leading zero, so code 0x00 is expected as "0" and 0x01 as "1".
    // The text also ends the case name, so it must differ from row to row.
    const struct {
        uint8_t code;
        const char* hex;
    } bad[] = {{0xCC, "CC"}, {0xC8, "C8"}, {0xDE, "DE"}, {0xDF, "DF"}, {0xF0, "F0"}, {0xF7, "F7"},
               {0xFD, "FD"}, {0xFF, "FF"}, {0x00, "0"},  {0x01, "1"},  {0xBF, "BF"}};
    for (const auto& b : bad) {
        // The 00 must be skipped on the way to the FF. The D9 matters in the row for FF: if FF FF
        // D9 were taken as a fill byte and EOI, the walk would print NO_PICTURE instead of
        // refusing the code FF.
        cases.push_back({std::string("Uninterpretable") + b.hex, start().raw({0x00, 0xFF, b.code, 0xD9}).data, 1, bad_marker(b.hex), 3});
    }
    return cases;
}

// GoogleTest calls the generator when it registers the tests, after static initialization, so the
// message strings defined in the harness are already built. Case names must be unique within the
// suite and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MarkerWalk, ::testing::ValuesIn(marker_walk_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

// Every handler reads its segment by the same rule with its own two texts.
struct handler_messages {
    const char* name;
    bytes before;  // what must come first for the marker to be handled
    uint8_t code;
    std::string too_long;  // with 4097
    std::string cut_off;
};

// Builds three cases for each handler: one byte too many, a length field of 0, and a segment of
// permitted length that the file cuts short. Each stops with code 3.
std::vector<text_case> segment_read_cases() {
    // SOS is handled only after a frame; without one the walk would stop with no_frame(218) and
    // never read the segment.
    const bytes grey_frame = jpeg_builder{}.soi().sof0(8, 8, {{1, 1, 1, 0}}).data;
    const std::string grey_line = sof0_short(8, 8);
    const handler_messages handlers[] = {
        {"Sof0", start().data, 0xC0, "SOFのパラメタ域が長すぎます(4097)。\n", "フレームヘッダの途中でファイルが終りました。\n"},
        {"Sos", grey_frame, 0xDA, "SOSのパラメタ域が長すぎます(4097)。\n", "スキャンヘッダの途中でファイルが終りました。\n"},
        {"Dht", start().data, 0xC4, "ＤＨＴのパラメタ域が長すぎます(4097)。\n", "ＤＨＴの途中でＪＰＥＧファイルが終りました。\n"},
        {"Dqt", start().data, 0xDB, "ＤＱＴのパラメタ域が長すぎます(4097)。\n", "ＤＱＴの途中でファイルが終りました。\n"},
        {"Dnl", start().data, 0xDC, "ＤＮＬのパラメタ域が長すぎます(4097)。\n", "ＤＮＬの途中でファイルが終りました。\n"},
        {"Dri", start().data, 0xDD, "ＤＲＩのパラメタ域が長すぎます(4097)。\n", "ＤＲＩの途中でファイルが終りました。\n"},
        {"App0", start().data, 0xE0, "パラメタ域が長すぎます(4097)。\n", "スキップの途中でファイルが終りました。\n"},
        {"App1", start().data, 0xE1, "パラメタ域が長すぎます(4097)。\n", "スキップの途中でＪＰＥＧファイルが終りました。\n"},
        {"Com", start().data, 0xFE, "パラメタ域が長すぎます(4097)。\n", "スキップの途中でファイルが終りました。\n"},
    };
    std::vector<text_case> cases;
    for (const handler_messages& h : handlers) {
        // Only the SOS file has a frame header before the tested segment, and at level 1 that
        // header prints its size line first.
        const std::string prefix = h.code == 0xDA ? grey_line : "";
        cases.push_back({std::string(h.name) + "TooLong",
                         jpeg_builder{}.raw(h.before).segment_with_length(h.code, 4099, bytes(4097, 0)).data, 1,
                         prefix + h.too_long, 3});
        // A copy, since h is const and its text with 4097 belongs to the case above.
        std::string too_long_65534 = h.too_long;
        // Every too_long text must contain "4097". Otherwise find gives npos and replace throws
        // while the cases are being built.
        too_long_65534.replace(too_long_65534.find("4097"), 4, "65534");
        // No parameter bytes follow, so this also shows that the length is checked before reading;
        // the other order would give the cut-off text.
        cases.push_back({std::string(h.name) + "LengthField0TooLong",
                         jpeg_builder{}.raw(h.before).segment_with_length(h.code, 0, {}).data,
                         1, prefix + too_long_65534, 3});
        // 4098 - 2 = 4096 is the largest length accepted, and the file holds 4095 of those bytes,
        // so the run fails at the very last one.
        cases.push_back({std::string(h.name) + "CutOff",
                         jpeg_builder{}.raw(h.before).segment_with_length(h.code, 4098, bytes(4095, 8)).data, 1,
                         prefix + h.cut_off, 3});
    }
    return cases;
}

// A second fixture with the same check, so these cases form a suite of their own and may not clash
// with names in MarkerWalk.
class SegmentReadRule : public ::testing::TestWithParam<text_case> {};

TEST_P(SegmentReadRule, StopsWithTheHandlersMessage) {
    const text_case& c = GetParam();
    run_outcome r = run_in_process(c.file, c.level);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, SegmentReadRule, ::testing::ValuesIn(segment_read_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

}  // namespace
