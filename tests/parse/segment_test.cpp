// The frame header, the scan header, quantization tables and the minor
// segments: their checks, their reports at each info level, their effect on
// the state record.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/decoder_state.h"
#include "parse_harness.h"

namespace {

// Starts a new stream at each call; the cases append their segments to it.
jpeg_builder start() { return jpeg_builder{}.soi(); }

// One fixture and one test body serve all four tables of this file. Each instantiation has its own
// prefix, which keeps the full test names apart even if two tables use the same case name.
class HandlerText : public ::testing::TestWithParam<text_case> {};

TEST_P(HandlerText, PrintsAndEnds) {
    const text_case& c = GetParam();
    run_outcome r = run_in_process(c.file, c.level);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.code, c.code);
}

// The decimal code of a known marker that may not stand between a frame header and its scan. A
// code the walk cannot interpret gives bad_marker there instead.
std::string unexpected(int m) { return "予期しないマーカー(" + std::to_string(m) + ")が現れました。\n"; }

// Each row is identifier, horizontal factor, vertical factor, quantization table. The largest
// horizontal factor, 2, is in the first row and the largest vertical one, 3, in the second, so the
// maxima (2,3) come out only if each direction is tracked separately.
const std::vector<frame_component> YCC = {{1, 2, 1, 0}, {2, 1, 3, 1}, {3, 1, 1, 1}};

// The arguments follow the printed line, with the table number before the sampling factors. A
// frame_component has them the other way round: {1, 2, 1, 0} becomes component_line(1, 0, 2, 1).
std::string component_line(int id, int tq, int h, int v) {
    return "    : ｺﾝﾎﾟｰﾈﾝﾄID = " + std::to_string(id) + " , 量子化ﾃｰﾌﾞﾙID = " + std::to_string(tq) +
           " , sampling比 = (" + std::to_string(h) + "," + std::to_string(v) + ")\n";
}

// The frame lines printed from level 2 upwards. Component lines and the sampling maximum are added
// only from level 3, so they are kept out of this text.
std::string frame_trace(int width, int height, int ncomp) {
    return "SOF0: Baseline DCT\n    : 画像サイズ " + std::to_string(width) + " X " + std::to_string(height) +
           "\n    : コンポーネント数 " + std::to_string(ncomp) + "\n";
}

