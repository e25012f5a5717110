// Board start-up: the controller programming, the clear and its rule, and
// where the picture lands (screen_x, x_offset).
#include <gtest/gtest.h>

#include "board/board.h"
#include "board/board_ports.h"
#include "board_harness.h"
#include "main/decoder_state.h"
#include "sim_board/sim_board.h"

namespace {

// GDC blanking command, display on, then the controller's 15 registers,
// each as its index and then its value.
std::vector<port_write> start_up_writes() {
    // The order counts, since the tests compare write by write. The indices have gaps, such as
    // 0x09 to 0x0C. With the two writes ahead of them, the 15 pairs make 32 writes.
    const uint8_t registers[15][2] = {
        {0x00, 0x6B}, {0x01, 0x50}, {0x02, 0x5B}, {0x03, 0x0E}, {0x04, 0x1A},
        {0x05, 0x02}, {0x06, 0x19}, {0x07, 0x19}, {0x08, 0x80}, {0x09, 0x0F},
        {0x0C, 0xFF}, {0x0D, 0xFF}, {0x1B, 0x01}, {0x1E, 0x8C}, {0x1F, 0x00},
    };
    std::vector<port_write> w{{PORT_GDC_COMMAND, 0x0C, false}, {PORT_DISPLAY, 1, false}};
    for (const auto& r : registers) {
        w.push_back({PORT_CRTC_INDEX, r[0], false});
        w.push_back({PORT_CRTC_DATA, r[1], false});
    }
    return w;
}

// The picture covers all 640 x 400 pixels and clear_mode keeps its default of 1, so equality with
// the start-up writes also proves that no clear followed. The sim_board calls then check that the
// values took effect on the simulated board, not just in the log.
TEST(BoardStart, FullScreenPictureProgramsTheBoardAndIsNotCleared) {
    set_picture(640, 400, 1, 1, MODE_COLOUR);
    board_start();
    EXPECT_EQ(record_platform.writes, start_up_writes());
    EXPECT_TRUE(sim_board_display_on());
    EXPECT_EQ(sim_board_gdc_command(), 0x0C);
    EXPECT_EQ(sim_board_crtc_register(0x09), 0x0F);
    EXPECT_EQ(sim_board_crtc_register(0x1E), 0x8C);
    EXPECT_EQ(decoder_state.screen_x, 0);
    EXPECT_EQ(decoder_state.x_offset, 0);
}

// The expected log is the 32 start-up writes and then 400 rows of 1 + 640 * 4 writes, 1,024,432 in
// all. Clearing before the controller is programmed, or sweeping left to right, would fail here.
TEST(BoardStart, ClearIsOneRightToLeftSweepOfEveryRowAfterStartUp) {
    set_picture(320, 200, 1, 1, MODE_COLOUR);
    board_start();
    std::vector<port_write> expected = start_up_writes();
    std::vector<port_write> sweep = clear_sweep();
    expected.insert(expected.end(), sweep.begin(), sweep.end());
    ASSERT_EQ(record_platform.writes.size(), expected.size());
    EXPECT_TRUE(record_platform.writes == expected);
}

// width and height are the picture's own size, before the mode reduces it; cleared is the expected
// outcome.
struct clear_case {
    const char* name;
    int width, height;
    uint16_t mode;
    int16_t clear_mode;
    bool cleared;
};

// Mode 0 never clears and mode 2 does so even under a full-screen picture. Mode 1 clears when the
// shown size falls short of 640 or of 400. Shown sizes round up: 1279 halved is 640 and 3193 over
// 8 is 400, so both fill the screen, while 1278 halved is 639 and leaves a column.
TEST(BoardStart, ClearRuleByDisplayedSize) {
    const clear_case cases[] = {
        {"640x400 colour, clear 1: fills the screen", 640, 400, MODE_COLOUR, 1, false},
        {"640x400 colour, clear 2: always", 640, 400, MODE_COLOUR, 2, true},
        {"640x399 colour, clear 1: one row short", 640, 399, MODE_COLOUR, 1, true},
        {"639x400 block, clear 1: one column short", 639, 400, MODE_BLOCK, 1, true},
        {"320x200 colour, clear 0: never", 320, 200, MODE_COLOUR, 0, false},
        {"320x200 colour, clear 1", 320, 200, MODE_COLOUR, 1, true},
        {"320x200 colour, clear 2", 320, 200, MODE_COLOUR, 2, true},
        {"100x100 eighth, clear 1: 13x13 shown", 100, 100, MODE_EIGHTH, 1, true},
        {"1279x799 half, clear 1: 640x400 shown", 1279, 799, MODE_HALF, 1, false},
        {"1278x800 half, clear 1: 639 wide shown", 1278, 800, MODE_HALF, 1, true},
        {"5120x3193 eighth, clear 1: 640x400 shown", 5120, 3193, MODE_EIGHTH, 1, false},
        {"2000x2000 mono, clear 1: larger than the screen", 2000, 2000, MODE_MONO, 1, false},
    };
    const size_t start_up = start_up_writes().size();
    for (const clear_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_picture(c.width, c.height, 1, 1, c.mode, 0, c.clear_mode);
        board_start();
        if (c.cleared) {
            std::vector<port_write> sweep = clear_sweep();
            // This must be an ASSERT: std::equal takes no end for the second range and would read
            // past a log that is too short.
            ASSERT_EQ(record_platform.writes.size(), start_up + sweep.size());
            EXPECT_TRUE(std::equal(sweep.begin(), sweep.end(), record_platform.writes.begin() + start_up));
        } else {
            EXPECT_EQ(record_platform.writes.size(), start_up);
        }
    }
}

TEST(BoardStart, UnclearedBoardKeepsWhatItShowed) {
    // This comes before the pixels are drawn, because set_picture resets the simulated board and
    // would wipe them. The last argument is clear_mode 0.
    set_picture(320, 200, 1, 1, MODE_COLOUR, 0, 0);
    for (int column = 0; column < 640; column += 100) {
        sim_board_out_word(PORT_Y, 300);
        sim_board_out_word(PORT_X, static_cast<uint16_t>(column));
        sim_board_out_byte(PORT_RED, 9);
        sim_board_out_byte(PORT_GREEN, 8);
        sim_board_out_byte(PORT_BLUE, 7);
    }
    board_start();
    // The picture is stored row by row with three bytes a pixel, so row 300, column 600 starts at
    // byte 577,800. Column 600 is the last one the loop draws.
    const uint8_t* p = sim_board_picture() + (300 * 640 + 600) * 3;
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(p[2], 7);
}

// offset is the -o value asked for; screen_x and x_offset are what board_start must leave in
// decoder_state.
struct placement_case {
    const char* name;
    int width;
    uint16_t mode;
    int hmax;
    int16_t offset;
    int16_t screen_x;
    int16_t x_offset;
};

// A picture shown narrower than 640 is centred and its offset dropped: 13 columns start at (640 -
// 13) / 2 = 313. A wider one starts at 0 and its offset is held to the shown width less 640, which
// a negative request also selects: 1024 gives 384. Block mode then rounds down to a whole MCU of 8
// * hmax columns, so 360 becomes 352 with hmax 2.
TEST(BoardStart, PlacementOfNarrowAndWidePictures) {
    const placement_case cases[] = {
        {"320 colour: centred", 320, MODE_COLOUR, 1, 0, 160, 0},
        {"639 colour: (640-639)/2 truncates", 639, MODE_COLOUR, 1, 0, 0, 0},
        {"640 colour, -o100: no room to move", 640, MODE_COLOUR, 1, 100, 0, 0},
        {"320 mono, -o-50: narrow ignores -o", 320, MODE_MONO, 1, -50, 160, 0},
        {"1024 colour, -o100", 1024, MODE_COLOUR, 1, 100, 0, 100},
        {"1024 colour, -o384: the last that fits", 1024, MODE_COLOUR, 1, 384, 0, 384},
        {"1024 colour, -o500", 1024, MODE_COLOUR, 1, 500, 0, 384},
        {"1024 colour, -o-1: right end", 1024, MODE_COLOUR, 1, -1, 0, 384},
        {"1024 colour, -o32767", 1024, MODE_COLOUR, 1, 32767, 0, 384},
        {"1000 block hmax 2, -o-1: 360 rounded down", 1000, MODE_BLOCK, 2, -1, 0, 352},
        {"1000 block hmax 1, -o100: rounded to 8", 1000, MODE_BLOCK, 1, 100, 0, 96},
        {"1000 block hmax 4, -o100: rounded to 32", 1000, MODE_BLOCK, 4, 100, 0, 96},
        {"1000 colour hmax 2, -o100: no rounding", 1000, MODE_COLOUR, 2, 100, 0, 100},
        {"1000 half: 500 shown", 1000, MODE_HALF, 2, 100, 70, 0},
        {"1281 half, -o5: 641 shown", 1281, MODE_HALF, 1, 5, 0, 1},
        {"1281 half, -o-1", 1281, MODE_HALF, 1, -1, 0, 1},
        {"1281 half, -o0", 1281, MODE_HALF, 1, 0, 0, 0},
        {"1280 half, -o1: 640 shown", 1280, MODE_HALF, 1, 1, 0, 0},
        {"100 eighth: 13 shown", 100, MODE_EIGHTH, 1, 0, 313, 0},
        {"5200 eighth, -o-1: 650 shown", 5200, MODE_EIGHTH, 2, -1, 0, 10},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.name);
        // x_offset carries the request in and the result out, so it has to be set afresh for each
        // case.
        set_picture(c.width, 100, c.hmax, 1, c.mode, c.offset);
        board_start();
        EXPECT_EQ(decoder_state.screen_x, c.screen_x);
        EXPECT_EQ(decoder_state.x_offset, c.x_offset);
    }
}

TEST(BoardStart, BoardOffSwitchesTheDisplayOffAndNothingElse) {
    set_picture(640, 400, 1, 1, MODE_COLOUR);
    board_start();
    // Emptying the log leaves only what board_off writes. The simulated board keeps its state, so
    // the display is still on from board_start and the last check sees a real change.
    record_platform.writes.clear();
    board_off();
    EXPECT_EQ(record_platform.writes, (std::vector<port_write>{{PORT_DISPLAY, 0, false}}));
    EXPECT_FALSE(sim_board_display_on());
}

}  // namespace
