// Strip writers: cropping to the picture and the screen, placement, the
// mono, half-size and 1/8 variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "board/board.h"
#include "board_harness.h"
#include "main/decoder_state.h"

namespace {

// Drives the strip writers with a known sample pattern and checks the port writes they produce. A
// test describes the picture with set_picture, starts the board through start_quietly, fills a
// test_strip, calls a writer with the image row at which the strip begins, and lets read_traffic
// decode the recorded writes into pixels and row words. The picture has to be set before the board
// starts, and the record emptied before the writes under test. The sample value depends on plane,
// row and column and wraps at 256, so a sample taken from a neighbouring place or plane gives a
// different byte.
uint8_t pattern(int plane, int row, int column) {
    return static_cast<uint8_t>(column * 7 + row * 31 + plane * 85);
}

// Covers every row and the full width of the strip, the padding past the picture's edge included,
// so a writer that crops wrongly has samples to show there.
void fill_pattern(test_strip& s) {
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < s.rows; ++i)
            for (int c = 0; c < s.width; ++c) s.at(p, i, c) = pattern(p, i, c);
}

// Board start without its own traffic, then the writes of the strips.
void start_quietly() {
    board_start();
    record_platform.writes.clear();
}

// A set drops order and repeats, so this tells only which rows were drawn; order is checked
// through pixels or row_writes.
std::set<int> rows_of(const board_traffic& t) {
    std::set<int> rows;
    for (const pixel_event& p : t.pixels) rows.insert(p.row);
    return rows;
}

// Both ends are included: range(384, 399) has 16 rows. With last below first the set is empty.
std::set<int> range(int first, int last) {
    std::set<int> s;
    for (int i = first; i <= last; ++i) s.insert(i);
    return s;
}

TEST(PutStrip, NarrowPictureFillsOnlyItsCentredArea) {
    set_picture(320, 240, 1, 1, MODE_COLOUR);
    start_quietly();
    test_strip strip(320, 8);
    fill_pattern(strip);
    // All 30 calls draw from the same strip buffer and only the start row changes, which is why
    // the expected strip row below is the screen row modulo 8: screen row 9 shows strip row 1.
    for (int y = 0; y < 240; y += 8) put_strip(static_cast<int16_t>(y));
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    ASSERT_EQ(t.pixels.size(), 320u * 240u);
    EXPECT_EQ(t.row_writes.size(), 240u);  // one row word per screen row
    for (size_t k = 0; k < t.pixels.size(); ++k) {
        const pixel_event& p = t.pixels[k];
        // Row by row, left to right: columns 160..479, rows 0..239.
        ASSERT_EQ(p.row, static_cast<int>(k / 320));
        ASSERT_EQ(p.column, 160 + static_cast<int>(k % 320));
        const int i = p.row % 8;
        const int c = p.column - 160;
        ASSERT_EQ(p.r, pattern(0, i, c));
        ASSERT_EQ(p.g, pattern(1, i, c));
        ASSERT_EQ(p.b, pattern(2, i, c));
    }
}

TEST(PutStrip, WidePictureShowsColumnsFromTheOffsetAndStopsAtRow400) {
    // With offset 384 the 640 screen columns show image columns 384 to 1023, which ends exactly at
    // the picture's right edge.
    set_picture(1024, 768, 2, 2, MODE_COLOUR, 384);
    start_quietly();
    test_strip strip(1024, 16);
    fill_pattern(strip);
    put_strip(384);
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    ASSERT_EQ(t.pixels.size(), 640u * 16u);
    EXPECT_EQ(rows_of(t), range(384, 399));
    for (const pixel_event& p : t.pixels) {
        ASSERT_EQ(p.r, pattern(0, p.row - 384, p.column + 384));
        ASSERT_EQ(p.b, pattern(2, p.row - 384, p.column + 384));
    }
    // Emptied again so that the check below sees only the strips from row 400 on; those must
    // produce no port write at all, not even a row word.
    record_platform.writes.clear();
    for (int y = 400; y < 768; y += 16) put_strip(static_cast<int16_t>(y));
    EXPECT_TRUE(record_platform.writes.empty());
}

// vmax gives the strip's height (vmax * 8 rows), first_row is the image row passed to the writer,
// and the two shown rows are an inclusive range on the screen.
struct rows_case {
    const char* name;
    int height, vmax, first_row, first_shown, last_shown;
};