std::vector<text_case> frame_cases() {
    // The first EOI arrives where a scan is expected and gives NO_SCAN, the second satisfies the
    // closing search. With only one the run ends with EOF_SEARCHING and code 2, as
    // EoiAfterFrameThenEndOfFile shows.
    const bytes ycc_then_eoi = start().sof0(640, 480, YCC).eoi().eoi().data;
    const std::string ycc_detail = component_line(1, 0, 2, 1) + component_line(2, 1, 1, 3) +
                                   component_line(3, 1, 1, 1) + "    : 最大サンプリング比 = (2,3)\n";
    // Width and height are reported as signed 16-bit numbers: 40000 - 65536 = -25536, which is
    // refused like 0. Where a header has two bad values, the expected text shows the order of the
    // checks: horizontal factor, vertical factor, then table number. A frame without components
    // passes with maxima (0,0). A refused frame header prints no size line, while every case with
    // a passed header starts with the size line or the trace, according to the level.
    return {
        {"PrecisionTwelve", start().sof0(8, 8, {{1, 1, 1, 0}}, 12).data, 1, "データ精度の値(12)が異常です。\n", 3},
        {"HeightZero", start().sof0(16, 0, {{1, 1, 1, 0}}).data, 1, "画像サイズ(16 X 0)が異常です。\n", 3},
        {"WidthZero", start().sof0(0, 16, {{1, 1, 1, 0}}).data, 1, "画像サイズ(0 X 16)が異常です。\n", 3},
        {"Width32768Negative", start().sof0(32768, 8, {{1, 1, 1, 0}}).data, 1,
         "画像サイズ(-32768 X 8)が異常です。\n", 3},
        {"Height40000Negative", start().sof0(8, 40000, {{1, 1, 1, 0}}).data, 1,
         "画像サイズ(8 X -25536)が異常です。\n", 3},
        {"FiveComponents", start().sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}).data,
         1, "コンポーネントの数(5)が多すぎます。\n", 3},
        {"NoComponentsPasses", start().sof0(8, 8, {}).eoi().eoi().data, 3,
         "SOI :\n" + frame_trace(8, 8, 0) + "    : 最大サンプリング比 = (0,0)\n" + NO_SCAN + "EOI :\n", 0},
        {"Sampling50StopsAtHorizontal", start().sof0(8, 8, {{1, 5, 0, 0}}).data, 1,
         "水平方向のサンプリング比の値(5)が異常です。\n", 3},
        {"Sampling10StopsAtVertical", start().sof0(8, 8, {{1, 1, 0, 0}}).data, 1,
         "垂直方向のサンプリング比の値(0)が異常です。\n", 3},
        {"Sampling05StopsAtHorizontal", start().sof0(8, 8, {{1, 0, 5, 0}}).data, 1,
         "水平方向のサンプリング比の値(0)が異常です。\n", 3},
        {"Sampling45StopsAtVertical", start().sof0(8, 8, {{1, 4, 5, 0}}).data, 1,
         "垂直方向のサンプリング比の値(5)が異常です。\n", 3},
        {"TableSelectorFour", start().sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 4}}).data, 1,
         "量子化テーブルＩＤの値(4)が異常です。\n", 3},
        {"SamplingCheckedBeforeTableSelector", start().sof0(8, 8, {{1, 1, 0, 9}}).data, 1,
         "垂直方向のサンプリング比の値(0)が異常です。\n", 3},
        {"GreyFramePasses", start().sof0(8, 8, {{1, 1, 1, 0}}).eoi().eoi().data, 1, sof0_short(8, 8) + NO_SCAN, 0},
        {"EoiAfterFrameThenEndOfFile", start().sof0(8, 8, {{1, 1, 1, 0}}).eoi().data, 1,
         sof0_short(8, 8) + NO_SCAN + EOF_SEARCHING, 2},
        {"SecondSof0WhereScanExpected", start().sof0(8, 8, {{1, 1, 1, 0}}).marker(0xC0).data, 1,
         sof0_short(8, 8) + unexpected(192), 3},
        {"Rst0WhereScanExpected", start().sof0(8, 8, {{1, 1, 1, 0}}).marker(0xD0).data, 1,
         sof0_short(8, 8) + unexpected(208), 3},
        {"Rst7WhereScanExpected", start().sof0(8, 8, {{1, 1, 1, 0}}).marker(0xD7).data, 1,
         sof0_short(8, 8) + unexpected(215), 3},
        {"SoiWhereScanExpected", start().sof0(8, 8, {{1, 1, 1, 0}}).soi().data, 1,
         sof0_short(8, 8) + unexpected(216), 3},
        {"Sof2WhereScanExpected", start().sof0(8, 8, {{1, 1, 1, 0}}).marker(0xC2).data, 1,
         sof0_short(8, 8) + unexpected(194), 3},
        {"BadMarkerWhereScanExpected", start().sof0(8, 8, {{1, 1, 1, 0}}).marker(0xCC).data, 1,
         sof0_short(8, 8) + bad_marker("CC"), 3},
        {"TablesBetweenFrameAndEoi", start().sof0(8, 8, {{1, 1, 1, 0}}).dqt8(0).dri(2).eoi().eoi().data, 2,
         "SOI :\n" + frame_trace(8, 8, 1) + "DQT : length=65\nDRI : length=2\n" + NO_SCAN + "EOI :\n", 0},
        {"InfoLevel0", ycc_then_eoi, 0, sof0_short(640, 480) + NO_SCAN, 0},
        {"InfoLevel1", ycc_then_eoi, 1, sof0_short(640, 480) + NO_SCAN, 0},
        {"InfoLevel2", ycc_then_eoi, 2, "SOI :\n" + frame_trace(640, 480, 3) + NO_SCAN + "EOI :\n", 0},
        {"InfoLevel3", ycc_then_eoi, 3, "SOI :\n" + frame_trace(640, 480, 3) + ycc_detail + NO_SCAN + "EOI :\n", 0},
        {"InfoLevel4", ycc_then_eoi, 4, "SOI :\n" + frame_trace(640, 480, 3) + ycc_detail + NO_SCAN + "EOI :\n", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(FrameHeader, HandlerText, ::testing::ValuesIn(frame_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

// The state can be read after the run because run_in_process decodes within the test process; a
// run of the executable would leave nothing to look at.
TEST(FrameHeaderState, StoresGeometryComponentsAndMaxima) {
    run_outcome r = run_in_process(start().sof0(640, 480, YCC).eoi().eoi().data, 1);
    // ASSERT, since the fields below say nothing useful if the run stopped early.
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(decoder_state.width, 640);
    EXPECT_EQ(decoder_state.height, 480);
    EXPECT_EQ(decoder_state.ncomp, 3);
    EXPECT_EQ(decoder_state.hmax, 2);
    EXPECT_EQ(decoder_state.vmax, 3);
    // Columns as in YCC: identifier, horizontal factor, vertical factor, table number.
    const int expected[3][4] = {{1, 2, 1, 0}, {2, 1, 3, 1}, {3, 1, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoder_state.comp[i].id, expected[i][0]);
        EXPECT_EQ(decoder_state.comp[i].h, expected[i][1]);
        EXPECT_EQ(decoder_state.comp[i].v, expected[i][2]);
        EXPECT_EQ(decoder_state.comp[i].tq, expected[i][3]);
        // The DC predictor must be 0 when no scan has been decoded.
        EXPECT_EQ(decoder_state.comp[i].dc_pred, 0);
    }
}

// The tables every scan case starts from: DQT 0, DC 0 and AC 0.
jpeg_builder tables() { return start().dqt8(0).dht_annex_k_luma_dc(0x00).dht_annex_k_luma_ac(0x10); }

// One byte for class and number, 16 counts and 12 symbols make 29, the length printed for this DHT
// segment. It must agree with the tables that tables() loads.
const int DC_LENGTH = 1 + 16 + 12;
// The same sum with the 162 symbols of the luminance AC table: 179.
const int AC_LENGTH = 1 + 16 + 162;

// The selectors are printed as two separate numbers although they share one byte in the file: 0x11
// gives DC 1 and AC 1.
std::string scan_component_line(int id, int dc, int ac) {
    return "    : ｺﾝﾎﾟｰﾈﾝﾄID = " + std::to_string(id) + " , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = " + std::to_string(dc) +
           " , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = " + std::to_string(ac) + "\n";
}

// The number is the selector from the scan header, not a table index that has to exist: 4 and 15
// give this text too, although a frame has no such tables to choose from.
std::string undefined_dc(int n) { return "未定義のＤＣハフマンテーブル(" + std::to_string(n) + ")を使用しています。\n"; }
std::string undefined_ac(int n) { return "未定義のＡＣハフマンテーブル(" + std::to_string(n) + ")を使用しています。\n"; }

// A scan header with a raw selector byte, for selectors no builder call makes.
// (Sized once and copied into, as with_prefix below.)
bytes sos_raw(const bytes& pairs) {
    // One count byte, the pairs of identifier and selector, and three closing bytes, all zero at
    // first.
    bytes p(1 + pairs.size() + 3, 0);
    // The count comes from the pairs themselves. An empty list gives 0, which the case
    // ZeroScanComponents uses.
    p[0] = static_cast<uint8_t>(pairs.size() / 2);
    std::copy(pairs.begin(), pairs.end(), p.begin() + 1);
    // The second of the three closing bytes is the end of the spectral range, 63 in a baseline
    // scan; the other two stay 0. For the pair {1, 0x10} the parameters are 1, 1, 0x10, 0, 63, 0.
    p[1 + pairs.size() + 1] = 63;
    return jpeg_builder{}.segment(0xDA, p).data;
}

std::vector<text_case> scan_cases() {
    const std::vector<frame_component> grey = {{1, 1, 1, 0}};
    const std::vector<frame_component> three = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    const std::string grey_line = sof0_short(8, 8);
    // The values that dqt8(0) is expected to load when no value is given: 64 ones.
    const std::vector<int> ones(64, 1);
    // The full report of the grey file up to its scan line, in the order in which tables() and the
    // frame header put the segments. The dump of the AC table has the number 0x10, because the
    // whole class-and-number byte is printed.
    const std::string grey_level3 =
        "SOI :\nDQT : length=65\n" + dqt_dump(0, 8, ones) + "DHT : length=" + std::to_string(DC_LENGTH) + "\n" +
        dht_dump(0, ANNEX_K_LUMA_DC_COUNTS) + "DHT : length=" + std::to_string(AC_LENGTH) + "\n" +
        dht_dump(0x10, ANNEX_K_LUMA_AC_COUNTS) + frame_trace(8, 8, 1) + component_line(1, 0, 1, 1) +
        "    : 最大サンプリング比 = (1,1)\nSOS : Baseline scan\n    : スキャン数 1\n" + scan_component_line(1, 0, 0);
    // The same file one level lower: the segment headings stay, the table dumps and the component
    // lines are gone.
    const std::string grey_level2 = "SOI :\nDQT : length=65\nDHT : length=" + std::to_string(DC_LENGTH) +
                                    "\nDHT : length=" + std::to_string(AC_LENGTH) + "\n" + frame_trace(8, 8, 1) +
                                    "SOS : Baseline scan\n";
    // 12 34 stand for scan data but are not decoded. After the Non-interleave message the closing
    // search passes over them to the EOI.
    const bytes grey_scan = tables().sof0(8, 8, grey).sos({{1, 0, 0}}).raw({0x12, 0x34}).eoi().data;
    // The high half of a selector names the DC table and the low half the AC table: 0x10 fails on
    // DC 1, 0x01 on AC 1. An undefined DC table is reported before an unknown component. A scan
    // with one component or none ends with NON_INTERLEAVE and code 0, even if the frame has three.
    // The closing search knows no stuffing, so FF 00 in the data is a bad marker, while an RST
    // ends it at once. Two interleaved components cannot be shown: code 4, and no EOI line even at
    // level 3.
    return {
        {"DcTableOneUndefined", tables().sof0(8, 8, grey).sos({{1, 1, 0}}).data, 1, grey_line + undefined_dc(1), 3},
        {"Selector10IsDcOne", tables().sof0(8, 8, grey).raw(sos_raw({1, 0x10})).data, 1, grey_line + undefined_dc(1), 3},
        {"Selector01IsAcOne", tables().sof0(8, 8, grey).raw(sos_raw({1, 0x01})).data, 1, grey_line + undefined_ac(1), 3},
        {"DcSelectorFour", tables().sof0(8, 8, grey).raw(sos_raw({1, 0x40})).data, 1, grey_line + undefined_dc(4), 3},
        {"DcSelectorFifteen", tables().sof0(8, 8, grey).raw(sos_raw({1, 0xF0})).data, 1, grey_line + undefined_dc(15), 3},
        {"AcSelectorFour", tables().sof0(8, 8, grey).raw(sos_raw({1, 0x04})).data, 1, grey_line + undefined_ac(4), 3},
        {"AcSelectorFifteen", tables().sof0(8, 8, grey).raw(sos_raw({1, 0x0F})).data, 1, grey_line + undefined_ac(15), 3},
        {"NoTablesLoaded", start().dqt8(0).sof0(8, 8, grey).sos({{1, 0, 0}}).data, 1, grey_line + undefined_dc(0), 3},
        {"OnlyDcTableLoaded", start().dqt8(0).dht_annex_k_luma_dc(0).sof0(8, 8, grey).sos({{1, 0, 0}}).data, 1,
         grey_line + undefined_ac(0), 3},
        {"UnknownComponent", tables().sof0(8, 8, grey).sos({{9, 0, 0}}).data, 1,
         grey_line + "未定義の成分(9)がスキャンに現れました。\n", 3},
        {"UndefinedDcReportedBeforeUnknownComponent", tables().sof0(8, 8, grey).sos({{9, 2, 0}}).data, 1,
         grey_line + undefined_dc(2), 3},
        {"UndefinedQuantTable", tables().sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 1}}).sos({{1, 0, 0}, {2, 0, 0}}).data, 1,
         grey_line + "未定義の量子化テーブル(1)を使用しています。\n", 3},
        {"SecondComponentChecked", tables().sof0(8, 8, three).sos({{1, 0, 0}, {2, 0, 3}}).data, 1,
         grey_line + undefined_ac(3), 3},
        {"FiveScanComponents",
         tables().sof0(8, 8, three).sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}}).data, 1,
         grey_line + "スキャンの数(5)が多すぎます。\n", 3},
        {"GreyNonInterleaveLevel0", grey_scan, 0, grey_line + NON_INTERLEAVE, 0},
        {"GreyNonInterleaveLevel1", grey_scan, 1, grey_line + NON_INTERLEAVE, 0},
        {"GreyNonInterleaveLevel2", grey_scan, 2, grey_level2 + NON_INTERLEAVE + "EOI :\n", 0},
        {"GreyNonInterleaveLevel3", grey_scan, 3, grey_level3 + NON_INTERLEAVE + "EOI :\n", 0},
        {"GreyClosingSearchMeetsStuffedZero",
         tables().sof0(8, 8, grey).sos({{1, 0, 0}}).raw({0x12, 0xFF, 0x00, 0x34}).eoi().data, 1,
         grey_line + NON_INTERLEAVE + bad_marker("0"), 3},
        {"GreyClosingSearchMeetsRstFirst",
         tables().sof0(8, 8, grey).sos({{1, 0, 0}}).raw({0x12, 0xFF, 0xD0, 0xFF, 0x00}).data, 2,
         grey_level2 + NON_INTERLEAVE, 0},
        {"OneComponentScanOfThreeComponentFrame", tables().sof0(8, 8, three).sos({{2, 0, 0}}).eoi().data, 1,
         grey_line + NON_INTERLEAVE, 0},
        {"ZeroScanComponents", tables().sof0(8, 8, grey).raw(sos_raw({})).eoi().data, 1, grey_line + NON_INTERLEAVE, 0},
        {"TwoComponentInterleavedCannotBeShown",
         tables().sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}}).sos({{1, 0, 0}, {2, 0, 0}}).eoi().data, 1,
         grey_line + COLOUR_UNKNOWN, 4},
        {"TwoComponentInterleavedLevel3",
         tables().sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}}).sos({{1, 0, 0}, {2, 0, 0}}).eoi().data, 3,
         "SOI :\nDQT : length=65\n" + dqt_dump(0, 8, ones) + "DHT : length=" + std::to_string(DC_LENGTH) + "\n" +
             dht_dump(0, ANNEX_K_LUMA_DC_COUNTS) + "DHT : length=" + std::to_string(AC_LENGTH) + "\n" +
             dht_dump(0x10, ANNEX_K_LUMA_AC_COUNTS) + frame_trace(8, 8, 2) + component_line(1, 0, 1, 1) +
             component_line(2, 0, 1, 1) + "    : 最大サンプリング比 = (1,1)\nSOS : Baseline scan\n    : スキャン数 2\n" +
             scan_component_line(1, 0, 0) + scan_component_line(2, 0, 0) + "    : Interleave\n" + COLOUR_UNKNOWN,
         4},
    };
}

