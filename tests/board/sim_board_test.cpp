// The simulated board's picture after a script of pixel writes: black
// written where nothing was drawn is not stored, so what it must still do
// is cover colour with black and keep colour beside black.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "board/board_ports.h"
#include "sim_board/sim_board.h"

namespace {

// Serves both as a write and as an expected read-back, so a case lists the two in the same form.
struct board_pixel_write {
    uint16_t row, column;
    uint8_t r, g, b;
};

struct sim_board_case {
    const char* name;
    std::vector<board_pixel_write> writes;
    std::vector<board_pixel_write> expected;  // read back afterwards
};

// Blue must come last: its byte is what stores the pixel, using the row, column, red and green
// latched so far. Sent earlier, it would store the pixel with the previous red and green.
void write_pixel(const board_pixel_write& w) {
    sim_board_out_word(PORT_Y, w.row);
    sim_board_out_word(PORT_X, w.column);
    sim_board_out_byte(PORT_RED, w.r);
    sim_board_out_byte(PORT_GREEN, w.g);
    sim_board_out_byte(PORT_BLUE, w.b);
}

TEST(SimBoard, PictureAfterBlackAndColouredWrites) {
    const sim_board_case cases[] = {
        {"black on a fresh board", {{7, 9, 0, 0, 0}}, {{7, 9, 0, 0, 0}, {7, 10, 0, 0, 0}}},
        {"colour, then black over it",
         {{7, 9, 1, 2, 3}, {7, 9, 0, 0, 0}},
         {{7, 9, 0, 0, 0}}},
        {"black, then colour over it", {{7, 9, 0, 0, 0}, {7, 9, 1, 2, 3}}, {{7, 9, 1, 2, 3}}},
        {"black over colour after another row was chosen",
         {{5, 3, 1, 2, 3}, {6, 0, 0, 0, 0}, {5, 3, 0, 0, 0}, {6, 1, 4, 4, 4}},
         {{5, 3, 0, 0, 0}, {6, 0, 0, 0, 0}, {6, 1, 4, 4, 4}}},
        {"colour kept beside black in its row",
         {{399, 639, 200, 0, 0}, {399, 638, 0, 0, 0}, {399, 0, 0, 0, 0}},
         {{399, 639, 200, 0, 0}, {399, 638, 0, 0, 0}, {399, 0, 0, 0, 0}}},
        {"only one colour byte set",
         {{0, 0, 0, 0, 1}, {0, 1, 0, 1, 0}, {0, 2, 1, 0, 0}},
         {{0, 0, 0, 0, 1}, {0, 1, 0, 1, 0}, {0, 2, 1, 0, 0}}},
        {"a whole black row over a coloured one",
         [] {
             std::vector<board_pixel_write> w{{5, 3, 9, 9, 9}, {5, 600, 8, 8, 8}};
             // All 640 columns are blackened in order, so the coloured pixels at 3 and 600 are
             // covered in the course of one long run of black.
             for (uint16_t c = 0; c < SCREEN_WIDTH; ++c) w.push_back({5, c, 0, 0, 0});
             return w;
         }(),
         {{5, 3, 0, 0, 0}, {5, 600, 0, 0, 0}}},
        {"black over colour in the last column, its row chosen again",
         {{9, 639, 5, 5, 5}, {10, 0, 1, 1, 1}, {9, 639, 0, 0, 0}},
         {{9, 639, 0, 0, 0}, {10, 0, 1, 1, 1}}},
        {"off the screen changes nothing",
         {{400, 0, 1, 1, 1}, {0, 640, 1, 1, 1}, {65535, 65535, 1, 1, 1}, {1, 1, 4, 5, 6}, {1, 640, 0, 0, 0}},
         {{1, 1, 4, 5, 6}, {0, 0, 0, 0, 0}, {0, 639, 0, 0, 0}, {399, 0, 0, 0, 0}}},
    };
    for (const sim_board_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The board's state outlives a case, so without this, colour left by one would show in the
        // next.
        sim_board_reset();
        for (const board_pixel_write& w : c.writes) write_pixel(w);
        const uint8_t* picture = sim_board_picture();
        for (const board_pixel_write& e : c.expected) {
            // Three bytes per pixel, row after row: (399, 639) is at (399 * 640 + 639) * 3 =
            // 767997, the last pixel of 768000 bytes.
            const uint8_t* p = picture + (static_cast<size_t>(e.row) * SCREEN_WIDTH + e.column) * 3;
            EXPECT_EQ(p[0], e.r) << e.row << "," << e.column;
            EXPECT_EQ(p[1], e.g) << e.row << "," << e.column;
            EXPECT_EQ(p[2], e.b) << e.row << "," << e.column;
        }
    }
}

// The power-on latches: row 0, column 0, black.
TEST(SimBoard, PixelBeforeAnyPositionLandsAtTheTopLeft) {
    sim_board_reset();
    // No green has been sent when blue 30 stores the first pixel, so its 0 is the power-on latch.
    // Moving the column then leaves row and red alone: the second pixel takes red 10 from before
    // and the new green 20.
    sim_board_out_byte(PORT_RED, 10);
    sim_board_out_byte(PORT_BLUE, 30);
    sim_board_out_word(PORT_X, 639);
    sim_board_out_byte(PORT_GREEN, 20);
    sim_board_out_byte(PORT_BLUE, 40);
    const uint8_t* p = sim_board_picture();
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{10, 0, 30}));
    EXPECT_EQ(std::vector<uint8_t>(p + 639 * 3, p + 640 * 3), (std::vector<uint8_t>{10, 20, 40}));
}