TEST(PutStrip, LastAndBottomStripsAreCut) {
    const rows_case cases[] = {
        {"100 high, vmax 2: last strip rows 96-99", 100, 2, 96, 96, 99},
        {"404 high, vmax 3: strip at 384 stops at 399", 404, 3, 384, 384, 399},
        {"1 high, vmax 1", 1, 1, 0, 0, 0},
    };
    for (const rows_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 404-high case meets both limits: its 24-row strip covers 384 to 407, the picture
        // ends at 403, and the screen at 399 cuts first, leaving 16 rows of 16 pixels.
        set_picture(16, c.height, 1, c.vmax, MODE_COLOUR);
        start_quietly();
        test_strip strip(16, c.vmax * 8);
        fill_pattern(strip);
        put_strip(static_cast<int16_t>(c.first_row));
        board_traffic t = read_traffic(record_platform.writes);
        ASSERT_EQ(t.problem, "");
        EXPECT_EQ(rows_of(t), range(c.first_shown, c.last_shown));
        EXPECT_EQ(t.pixels.size(), 16u * (c.last_shown - c.first_shown + 1));
    }
}

TEST(PutStripMono, PlaneZeroGoesToAllThreeColours) {
    set_picture(40, 8, 1, 1, MODE_MONO);
    start_quietly();
    test_strip strip(40, 8);
    fill_pattern(strip);
    put_strip_mono(0);
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    ASSERT_EQ(t.pixels.size(), 40u * 8u);
    for (const pixel_event& p : t.pixels) {
        // The 40 columns are centred from (640 - 40) / 2 = 300. Planes 1 and 2 hold other values
        // than plane 0, so a colour taken from them would differ from this grey.
        const uint8_t grey = pattern(0, p.row, p.column - 300);
        ASSERT_EQ(p.r, grey);
        ASSERT_EQ(p.g, grey);
        ASSERT_EQ(p.b, grey);
    }
}

TEST(PutStripHalf, OddSizedPictureShowsWholeCellsOnly) {
    set_picture(101, 101, 1, 1, MODE_HALF);
    start_quietly();
    // Centring uses the half width rounded up, 51, although only 50 whole cells are drawn; the
    // right-hand cell of the 51 stays without a pixel.
    ASSERT_EQ(decoder_state.screen_x, 294);  // (640 - 51) / 2
    // The strip is 104 wide because 101 columns need 13 blocks of 8. Column 100, like row 100, has
    // no partner for a 2x2 cell.
    test_strip strip(104, 8);
    fill_pattern(strip);
    for (int y = 0; y < 101; y += 8) put_strip_half(static_cast<int16_t>(y));
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    EXPECT_EQ(rows_of(t), range(0, 49));  // image row 100 has no partner
    ASSERT_EQ(t.pixels.size(), 50u * 50u);
    for (const pixel_event& p : t.pixels) {
        const int j = p.column - 294;
        ASSERT_GE(j, 0);
        ASSERT_LT(j, 50);
        // Each screen row stands for two image rows, and the strip repeats every 8: screen row 5
        // starts at image row 10, which is strip row 2.
        const int i = (2 * p.row) % 8;
        const int c = 2 * j;
        const uint8_t* got[3] = {&p.r, &p.g, &p.b};
        for (int q = 0; q < 3; ++q) {
            // The four bytes are added as int, so the sum can reach 1020 without wrapping, and the
            // division by 4 drops the fraction.
            const int sum = pattern(q, i, c) + pattern(q, i, c + 1) + pattern(q, i + 1, c) + pattern(q, i + 1, c + 1);
            ASSERT_EQ(*got[q], sum / 4) << "row " << p.row << " column " << p.column;
        }
    }
}

TEST(PutStripHalf, AveragesUniformAndAlternatingCells) {
    struct { const char* name; uint8_t even, odd, expected; } cases[] = {
        {"uniform 77", 77, 77, 77},
        {"uniform 255", 255, 255, 255},
        {"alternating 0 and 255", 0, 255, 127},
        {"alternating 1 and 2: truncates", 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_picture(64, 8, 1, 1, MODE_HALF);
        start_quietly();
        test_strip strip(64, 8);
        // Values alternate by column only, so each 2x2 cell holds two even and two odd samples: 0
        // + 255 + 0 + 255 = 510, and 510 / 4 gives 127. For 1 and 2 the sum is 6 and the result 1.
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < 8; ++i)
                for (int x = 0; x < 64; ++x) strip.at(p, i, x) = x % 2 == 0 ? c.even : c.odd;
        put_strip_half(0);
        board_traffic t = read_traffic(record_platform.writes);
        ASSERT_EQ(t.problem, "");
        ASSERT_EQ(t.pixels.size(), 32u * 4u);
        for (const pixel_event& p : t.pixels) {
            ASSERT_EQ(p.r, c.expected);
            ASSERT_EQ(p.g, c.expected);
            ASSERT_EQ(p.b, c.expected);
        }
    }
}