INSTANTIATE_TEST_SUITE_P(ScanHeader, HandlerText, ::testing::ValuesIn(scan_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

// Y, Cb, Cr with selectors 0x00, 0x11, 0x11: one 8x8 MCU whose three blocks
// are each DC size 0 (code 00) and end-of-block (code 1010) in the luminance
// tables, loaded here as tables 0 and 1 alike.
TEST(ScanHeaderInterleaved, ThreeComponentScanPassesAndIsShown) {
    // Each block takes the six bits 00 1010. Three blocks make 001010001010001010, and six 1 bits
    // fill the last byte: 00101000 10100010 10111111, or 28 A2 BF. With other tables or another
    // number of blocks these bytes no longer fit.
    const bytes file = start()
                           .dqt8(0)
                           .dqt8(1, 2)
                           .dht_annex_k_luma_dc(0x00)
                           .dht_annex_k_luma_ac(0x10)
                           .dht_annex_k_luma_dc(0x01)
                           .dht_annex_k_luma_ac(0x11)
                           .sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}})
                           .sos({{1, 0, 0}, {2, 1, 1}, {3, 1, 1}})
                           .raw({0x28, 0xA2, 0xBF})
                           .eoi()
                           .data;
    run_outcome r = run_in_process(file, 3);
    // The dumps follow the order of the segments in the file, so DC and AC table 0 come before DC
    // and AC table 1. The Interleave line is followed directly by EOI because the picture was
    // decoded and shown.
    const std::string expected =
        "SOI :\nDQT : length=65\n" + dqt_dump(0, 8, std::vector<int>(64, 1)) + "DQT : length=65\n" +
        dqt_dump(1, 8, std::vector<int>(64, 2)) + "DHT : length=" + std::to_string(DC_LENGTH) + "\n" +
        dht_dump(0, ANNEX_K_LUMA_DC_COUNTS) + "DHT : length=" + std::to_string(AC_LENGTH) + "\n" +
        dht_dump(0x10, ANNEX_K_LUMA_AC_COUNTS) + "DHT : length=" + std::to_string(DC_LENGTH) + "\n" +
        dht_dump(1, ANNEX_K_LUMA_DC_COUNTS) + "DHT : length=" + std::to_string(AC_LENGTH) + "\n" +
        dht_dump(0x11, ANNEX_K_LUMA_AC_COUNTS) + frame_trace(8, 8, 3) + component_line(1, 0, 1, 1) +
        component_line(2, 1, 1, 1) + component_line(3, 1, 1, 1) +
        "    : 最大サンプリング比 = (1,1)\nSOS : Baseline scan\n    : スキャン数 3\n" + scan_component_line(1, 0, 0) +
        scan_component_line(2, 1, 1) + scan_component_line(3, 1, 1) + "    : Interleave\nEOI :\n";
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(r.code, 0);
    // Columns: component identifier, DC table, AC table, and the position of the component in the
    // frame counted from 0. Identifier 3 is thus at index 2.
    const int expected_scan[3][4] = {{1, 0, 0, 0}, {2, 1, 1, 1}, {3, 1, 1, 2}};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(decoder_state.scan[j].comp_id, expected_scan[j][0]);
        EXPECT_EQ(decoder_state.scan[j].dc_table, expected_scan[j][1]);
        EXPECT_EQ(decoder_state.scan[j].ac_table, expected_scan[j][2]);
        EXPECT_EQ(decoder_state.scan[j].comp_index, expected_scan[j][3]);
    }
    // The entry behind the last scan component must stay empty; a loop running one too far would
    // show here.
    EXPECT_EQ(decoder_state.scan[3].comp_id, 0);
}

