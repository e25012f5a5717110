// The display pipeline around the board: the closing key wait, the strip
// planes, the status poll per MCU row, and pictures that cannot be shown.
#include <gtest/gtest.h>

#include "board/board.h"
#include "board/board_ports.h"
#include "board_harness.h"
#include "fixtures.h"
#include "jpeg_builder.h"
#include "main/decoder_state.h"
#include "sim_board/sim_board.h"

namespace {

struct key_case {
    const char* name;
    // How many of the keys below were typed ahead. They come first in the list, and the one after
    // them is the answer to the bell.
    int16_t waiting;
    std::vector<int16_t> keys;
    const char* calls;  // text off, flush, bell, read, board off?, text on
    bool display_on;
};

// With two keys typed ahead the trace is o, then w r twice to throw them away, a w that finds none
// left, b, the r whose key decides, and n. Only that last key matters: ESC leaves the board on,
// while the other keys tried add the 0 that switches it off.
TEST(KeyWait, SixStepsInOrder) {
    const key_case cases[] = {
        {"ESC keeps the picture", 0, {27}, "owbrn", true},
        {"space switches the board off", 0, {' '}, "owbr0n", false},
        {"Return switches the board off", 0, {13}, "owbr0n", false},
        {"typed-ahead keys are thrown away before the bell", 2, {' ', 'x', 27}, "owrwrwbrn", true},
        {"a typed-ahead ESC does not end the wait", 1, {27, 'q'}, "owrwbr0n", false},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_picture(640, 400, 1, 1, MODE_COLOUR);
        board_start();
        // board_start logs a call of its own, so the log is emptied after it.
        record_platform.calls.clear();
        record_platform.keys = c.keys;
        record_platform.keys_waiting = c.waiting;
        wait_key_and_release();
        EXPECT_EQ(record_platform.calls, c.calls);
        EXPECT_EQ(sim_board_display_on(), c.display_on);
        EXPECT_TRUE(record_platform.keys.empty());
    }
}

TEST(KeyWait, RunsAfterTheWholeRunOnlyFromInfoLevelOne) {
    std::string dir = make_temp_dir("key-wait");
    std::string jpeg = make_jpeg(dir, "small", make_test_image(32, 16), {"-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    record_platform_reset();
    record_platform.keys = {'a'};
    ASSERT_EQ(record_platform_run({"-m0", viewer_path(jpeg)}), 0);
    // Board on, one poll per MCU row, then the wait.
    EXPECT_EQ(record_platform.calls, "1wowbr0n");
    EXPECT_FALSE(sim_board_display_on());

    record_platform_reset();
    // At -i0 no key is queued and none is read; the run ends with the picture still on display.
    // The w that remains is the poll for the single 16-row MCU row.
    ASSERT_EQ(record_platform_run({"-i0", "-m0", viewer_path(jpeg)}), 0);
    EXPECT_EQ(record_platform.calls, "1w");
    EXPECT_EQ(record_platform.bells, 0);
    EXPECT_TRUE(sim_board_display_on());
}

TEST(Pipeline, StatusPolledOncePerMcuRowInEveryMode) {
    // The count is the picture height over the MCU height, rounded up: 40 / 16 gives 3 and 40 / 8
    // gives 5. The largest vertical factor sets the MCU height, so 2x2,1x2,1x2 also has 16 rows.
    struct { const char* name; std::vector<std::string> sample; const char* mode; int polls; } cases[] = {
        {"4:2:0 block mode, 40 rows: 3 MCU rows", {"-sample", "2x2"}, "-m3", 3},
        {"4:2:0 colour", {"-sample", "2x2"}, "-m0", 3},
        {"4:2:0 half", {"-sample", "2x2"}, "-m2", 3},
        {"4:2:0 mono", {"-sample", "2x2"}, "-m1", 3},
        {"4:2:0 eighth", {"-sample", "2x2"}, "-m8", 3},
        {"4:4:4 block mode: 5 MCU rows", {"-sample", "1x1"}, "-m3", 5},
        {"4:2:2 block mode: 5 MCU rows", {"-sample", "2x1"}, "-m3", 5},
        {"luma 1x2 chroma block mode (general): 3 MCU rows", {"-sample", "2x2,1x2,1x2"}, "-m3", 3},
    };
    std::string dir = make_temp_dir("polls");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = make_jpeg(dir, "p", make_test_image(40, 40), c.sample);
        ASSERT_FALSE(jpeg.empty());
        record_platform_reset();
        // -i0 keeps out the key wait, which makes w calls of its own.
        ASSERT_EQ(record_platform_run({"-i0", c.mode, viewer_path(jpeg)}), 0);
        EXPECT_EQ(record_platform.status_polls, c.polls);
    }
}

TEST(Pipeline, StripPlanesHoldWholeMcuRowsRowAfterRow) {
    // The strip width is the picture width rounded up to whole MCUs of 8 times the largest
    // horizontal factor: 100 wide at factor 4 needs 4 * 32 = 128. The row count is 8 times the
    // largest vertical factor whatever the picture's height, so a height of 8 at factor 4 still
    // gives 32.
    struct { const char* name; int width, height; std::vector<std::string> sample; int strip_width, rows; } cases[] = {
        {"100 wide, 4:2:0: rounded up to 112, 16 rows", 100, 20, {"-sample", "2x2"}, 112, 16},
        {"640 wide, 4:2:0", 640, 16, {"-sample", "2x2"}, 640, 16},
        {"100 wide, luma 4x1: 128, 8 rows", 100, 8, {"-sample", "4x1,1x1,1x1"}, 128, 8},
        {"33 wide, luma 1x4 chroma: 40, 32 rows", 33, 8, {"-sample", "1x4,1x1,1x1"}, 40, 32},
    };
    std::string dir = make_temp_dir("planes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = make_jpeg(dir, "p", make_test_image(c.width, c.height), c.sample);
        ASSERT_FALSE(jpeg.empty());
        record_platform_reset();
        ASSERT_EQ(record_platform_run({"-i0", "-m0", viewer_path(jpeg)}), 0);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(decoder_state.rows[p][0], nullptr);  // released
            // Starts at 2 because entry 0 is already null, so the first distance that can be taken
            // is from row 1 to row 2. Only pointer values are compared; the planes are released by
            // now and must not be read.
            for (int r = 2; r < c.rows; ++r)
                ASSERT_EQ(decoder_state.rows[p][r] - decoder_state.rows[p][r - 1], c.strip_width) << p << "," << r;
            for (int r = c.rows; r < 32; ++r) ASSERT_EQ(decoder_state.rows[p][r], nullptr);
        }
    }
}

// An interleaved scan of two components: refused before the board is touched.
bytes two_component_file() {
    // Both components are named in the one scan, so the file does not get the non-interleaved
    // notice of the grey test below; it is turned away for its unknown colour space instead.
    jpeg_builder b;
    b.soi().dqt8(0).dht_annex_k_luma_dc(0x00).dht_annex_k_luma_ac(0x10);
    b.sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}}).sos({{1, 0, 0}, {2, 0, 0}});
    b.raw(bytes(64, 0)).eoi();
    return b.data;
}

