// Block mode's direct MCU writers: placement, edge limits with the
// odd-width extra column, chroma positions, the window and row 400.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "board/board.h"
#include "board_harness.h"
#include "fixtures.h"
#include "main/decoder_state.h"
#include "picture/colour.h"
#include "picture/picture.h"

namespace {

// Luma samples that name their block and position; chroma zero, so every
// pixel is the grey of its luma sample.
int16_t luma_sample(int bx, int by, int r, int s) {
    // Runs from -100 to -19 (-100 + 40 + 20 + 14 + 7). One column further adds 1 and one row
    // further adds 2, so a pixel taken one place off does not match.
    return static_cast<int16_t>(-100 + 40 * bx + 20 * by + 2 * r + s);
}

// Blocks are indexed 4 * bx + by, so the left pair is 0 and 1 and the right pair 4 and 5. All four
// are filled even for layouts whose MCU has fewer, so reading the wrong block shows up as a wrong
// grey.
void fill_luma_blocks() {
    std::memset(decoder_state.blocks, 0, sizeof decoder_state.blocks);
    for (int bx = 0; bx < 2; ++bx)
        for (int by = 0; by < 2; ++by)
            for (int k = 0; k < 64; ++k) decoder_state.blocks[0][4 * bx + by][k] = luma_sample(bx, by, k / 8, k % 8);
}

// The tests call this after set_picture and before the MCU writer. The writes made by board_start
// are dropped, so the log then holds the writer's traffic alone.
void start_quietly() {
    board_start();
    record_platform.writes.clear();
}

struct edge_case {
    const char* name;
    int width, height, hmax, vmax;
    void (*writer)(int16_t, int16_t);
    int mcu_col, mcu_row;
    int first_screen_column, columns;  // drawn, in ascending order per row
    int first_row, rows;
};

TEST(PutMcu, EdgeMcusDrawTheirLimitsAtTheirPlace) {
    // Columns follow from centring: 100 wide starts at (640 - 100) / 2 = 270, so the MCU at 96
    // begins at 366. At 91 wide the start is 549 / 2 = 274, and the MCU at 80 begins at 354 with 8
    // + 3 + 1 = 12 columns. Rows are not centred: picture row 48 is screen row 48.
    const edge_case cases[] = {
        {"4:2:0, 100x50: last MCU draws columns 96-99", 100, 50, 2, 2, put_mcu_h2v2, 96, 0, 366, 4, 0, 16},
        {"4:2:0, 100x50: last MCU row draws rows 48-49", 100, 50, 2, 2, put_mcu_h2v2, 0, 48, 270, 16, 48, 2},
        {"4:2:2, 99 wide: limit 3 plus the column past the edge", 99, 8, 2, 1, put_mcu_h2v1, 96, 0, 366, 4, 0, 8},
        {"4:2:2, 91 wide: block 1 limit 3, pair runs to column 91", 91, 8, 2, 1, put_mcu_h2v1, 80, 0, 354, 12, 0, 8},
        {"4:2:2, 96 wide: whole MCU", 96, 8, 2, 1, put_mcu_h2v1, 80, 0, 352, 16, 0, 8},
        {"4:4:4, 99 wide: one pixel at a time, no extra column", 99, 8, 1, 1, put_mcu_h1v1, 96, 0, 366, 3, 0, 8},
        {"4:4:0, 13x20: last MCU 5 columns and 4 rows", 13, 20, 1, 2, put_mcu_h1v2, 8, 16, 321, 5, 16, 4},
        {"4:2:0 at row 392: stops at row 399", 640, 480, 2, 2, put_mcu_h2v2, 32, 392, 32, 16, 392, 8},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_picture(c.width, c.height, c.hmax, c.vmax, MODE_BLOCK);
        start_quietly();
        fill_luma_blocks();
        c.writer(static_cast<int16_t>(c.mcu_col), static_cast<int16_t>(c.mcu_row));
        board_traffic t = read_traffic(record_platform.writes);
        ASSERT_EQ(t.problem, "");
        // The count must be right before the loop, which takes a pixel's place from its index: k /
        // columns is the row, k % columns the column.
        ASSERT_EQ(t.pixels.size(), static_cast<size_t>(c.columns * c.rows));
        ASSERT_EQ(t.row_writes.size(), static_cast<size_t>(c.rows));
        for (size_t k = 0; k < t.pixels.size(); ++k) {
            const pixel_event& p = t.pixels[k];
            const int i = static_cast<int>(k) / c.columns;
            // Turns the expected screen column back into a column of the MCU. At 91 wide, k = 9
            // gives 9 + 354 - 274 - 80 + 0 = 9, sample 1 of the right block. The extra column is
            // looked up the same way, so it must carry the block's own next sample.
            const int x = static_cast<int>(k) % c.columns + c.first_screen_column - decoder_state.screen_x -
                          c.mcu_col + decoder_state.x_offset;
            ASSERT_EQ(p.row, c.first_row + i);
            ASSERT_EQ(p.column, c.first_screen_column + static_cast<int>(k) % c.columns);
            const int mcu_i = p.row - c.mcu_row;
            const uint8_t grey = grey_byte(luma_sample(x / 8, mcu_i / 8, mcu_i % 8, x % 8));
            ASSERT_EQ(p.r, grey) << "pixel " << k;
            ASSERT_EQ(p.g, grey);
            ASSERT_EQ(p.b, grey);
        }
    }
}

TEST(PutMcu, OddWidthExtraColumnLandsInsideTheScreen) {
    // (640 + width) / 2 for odd widths below 640: the column after the picture.
    for (int width : {1, 15, 99, 625, 639}) {
        SCOPED_TRACE(width);
        set_picture(width, 8, 2, 1, MODE_BLOCK);
        start_quietly();
        fill_luma_blocks();
        // The division drops the remainder to reach the last MCU's left edge: 639 / 16 * 16 = 624.
        // That picture fills columns 0-638, so the extra column is 639, the last on the screen.
        put_mcu_h2v1(static_cast<int16_t>(width / 16 * 16), 0);
        board_traffic t = read_traffic(record_platform.writes);
        ASSERT_EQ(t.problem, "");
        int rightmost = -1;
        for (const pixel_event& p : t.pixels) rightmost = std::max(rightmost, p.column);
        EXPECT_EQ(rightmost, (640 + width) / 2);
    }
}

TEST(PutMcu, McuRowsFrom400OnDrawNothing) {
    set_picture(64, 480, 2, 2, MODE_BLOCK);
    start_quietly();
    fill_luma_blocks();
    // Both MCUs lie inside the 480-row picture, so only the screen's height can stop them: 400 is
    // the first row below it, and 464 starts the last MCU row. Not even a row word may be written.
    put_mcu_h2v2(0, 400);
    put_mcu_h2v2(16, 464);
    EXPECT_TRUE(record_platform.writes.empty());
}

TEST(PutMcu, ChromaPositionsPerLayout) {
    struct chroma_case {
        const char* name;
        int hmax, vmax;
        void (*writer)(int16_t, int16_t);
        int mcu_w, mcu_h;
    } cases[] = {
        {"4:4:4", 1, 1, put_mcu_h1v1, 8, 8},
        {"4:2:2", 2, 1, put_mcu_h2v1, 16, 8},
        {"4:4:0: rows 8-15 use chroma rows 4-7", 1, 2, put_mcu_h1v2, 8, 16},
        {"4:2:0", 2, 2, put_mcu_h2v2, 16, 16},
    };
    for (const chroma_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_picture(c.mcu_w, c.mcu_h, c.hmax, c.vmax, MODE_BLOCK);
        start_quietly();
        std::memset(decoder_state.blocks, 0, sizeof decoder_state.blocks);
        // Cb climbs by 2 from -64 to 62 while Cr falls by 1 from 60 to -3, so no two positions
        // hold the same pair.
        for (int k = 0; k < 64; ++k) {
            decoder_state.blocks[1][0][k] = static_cast<int16_t>(-64 + k * 2);  // Cb
            decoder_state.blocks[2][0][k] = static_cast<int16_t>(60 - k);       // Cr
        }
        c.writer(0, 0);
        board_traffic t = read_traffic(record_platform.writes);
        ASSERT_EQ(t.problem, "");
        ASSERT_EQ(t.pixels.size(), static_cast<size_t>(c.mcu_w * c.mcu_h));
        for (const pixel_event& p : t.pixels) {
            const int i = p.row;
            const int x = p.column - decoder_state.screen_x;
            // Scales the pixel's place in the MCU down to the 8x8 chroma block. For 4:2:0, row 9
            // and column 5 give 8 * (72 / 16) + 40 / 16 = 32 + 2 = 34; for 4:4:4 it comes to 8 * i
            // + x.
            const int k = 8 * (i * 8 / c.mcu_h) + x * 8 / c.mcu_w;
            const rgb_bytes e = convert_ycc(0, decoder_state.blocks[1][0][k], decoder_state.blocks[2][0][k]);
            ASSERT_EQ(p.r, e.r) << "row " << i << " column " << x;
            ASSERT_EQ(p.g, e.g);
            ASSERT_EQ(p.b, e.b);
        }
    }
}

TEST(PutMcu, ZeroMcuIsMidGrey) {
    set_picture(16, 16, 2, 2, MODE_BLOCK);
    start_quietly();
    std::memset(decoder_state.blocks, 0, sizeof decoder_state.blocks);
    put_mcu_h2v2(0, 0);
    board_traffic t = read_traffic(record_platform.writes);
    ASSERT_EQ(t.pixels.size(), 256u);
    for (const pixel_event& p : t.pixels) {
        ASSERT_EQ(p.r, 128);
        ASSERT_EQ(p.g, 128);
        ASSERT_EQ(p.b, 128);
    }
}

// The window: a 1000-wide 4:2:0 file in block mode with -o352 draws MCUs
// 352..976 on screen columns 0..639 and drops the others.
TEST(PutMcu, WideBlockModeDrawsOnlyTheMcusInsideTheWindow) {
    std::string dir = make_temp_dir("block-window");
    std::string jpeg = make_jpeg(dir, "wide", make_test_image(1000, 16), {"-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    // All three must end at 352 = 22 * 16; 360 is not a multiple of the MCU width and comes down
    // to it.
    for (const char* offset : {"-o352", "-o-1", "-o360"}) {
        SCOPED_TRACE(offset);
        record_platform_reset();
        ASSERT_EQ(record_platform_run({"-i0", "-m3", offset, viewer_path(jpeg)}), 0);
        EXPECT_EQ(decoder_state.x_offset, 352);
        // Skip start-up and the clear (16 rows high: cleared).
        board_traffic t = read_traffic(record_platform.writes, 32 + clear_sweep().size());
        ASSERT_EQ(t.problem, "");
        ASSERT_EQ(t.pixels.size(), 640u * 16u);
        std::vector<int> per_column(640, 0);
        for (const pixel_event& p : t.pixels) {
            // Guards the index into per_column, which has 640 entries.
            ASSERT_LT(p.column, 640);
            ++per_column[p.column];
        }
        for (int column = 0; column < 640; ++column) ASSERT_EQ(per_column[column], 16) << column;
        // MCU by MCU: the first pixel of each drawn MCU is at a multiple of 16.
        EXPECT_EQ(t.pixels.front().column, 0);
        // After 39 MCUs of 256 pixels comes the fortieth, at 39 * 16 = 624.
        EXPECT_EQ(t.pixels[16 * 16 * 39].column, 624);
    }
}

}  // namespace