// Quantization tables.
std::vector<int> sample_values() {
    std::vector<int> v;
    // 37 is odd, so the 64 values all differ: 5, 42, 79 and so on, with 264 wrapping to 8 at k =
    // 7. A value stored or printed in the wrong place is therefore noticed.
    for (int k = 0; k < 64; ++k) v.push_back((k * 37 + 5) % 256);
    return v;
}

// Narrows each value to one byte, so the input must lie between 0 and 255, as the values of both
// 8-bit tables do.
bytes as_bytes(const std::vector<int>& v) { return bytes(v.begin(), v.end()); }

std::vector<uint16_t> wide_values() {
    std::vector<uint16_t> v;
    // The largest value is 63 * 1000 + 7 = 63007 and still fits in 16 bits. From k = 33 on the
    // values exceed 32767 and are stored as negative numbers.
    for (int k = 0; k < 64; ++k) v.push_back(static_cast<uint16_t>(k * 1000 + 7));
    // The first four are replaced by values around the sign change: 40000 is stored as -25536,
    // 65535 as -1, 32768 as -32768, and 32767 stays positive.
    v[0] = 40000;
    v[1] = 65535;
    v[2] = 32768;
    v[3] = 32767;
    return v;
}

std::vector<int> as_stored(const std::vector<uint16_t>& v) {
    std::vector<int> out;
    // The conversion through int16_t gives the expected dump the same sign as the stored entry.
    for (uint16_t x : v) out.push_back(static_cast<int16_t>(x));
    return out;
}