TEST(Pipeline, PictureWithoutThreeComponentsIsRefusedBeforeAnyPortWrite) {
    std::string dir = make_temp_dir("refused");
    std::string path = dir + "/two.jpg";
    ASSERT_TRUE(write_file(path, two_component_file()));
    for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m8"}) {
        SCOPED_TRACE(mode);
        record_platform_reset();
        // There is no -i0 here, so a key wait would show up in the calls checked below.
        EXPECT_EQ(record_platform_run({mode, viewer_path(path)}), 4);
        EXPECT_NE(record_platform.text.find("色空間が未知なので表示できません。\n"), std::string::npos);
        EXPECT_TRUE(record_platform.writes.empty());
        EXPECT_EQ(record_platform.calls, "");  // no poll, no key wait
        EXPECT_FALSE(sim_board_display_on());
    }
}

TEST(Pipeline, GreyFileNeverReachesTheBoard) {
    // One component is not an interleaved scan: a notice, nothing drawn.
    std::string dir = make_temp_dir("grey");
    std::string jpeg = make_jpeg(dir, "grey", make_test_image(32, 32), {"-grayscale"});
    ASSERT_FALSE(jpeg.empty());
    for (const char* mode : {"-m1", "-m3"}) {
        SCOPED_TRACE(mode);
        record_platform_reset();
        // The notice must appear even at -i0.
        record_platform_run({"-i0", mode, viewer_path(jpeg)});
        EXPECT_NE(record_platform.text.find("Non-interleave はサポートしていません。\n"), std::string::npos);
        EXPECT_TRUE(record_platform.writes.empty());
        EXPECT_FALSE(sim_board_display_on());
    }
}

}  // namespace
