// Restart markers: process_restart on its own, the restart countdown of the
// MCU decoders (intervals above 32767 included), and whole runs.
#include <gtest/gtest.h>

#include <functional>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "fixtures.h"
#include "main/decoder_state.h"
#include "parse/parse.h"
#include "headless/platform_record.h"
#include "viewer_run.h"

namespace {

const std::string CUT_OFF = "ＪＰＥＧファイルが途中で終りました。\n";

class Restart : public ::testing::Test {
protected:
    void SetUp() override { reset_entropy_state(); }
    void TearDown() override { close_input(); }
};

// Gives everything a restart must change a telltale value: the countdown is 0 rather than 7, the
// reader is not empty, and the predictors are 11, 22, 33 and 44. The fourth lies outside the
// three-component frame and must survive.
void set_restart_state() {
    set_frame_and_scan({{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, {0, 1, 2});
    decoder_state.restart_interval = 7;
    decoder_state.restart_left = 0;
    set_reader(0x1F, 5);
    for (int c = 0; c < 4; ++c) decoder_state.comp[c].dc_pred = static_cast<int16_t>(11 * (c + 1));
}

TEST_F(Restart, AnyRestartMarkerAfterLeftoverAndFillBytesIsTakenAndResetsTheState) {
    struct accepted {
        const char* name;
        bytes data;
        int16_t info_level;
        std::string trace;
    };
    const accepted cases[] = {
        {"RST0", {0xFF, 0xD0}, 1, ""},
        {"fill bytes FF FF FF D3", {0xFF, 0xFF, 0xFF, 0xD3}, 1, ""},
        {"leftover data bytes before the marker", {0x12, 0x00, 0x34, 0xFF, 0xD7}, 1, ""},
        {"RST5 out of sequence", {0xFF, 0xD5}, 1, ""},
        {"trace at level 5", {0xFF, 0xD3}, 5, "RST3: "},
        {"no trace at level 4", {0xFF, 0xD3}, 4, ""},
    };
    for (const accepted& c : cases) {
        SCOPED_TRACE(c.name);
        set_restart_state();
        decoder_state.info_level = c.info_level;
        set_input(c.data);
        record_platform.text.clear();
        process_restart();
        EXPECT_EQ(record_platform.text, c.trace);
        // The marker's second byte must be the last one taken: stopping earlier would leave part
        // of the marker in the data, going further would lose data bytes.
        EXPECT_EQ(input_position(), static_cast<long>(c.data.size()));
        EXPECT_EQ(decoder_state.restart_left, 7);
        EXPECT_EQ(reader_count(), 0);
        for (int comp = 0; comp < 3; ++comp) EXPECT_EQ(decoder_state.comp[comp].dc_pred, 0);
        EXPECT_EQ(decoder_state.comp[3].dc_pred, 44);  // not a frame component
    }
}

// The first byte after the run of FFs decides. A stuffed zero or another marker ends the search at
// once; it does not go on to look for a later RSTn.
TEST_F(Restart, AnythingButRstnAfterTheFfRunStopsWithExitCode3) {
    struct rejected {
        const char* name;
        bytes data;
        std::string message;
    };
    const rejected cases[] = {
        {"DHT marker", {0xFF, 0xC4}, "データ中に予期しないマーカー(C4)が現れました。\n"},
        {"EOI after fill bytes", {0x01, 0xFF, 0xFF, 0xD9}, "データ中に予期しないマーカー(D9)が現れました。\n"},
        {"stuffed zero", {0xFF, 0x00}, "データ中に予期しないマーカー(0)が現れました。\n"},
        {"end of file after FF prints FFFF", {0xFF, 0xFF}, "データ中に予期しないマーカー(FFFF)が現れました。\n"},
        {"end of file before any FF", {0x12, 0x34}, CUT_OFF},
        {"empty", {}, CUT_OFF},
    };
    for (const rejected& c : cases) {
        SCOPED_TRACE(c.name);
        set_restart_state();
        set_input(c.data);
        // process_restart() is expected not to return here, so run_until_stop() catches the stop
        // and hands back the exit code and the text.
        stop_outcome out = run_until_stop(process_restart);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.code, 3);
        EXPECT_EQ(out.text, c.message);
    }
}

// Three 1x1 components; MCU m gives component c the difference 10m + c + 1.
int difference(int mcu, int c) {
    return 10 * mcu + c + 1;
}

// The first two blocks carry AC values, so even the decoders that don't need them must read past
// their codes to find the next DC difference. Luminance and chrominance use different code tables,
// matching the scan set up by the tests.
void write_mcu(bit_writer& w, int mcu) {
    w.block(luma_dc_encoder(), luma_ac_encoder(), difference(mcu, 0), {3});
    w.block(chroma_dc_encoder(), chroma_ac_encoder(), difference(mcu, 1), {0, -2});
    w.block(chroma_dc_encoder(), chroma_ac_encoder(), difference(mcu, 2));
}

TEST_F(Restart, DecodersTakeAMarkerAfterEachIntervalAndPredictorsRestartFromZero) {
    struct sequence {
        const char* name;
        int16_t interval;
        int mcus;
        // What stands between MCU m and m + 1 (m counted from 1), if anything.
        std::function<void(bit_writer&, int)> between;
    };
    const sequence cases[] = {
        {"interval 1: a marker before every MCU but the first", 1, 4,
         [](bit_writer& w, int m) { w.marker(static_cast<uint8_t>(0xD0 + (m - 1) % 8)); }},
        {"RST0 RST0 RST5", 1, 4,
         [](bit_writer& w, int m) { w.marker(m == 3 ? 0xD5 : 0xD0); }},
        {"fill bytes and leftover bytes before the markers", 1, 3,
         [](bit_writer& w, int m) {
             // MCU 1 is followed by two fill bytes in front of the marker's own FF, MCU 2 by three
             // bytes without an FF, which the marker search has to skip.
             w.raw(m == 1 ? bytes{0xFF, 0xFF} : bytes{0x00, 0x7E, 0x01});
             w.marker(0xD3);
         }},
        {"interval 2", 2, 6,
         [](bit_writer& w, int m) {
             // For six MCUs this writes D0 after MCU 2 and D1 after MCU 4. Nothing follows MCU 6,
             // because the caller writes nothing behind the last MCU.
             if (m % 2 == 0) w.marker(static_cast<uint8_t>(0xD0 + m / 2 - 1));
         }},
    };
    for (const sequence& s : cases) {
        for (auto decoder : {decode_mcu_full, decode_mcu_luma, decode_mcu_dc_to_blocks}) {
            SCOPED_TRACE(s.name);
            reset_entropy_state();
            set_frame_and_scan({{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, {0, 1, 2});
            decoder_state.restart_interval = s.interval;
            // One more than the interval, because no marker precedes the first MCU, while
            // process_restart() reloads the plain interval at an MCU that is itself already being
            // counted. For interval 2 the countdown starts at 3 and the marker is due before MCU
            // 3, then before MCU 5.
            decoder_state.restart_left = static_cast<int16_t>(s.interval + 1);
            bit_writer w;
            for (int m = 1; m <= s.mcus; ++m) {
                write_mcu(w, m);
                if (m < s.mcus) s.between(w, m);
            }
            bytes data = w.finish();
            set_input(data);
            int expected[3] = {};
            for (int m = 1; m <= s.mcus; ++m) {
                // The expected sums follow the same rule: with interval 2 they return to zero
                // before MCUs 3 and 5, and the difference of that MCU is then added to zero.
                if (m > 1 && (m - 1) % s.interval == 0) {
                    for (int& e : expected) e = 0;
                }
                decoder();
                for (int c = 0; c < 3; ++c) {
                    expected[c] += difference(m, c);
                    // The luminance-only decoder leaves the chroma predictors alone.
                    int want = decoder == decode_mcu_luma && c > 0 ? 0 : expected[c];
                    EXPECT_EQ(decoder_state.comp[c].dc_pred, want) << "MCU " << m << " component " << c;
                }
            }
            // All markers, fill bytes and data must have been used up by the last MCU.
            EXPECT_EQ(input_position(), static_cast<long>(data.size()));
        }
    }
}

// The bytes the reader holds beyond the interval's last bits go back to the
// input before the marker search, which then sees them as the file has
// them: here a stuffed zero after the leftover data, which is not a marker.
TEST_F(Restart, DecodersGiveTheirBytesBackBeforeTheMarkerSearch) {
    for (auto decoder : {decode_mcu_full, decode_mcu_luma, decode_mcu_dc_to_blocks}) {
        reset_entropy_state();
        set_frame_and_scan({{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, {0, 1, 2});
        decoder_state.restart_interval = 1;
        decoder_state.restart_left = 2;
        bit_writer w;
        write_mcu(w, 1);
        // To the bit reader, FF 00 is a data byte FF. To the marker search, it is an FF followed
        // by something other than RSTn. If the reader kept these bytes, the search would start
        // behind them, find the D0 and succeed, so the expected stop proves they were given back.
        w.raw({0x00, 0xFF, 0x00});
        w.marker(0xD0);
        write_mcu(w, 2);
        set_input(w.finish());
        // The first call decodes MCU 1 completely; the second needs the marker and runs into the
        // stuffed zero.
        stop_outcome out = run_until_stop([decoder] {
            decoder();
            decoder();
        });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.code, 3);
        EXPECT_EQ(out.text, "データ中に予期しないマーカー(0)が現れました。\n");
    }
}

TEST_F(Restart, WithoutRestartIntervalAnRstnInTheDataIsAMarkerWhereBitsAreNeeded) {
    set_frame_and_scan({{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, {0, 1, 2});
    bit_writer w;
    write_mcu(w, 1);
    w.marker(0xD0);
    write_mcu(w, 2);
    set_input(w.finish());
    // MCU 1 has all its bits before the marker, so this call succeeds although the marker is
    // already next in the input.
    decode_mcu_full();
    stop_outcome out = run_until_stop(decode_mcu_full);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.code, 3);
    // This is the bit reader's message for a marker in the data, not the one process_restart()
    // gives for an unexpected marker.
    EXPECT_EQ(out.text, "データ中にマーカー(D0)が現れました。\n");
}

// Intervals above 32767 count as 16-bit unsigned numbers: a marker after
// every Ri MCUs, exactly as for the smaller ones.
TEST_F(Restart, IntervalsUpTo65535ExpectAMarkerAfterEveryIntervalOfMcus) {
    // 32767 is the largest value that fits a signed 16-bit number. Read as signed, 32768 would be
    // -32768, 40000 would be -25536 and 65535 would be -1. For 65535, one more than the interval
    // no longer fits 16 bits even unsigned.
    for (unsigned interval : {2u, 32767u, 32768u, 40000u, 65535u}) {
        SCOPED_TRACE("interval " + std::to_string(interval));
        reset_entropy_state();
        set_frame_and_scan({{1, 1, 1, 0}}, {0});
        // The interval as DRI gives it.
        set_input({0x00, 0x04, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
        read_dri();
        // Two intervals and one MCU more; each interval's first MCU has a
        // difference (1, then 2) and the others 0.
        bit_writer w;
        for (int part = 0; part < 2; ++part) {
            // The zero differences keep the predictor at the value set by the interval's first
            // MCU, so one check at the end covers the whole interval. If the marker did not reset
            // it, the second interval would end with 1 + 2 = 3 instead of 2.
            for (unsigned m = 0; m < interval; ++m) w.block(luma_dc_encoder(), luma_ac_encoder(), m == 0 ? part + 1 : 0);
            w.marker(static_cast<uint8_t>(0xD0 + part));
        }
        w.block(luma_dc_encoder(), luma_ac_encoder(), 0);
        bytes data = w.finish();
        set_input(data);
        for (int part = 0; part < 2; ++part) {
            for (unsigned m = 0; m < interval; ++m) decode_mcu_dc_to_blocks();
            EXPECT_EQ(decoder_state.comp[0].dc_pred, part + 1);
        }
        // The extra MCU has difference 0, so its predictor is 0 only if the second marker was
        // taken; otherwise it would still be 2.
        decode_mcu_dc_to_blocks();
        EXPECT_EQ(decoder_state.comp[0].dc_pred, 0);
        EXPECT_EQ(input_position(), static_cast<long>(data.size()));
    }
}

// A 32 x 8 picture of four 1x1 MCUs, its entropy-coded data given.
bytes small_picture(bool with_dri, uint16_t interval, const bytes& scan_data) {
    jpeg_builder b;
    b.soi().dqt8(0, 1);
    b.dht_annex_k_luma_dc(0x00).dht_annex_k_luma_ac(0x10);
    // Chrominance tables under number 1, DC and AC. The scan header below assigns them to
    // components 2 and 3, which is also how write_mcu() encodes those blocks.
    b.dht(0x01, ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS);
    b.dht(0x11, ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS);
    // Without with_dri the segment is left out altogether, and the interval argument has no
    // effect.
    if (with_dri) b.dri(interval);
    b.sof0(32, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}});
    b.sos({{1, 0, 0}, {2, 1, 1}, {3, 1, 1}});
    b.raw(scan_data);
    b.eoi();
    return b.data;
}

TEST(RestartRun, WholeRunsTraceRestartsOnOneLineAndEndAtEoi) {
    const std::string dir = make_temp_dir("restart");
    // Returns the exit code and leaves the printed text in record_platform. The reset at the start
    // means that the text checked afterwards comes from the latest run alone.
    auto run = [&](const std::string& name, const bytes& file, const std::string& info) {
        const std::string path = dir + "/" + name + ".jpg";
        EXPECT_TRUE(write_file(path, file));
        record_platform_reset();
        record_platform.record_writes = false;
        record_platform.keys = {27};
        return record_platform_run({info, "-m0", viewer_path(path)});
    };
    bit_writer with_markers;
    bit_writer plain;
    for (int m = 1; m <= 4; ++m) {
        write_mcu(with_markers, m);
        write_mcu(plain, m);
        // Both streams hold the same four MCUs; this one gets D0, D1 and D2 between them and
        // nothing after the fourth, where the EOI follows.
        if (m < 4) with_markers.marker(static_cast<uint8_t>(0xD0 + m - 1));
    }
    const bytes restarts = with_markers.finish();
    const bytes no_markers = plain.finish();

    EXPECT_EQ(run("rst", small_picture(true, 1, restarts), "-i5"), 0);
    // Searching for the three traces as one string also checks that nothing, not even a line
    // break, is printed between them.
    EXPECT_NE(record_platform.text.find("RST0: RST1: RST2: "), std::string::npos) << record_platform.text;
    EXPECT_NE(record_platform.text.find("EOI :\n"), std::string::npos);

    EXPECT_EQ(run("rst4", small_picture(true, 1, restarts), "-i4"), 0);
    EXPECT_EQ(record_platform.text.find("RST"), std::string::npos);

    // These intervals are longer than the picture's four MCUs, so no marker is due, and the data
    // has none.
    for (uint16_t interval : {uint16_t{40000}, uint16_t{65535}}) {
        SCOPED_TRACE(interval);
        EXPECT_EQ(run("long", small_picture(true, interval, no_markers), "-i2"), 0);
        EXPECT_NE(record_platform.text.find("EOI :\n"), std::string::npos) << record_platform.text;
    }

    // The same data as in the first run, but without a DRI segment: the D0 after MCU 1 now stands
    // where the next MCU's bits are needed, and the run ends with exit code 3.
    EXPECT_EQ(run("nodri", small_picture(false, 0, restarts), "-i2"), 3);
    EXPECT_NE(record_platform.text.find("データ中にマーカー(D0)が現れました。\n"), std::string::npos);
}

}  // namespace