// Adds the marker and a length field that fits the parameters, so these cases vary only what is
// inside the segment.
bytes dqt_segment(const bytes& parameters) { return jpeg_builder{}.segment(0xDB, parameters).data; }

// Sized once and copied into: GCC 12 warns (falsely, -Warray-bounds) on
// inserting into a vector it knows to hold one byte.
bytes with_prefix(uint8_t first, const bytes& rest) {
    // The first byte of a table holds the precision in its high half and the table number in its
    // low half: 0x13 announces 16-bit values for table 3.
    bytes p(1 + rest.size());
    p[0] = first;
    std::copy(rest.begin(), rest.end(), p.begin() + 1);
    return p;
}

bytes wide_bytes(const std::vector<uint16_t>& v) {
    bytes p;
    for (uint16_t x : v) {
        // High byte first, the order of all 16-bit numbers in a JPEG file: 40000 is 0x9C40 and
        // becomes 9C 40.
        p.push_back(static_cast<uint8_t>(x >> 8));
        p.push_back(static_cast<uint8_t>(x));
    }
    return p;
}

std::vector<text_case> dqt_cases() {
    const std::vector<int> a = sample_values();
    std::vector<int> b;
    // 255 down to 192, a run quite unlike sample_values, so the dumps of two tables in one segment
    // cannot be confused.
    for (int k = 0; k < 64; ++k) b.push_back(255 - k);
    const std::string end = NO_PICTURE + "EOI :\n";
    // Two EOIs let an accepted segment end with code 0. A refused table stops the run with code 3
    // before either is reached.
    auto file = [](const bytes& parameters) { return start().raw(dqt_segment(parameters)).eoi().eoi().data; };
    bytes two = with_prefix(0x00, as_bytes(a));
    bytes second = with_prefix(0x01, as_bytes(b));
    // Two whole tables back to back, 65 + 65 = 130 bytes.
    two.insert(two.end(), second.begin(), second.end());
    bytes mixed = with_prefix(0x02, as_bytes(a));
    bytes wide = with_prefix(0x13, wide_bytes(wide_values()));
    // 65 bytes for the 8-bit table and 129 for the 16-bit one, 194 in all. The second is found
    // only if the step over the first depends on its precision.
    mixed.insert(mixed.end(), wide.begin(), wide.end());
    bytes with_ten = with_prefix(0x00, as_bytes(a));
    // 75 bytes in all. The ten left over are too few for a table and must be passed over without
    // an error.
    with_ten.insert(with_ten.end(), 10, 0x00);
    bytes with_64 = with_prefix(0x00, as_bytes(a));
    with_64.push_back(0x01);  // would name table 1 if a second table were read
    // 65 + 64 = 129 bytes: the rest is one byte short of a second 8-bit table, the exact limit of
    // the rule that 65 bytes must be left.
    with_64.insert(with_64.end(), 63, 0x09);
    bytes bad_second = with_prefix(0x00, as_bytes(a));
    // All 65 bytes are 05, so the first of them names table 5. With that many bytes left the
    // second table is really looked at and refused.
    bad_second.insert(bad_second.end(), 65, 0x05);
    // Tables are checked and dumped one at a time, so a bad second table leaves the dump of the
    // first in the output. The heading with the length comes before any check of the contents. The
    // number is checked before the precision: 0x24 has both wrong and reports 4. A segment of 64
    // bytes or none loads nothing and is no error.
    return {
        {"OneEightBitTable", file(with_prefix(0x00, as_bytes(a))), 3, "SOI :\nDQT : length=65\n" + dqt_dump(0, 8, a) + end, 0},
        {"OneEightBitTableLevel2", file(with_prefix(0x00, as_bytes(a))), 2, "SOI :\nDQT : length=65\n" + end, 0},
        {"OneEightBitTableLevel1", file(with_prefix(0x00, as_bytes(a))), 1, NO_PICTURE, 0},
        {"TwoEightBitTables", file(two), 3, "SOI :\nDQT : length=130\n" + dqt_dump(0, 8, a) + dqt_dump(1, 8, b) + end, 0},
        {"OneSixteenBitTable", file(with_prefix(0x10, wide_bytes(wide_values()))), 3,
         "SOI :\nDQT : length=129\n" + dqt_dump(0, 16, as_stored(wide_values())) + end, 0},
        {"EightThenSixteenBit", file(mixed), 3,
         "SOI :\nDQT : length=194\n" + dqt_dump(2, 8, a) + dqt_dump(3, 16, as_stored(wide_values())) + end, 0},
        {"TenBytesAfterTableIgnored", file(with_ten), 3, "SOI :\nDQT : length=75\n" + dqt_dump(0, 8, a) + end, 0},
        {"SixtyFourBytesAfterTableIgnored", file(with_64), 3, "SOI :\nDQT : length=129\n" + dqt_dump(0, 8, a) + end, 0},
        {"SixtyFourBytesLoadNothing", file(bytes(64, 0x00)), 3, "SOI :\nDQT : length=64\n" + end, 0},
        {"EmptySegmentLoadsNothing", file({}), 3, "SOI :\nDQT : length=0\n" + end, 0},
        {"TableNumberFour", file(with_prefix(0x04, as_bytes(a))), 3,
         "SOI :\nDQT : length=65\n量子化テーブルの番号(4)が異常です。\n", 3},
        {"PrecisionTwo", file(with_prefix(0x20, as_bytes(a))), 3,
         "SOI :\nDQT : length=65\n量子化テーブルの精度(2)が異常です。\n", 3},
        {"NumberCheckedBeforePrecision", file(with_prefix(0x24, as_bytes(a))), 1, "量子化テーブルの番号(4)が異常です。\n", 3},
        {"BadSecondTableAfterFirstDumped", file(bad_second), 3,
         "SOI :\nDQT : length=130\n" + dqt_dump(0, 8, a) + "量子化テーブルの番号(5)が異常です。\n", 3},
    };
}