// The picture is read back more than once in a run (the window takes a
// frame whenever it asks): each read shows the writes made since the last.
TEST(SimBoard, PictureReadAgainShowsLaterWrites) {
    sim_board_reset();
    write_pixel({399, 639, 1, 2, 3});
    const uint8_t* p = sim_board_picture() + (static_cast<size_t>(399) * SCREEN_WIDTH + 639) * 3;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{1, 2, 3}));
    write_pixel({399, 639, 250, 0, 128});
    write_pixel({0, 0, 9, 8, 7});
    // The picture is asked for again instead of being read through the old pointer; nothing here
    // relies on p showing writes made after its call.
    const uint8_t* q = sim_board_picture();
    EXPECT_EQ(std::vector<uint8_t>(q, q + 3), (std::vector<uint8_t>{9, 8, 7}));
    q += (static_cast<size_t>(399) * SCREEN_WIDTH + 639) * 3;
    EXPECT_EQ(std::vector<uint8_t>(q, q + 3), (std::vector<uint8_t>{250, 0, 128}));
}

TEST(SimBoard, ResetBlackensWhatWasDrawn) {
    sim_board_reset();
    write_pixel({12, 34, 50, 60, 70});
    sim_board_reset();
    write_pixel({12, 35, 0, 0, 0});
    const uint8_t* p = sim_board_picture() + (static_cast<size_t>(12) * SCREEN_WIDTH + 34) * 3;
    EXPECT_EQ(p[0] | p[1] | p[2], 0);
}

#ifdef __linux__
// Which of the picture's pages are in memory, from byte `from` on.
std::vector<bool> resident_pages(size_t from, size_t to) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(sim_board_picture() + from) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(sim_board_picture() + to);
    std::vector<unsigned char> in((end - start + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return {};
    std::vector<bool> out;
    for (unsigned char c : in) out.push_back((c & 1) != 0);
    return out;
}

// The picture's memory is laid out at its first use, and ctest runs each
// test in a process of its own: a small picture there (a 16 x 16 file in
// the middle of the screen's top) faults in only pages of the lead, never
// the large page beyond it, which only a taller picture brings in.
TEST(SimBoard, SmallPictureTouchesNoPageBeyondTheLead) {
    if (sim_board.memory_set_up) GTEST_SKIP() << "the picture was laid out by an earlier test of this process";
    uint8_t plane[16 * 16];
    for (int i = 0; i < 16 * 16; ++i) plane[i] = static_cast<uint8_t>(i | 1);
    sim_board_out_pixels(0, 16, 312, 16, plane, plane, plane, 16);
    const size_t picture_bytes = size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 3;
    const std::vector<bool> beyond = resident_pages(SIM_BOARD_LEAD, picture_bytes);
    ASSERT_FALSE(beyond.empty());
    EXPECT_EQ(std::count(beyond.begin(), beyond.end(), true), 0);
    const std::vector<bool> lead = resident_pages(0, SIM_BOARD_LEAD);
    EXPECT_GT(std::count(lead.begin(), lead.end(), true), 0);
    // What it draws reads back.
    EXPECT_EQ(sim_board_picture()[(15 * SCREEN_WIDTH + 327) * 3], plane[255]);

    sim_board_out_pixels(399, 1, 0, 16, plane, plane, plane, 16);
    const std::vector<bool> last = resident_pages(picture_bytes - 3 * SCREEN_WIDTH, picture_bytes);
    EXPECT_EQ(std::count(last.begin(), last.end(), true), static_cast<long>(last.size()));
    EXPECT_EQ(sim_board_picture()[399 * SCREEN_WIDTH * 3 + 15 * 3 + 2], plane[15]);
}
#endif

}  // namespace