TEST(PutStripHalf, TallPictureEndsWithImageRows798And799) {
    set_picture(16, 1600, 1, 1, MODE_HALF);
    start_quietly();
    test_strip strip(16, 8);
    fill_pattern(strip);
    // Image rows 792 to 799 halve to screen rows 396 to 399, the last ones on the screen; the next
    // strip, at 800, would begin at row 400.
    put_strip_half(792);
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    EXPECT_EQ(rows_of(t), range(396, 399));
    // Screen row 399 is strip rows 6 and 7 of the strip at 792.
    const pixel_event& last = t.pixels.back();
    EXPECT_EQ(last.row, 399);
    // The picture is 16 wide, so it has 8 cells, and the last pixel written belongs to cell 7,
    // made from image columns 14 and 15.
    const int c = 2 * 7;
    EXPECT_EQ(last.r, (pattern(0, 6, c) + pattern(0, 6, c + 1) + pattern(0, 7, c) + pattern(0, 7, c + 1)) / 4);
    record_platform.writes.clear();
    for (int y = 800; y < 1600; y += 8) put_strip_half(static_cast<int16_t>(y));
    EXPECT_TRUE(record_platform.writes.empty());
}

TEST(PutStripHalf, WidePictureReadsFromTheOffsetInFullColumns) {
    set_picture(1400, 8, 1, 1, MODE_HALF, 30);
    start_quietly();
    // The offset must still be 30 after board start, since the expected source column below is
    // built on it.
    ASSERT_EQ(decoder_state.x_offset, 30);
    test_strip strip(1400, 8);
    fill_pattern(strip);
    put_strip_half(0);
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    ASSERT_EQ(t.pixels.size(), 640u * 4u);
    const pixel_event& p = t.pixels[5];
    // The offset counts image columns, not halved ones: screen column 5 reads columns 40 and 41.
    // In plane 1 the samples are 109, 116, 140 and 147, their sum is 512 and the pixel is 128.
    const int c = 30 + 2 * 5;
    EXPECT_EQ(p.column, 5);
    EXPECT_EQ(p.g, (pattern(1, 0, c) + pattern(1, 0, c + 1) + pattern(1, 1, c) + pattern(1, 1, c + 1)) / 4);
}

TEST(PutStripEighth, NarrowPictureIsCentredOnePixelPerBlock) {
    // 100 pixels make 13 pixels at 1/8 size, rounded up, placed from (640 - 13) / 2 = 313 to 325.
    // With vmax 2 one strip yields two screen rows.
    set_picture(100, 100, 2, 2, MODE_EIGHTH);
    start_quietly();
    test_strip strip(112, 16);
    fill_pattern(strip);
    put_strip_eighth(0);
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    ASSERT_EQ(t.pixels.size(), 13u * 2u);
    EXPECT_EQ(rows_of(t), range(0, 1));
    for (const pixel_event& p : t.pixels) {
        ASSERT_GE(p.column, 313);
        ASSERT_LE(p.column, 325);
        // At this size the writer takes its samples from the strip's top left corner, one byte per
        // output pixel, not from every eighth column or row.
        ASSERT_EQ(p.r, pattern(0, p.row, p.column - 313));
    }
    // The last strip (rows 96-99) has one 1/8 row: 12.
    record_platform.writes.clear();
    put_strip_eighth(96);
    t = read_traffic(record_platform.writes);
    EXPECT_EQ(rows_of(t), range(12, 12));
}

TEST(PutStripEighth, RowsPastTheBottomWrapToTheTop) {
    set_picture(16, 4000, 1, 1, MODE_EIGHTH);
    start_quietly();
    test_strip strip(16, 8);
    fill_pattern(strip);
    // 101 strips of one 1/8 row each; 3192 / 8 = 399 is the last row before the wrap.
    for (int y = 3192; y < 4000; y += 8) put_strip_eighth(static_cast<int16_t>(y));
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.problem, "");
    // 1/8 rows 399..499: 399 at the bottom, then 400..499 on rows 0..99.
    std::vector<int> expected{399};
    for (int r = 0; r < 100; ++r) expected.push_back(r);
    // row_writes is compared as a sequence, so the order of the rows counts as well as which rows
    // appear.
    EXPECT_EQ(t.row_writes, expected);
    EXPECT_EQ(t.pixels.size(), 2u * 101u);
}

}  // namespace