INSTANTIATE_TEST_SUITE_P(QuantizationTables, HandlerText, ::testing::ValuesIn(dqt_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

// Loads table 2 with 8-bit and table 3 with 16-bit values and compares the stored entries one by
// one.
TEST(QuantizationTableState, TablesStoredInZigZagOrderAndFlagged) {
    bytes with_ten = with_prefix(0x02, as_bytes(sample_values()));
    with_ten.insert(with_ten.end(), 10, 0x11);  // would name table 1 if it were read
    run_outcome r = run_in_process(start().raw(dqt_segment(with_ten)).dqt16_values(3, wide_values()).eoi().eoi().data, 1);
    ASSERT_EQ(r.code, 0);
    // Tables 0 and 1 must keep the flag 0. Table 1 is the one that the extra 0x11 bytes would
    // name.
    for (int t : {0, 1}) EXPECT_EQ(decoder_state.qt[t].defined, 0) << t;
    EXPECT_EQ(decoder_state.qt[2].defined, -1);
    EXPECT_EQ(decoder_state.qt[3].defined, -1);
    for (int k = 0; k < 64; ++k) {
        // The same k on both sides: entries stay in the order of the file and are not rearranged
        // into rows and columns when loaded.
        EXPECT_EQ(decoder_state.qt[2].q[k], sample_values()[static_cast<size_t>(k)]) << k;
        EXPECT_EQ(decoder_state.qt[3].q[k], static_cast<int16_t>(wide_values()[static_cast<size_t>(k)])) << k;
    }
}

TEST(QuantizationTableState, LaterSegmentOverwritesTheTable) {
    // Both segments load table 1, first with nines and then with fours. A second definition is
    // accepted without a message, and no nine may remain.
    run_outcome r = run_in_process(start().dqt8(1, 9).dqt8(1, 4).eoi().eoi().data, 1);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(decoder_state.qt[1].defined, -1);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(decoder_state.qt[1].q[k], 4);
}

// DRI, DNL, APP0 and COM.
std::vector<text_case> minor_cases() {
    const std::string end = NO_PICTURE + "EOI :\n";
    // 4096 bytes is the longest parameter area accepted, so the end mark of the printed text must
    // have room behind a full segment.
    const std::string long_comment(4096, 'a');
    // The length 5 is needed: without it the string would end at the zero byte and the case would
    // test the plain comment "ab".
    const std::string comment_with_zero("ab\0cd", 5);
    // The interval and the line count are signed 16-bit numbers, so 40000 is reported as -25536.
    // DNL without a frame is accepted and prints 0 X 0. JFIF counts only with its zero byte. A
    // comment is printed at every level, up to its first zero byte, with another heading below
    // level 2. The string "\x1b" "c" is split because a hexadecimal escape would take the c as one
    // more digit.
    return {
        {"RestartIntervalZero", start().dri(0).eoi().eoi().data, 3, "SOI :\nDRI : length=2\n    : interval = 0\n" + end, 0},
        {"RestartIntervalEight", start().dri(8).eoi().eoi().data, 3, "SOI :\nDRI : length=2\n    : interval = 8\n" + end, 0},
        {"RestartIntervalNegative", start().dri(40000).eoi().eoi().data, 3,
         "SOI :\nDRI : length=2\n    : interval = -25536\n" + end, 0},
        {"RestartIntervalLevel2", start().dri(8).eoi().eoi().data, 2, "SOI :\nDRI : length=2\n" + end, 0},
        {"RestartIntervalLevel1", start().dri(8).eoi().eoi().data, 1, NO_PICTURE, 0},
        {"LineCountAfterFrame", start().sof0(640, 8, {{1, 1, 1, 0}}).dnl(480).eoi().eoi().data, 3,
         "SOI :\n" + frame_trace(640, 8, 1) + component_line(1, 0, 1, 1) + "    : 最大サンプリング比 = (1,1)\n" +
             "DNL : length=2\n    : 修正された画像サイズ 640 X 480\n" + NO_SCAN + "EOI :\n", 0},
        {"LineCountLevel2", start().dnl(480).eoi().eoi().data, 2, "SOI :\nDNL : length=2\n" + end, 0},
        {"LineCountZeroAccepted", start().dnl(0).eoi().eoi().data, 3,
         "SOI :\nDNL : length=2\n    : 修正された画像サイズ 0 X 0\n" + end, 0},
        {"JfifVersion", start().app0_jfif(1, 2).eoi().eoi().data, 3, "SOI :\nAPP0: length=14\n    : JFIF Version 1.2\n" + end, 0},
        {"JfifVersionLevel2", start().app0_jfif(1, 2).eoi().eoi().data, 2, "SOI :\nAPP0: length=14\n" + end, 0},
        {"JfifVersionHighBytesUnsigned", start().segment(0xE0, {'J', 'F', 'I', 'F', 0, 200, 255}).eoi().eoi().data, 3,
         "SOI :\nAPP0: length=7\n    : JFIF Version 200.255\n" + end, 0},
        {"OtherApp0Identifier", start().segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x10, 1}).eoi().eoi().data, 3,
         "SOI :\nAPP0: length=7\n    : 未知の形式です。JFIFではありません。\n" + end, 0},
        {"JfifWithoutZeroIsOtherKind", start().segment(0xE0, {'J', 'F', 'I', 'F', 'X', 1, 2}).eoi().eoi().data, 3,
         "SOI :\nAPP0: length=7\n    : 未知の形式です。JFIFではありません。\n" + end, 0},
        {"CommentLevel0", start().com("hello").eoi().eoi().data, 0, "コメント域 = hello\n" + NO_PICTURE, 0},
        {"CommentLevel1", start().com("hello").eoi().eoi().data, 1, "コメント域 = hello\n" + NO_PICTURE, 0},
        {"CommentLevel2", start().com("hello").eoi().eoi().data, 2, "SOI :\nCOM : length=5\n    : hello\n" + end, 0},
        {"CommentLevel3", start().com("hello").eoi().eoi().data, 3, "SOI :\nCOM : length=5\n    : hello\n" + end, 0},
        {"Comment4096BytesPrintedWhole", start().com(long_comment).eoi().eoi().data, 1,
         "コメント域 = " + long_comment + "\n" + NO_PICTURE, 0},
        {"CommentUpToZeroByte", start().com(comment_with_zero).eoi().eoi().data, 2,
         "SOI :\nCOM : length=5\n    : ab\n" + end, 0},
        {"EmptyComment", start().com("").eoi().eoi().data, 1, "コメント域 = \n" + NO_PICTURE, 0},
        {"EmptyCommentLevel2", start().com("").eoi().eoi().data, 2, "SOI :\nCOM : length=0\n    : \n" + end, 0},
        {"ShiftJisCommentUnchanged", start().com("日本語の表示テスト").eoi().eoi().data, 1,
         "コメント域 = 日本語の表示テスト\n" + NO_PICTURE, 0},
        {"ControlCharactersPassed", start().com("a\tb\x1b" "c").eoi().eoi().data, 1, "コメント域 = a\tb\x1b" "c\n" + NO_PICTURE, 0},
        {"ShortCommentAfterLongOneEndsAtItsLength", start().com(long_comment).com("abc").eoi().eoi().data, 1,
         "コメント域 = " + long_comment + "\nコメント域 = abc\n" + NO_PICTURE, 0},
    };
}

// Shares the test body of the frame, scan and quantization cases, so a change there affects these
// as well.
INSTANTIATE_TEST_SUITE_P(MinorSegments, HandlerText, ::testing::ValuesIn(minor_cases()),
                         [](const ::testing::TestParamInfo<text_case>& i) { return case_name(i.param); });

TEST(MinorSegmentState, RestartIntervalAndCountdown) {
    // An interval of 0 means no restarts, yet the countdown is still set to interval + 1, here 1.
    ASSERT_EQ(run_in_process(start().dri(0).eoi().eoi().data, 1).code, 0);
    EXPECT_EQ(decoder_state.restart_interval, 0);
    EXPECT_EQ(decoder_state.restart_left, 1);
    // The countdown is one more than the interval: 8 gives 9. Code that uses restart_left has to
    // count on this extra step.
    ASSERT_EQ(run_in_process(start().dri(8).eoi().eoi().data, 1).code, 0);
    EXPECT_EQ(decoder_state.restart_interval, 8);
    EXPECT_EQ(decoder_state.restart_left, 9);
    // A later DRI replaces both numbers: 3 and 4, with nothing left of 8 and 9.
    ASSERT_EQ(run_in_process(start().dri(8).dri(3).eoi().eoi().data, 1).code, 0);
    EXPECT_EQ(decoder_state.restart_interval, 3);
    EXPECT_EQ(decoder_state.restart_left, 4);
}

TEST(MinorSegmentState, LineCountSetsHeight) {
    // The frame says 8 lines and DNL then says 480. The height must follow the later segment and
    // the width keep the value of the frame.
    ASSERT_EQ(run_in_process(start().sof0(640, 8, {{1, 1, 1, 0}}).dnl(480).eoi().eoi().data, 1).code, 0);
    EXPECT_EQ(decoder_state.width, 640);
    EXPECT_EQ(decoder_state.height, 480);
}

TEST(MinorSegmentState, JfifSeenOnlyForTheJfifIdentifier) {
    ASSERT_EQ(run_in_process(start().app0_jfif(1, 2).eoi().eoi().data, 1).code, 0);
    EXPECT_EQ(decoder_state.jfif_seen, 1);
    // The fifth byte is X instead of zero. The expected 0 below also requires that each run starts
    // with a cleared state, as the run before it set the flag to 1.
    ASSERT_EQ(run_in_process(start().segment(0xE0, {'J', 'F', 'I', 'F', 'X', 1, 2}).eoi().eoi().data, 1).code, 0);
    EXPECT_EQ(decoder_state.jfif_seen, 0);
    // A later APP0 of another kind leaves the flag as it was.
    ASSERT_EQ(run_in_process(start().app0_jfif(1, 1).segment(0xE0, {'J', 'F', 'X', 'X', 0}).eoi().eoi().data, 1).code, 0);
    // Within one run the flag, once set, survives an APP0 with the identifier JFXX; only the next
    // run clears it.
    EXPECT_EQ(decoder_state.jfif_seen, 1);
}

}  // namespace
