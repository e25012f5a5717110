// The window's place on the desktop, from the work area and the window
// manager's frame: a whole multiple of the board, frame and all inside the
// work area, centred; odd values from the window system give a window that
// still opens.

#include "window/window_place.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

struct place_case {
    const char* name;
    desktop_area area;
    window_frame_sizes frame;
    int board_height;
    window_place_result expected;
};

TEST(WindowPlace, LargestWholeMultipleThatFitsWithTheFrame) {
    const place_case cases[] = {
        // Frames as openbox and xfwm4 draw them.
        {"1920x1200, openbox", {0, 0, 1920, 1200}, {20, 1, 5, 1}, 400, {2, 320, 207}},
        {"1920x1200, no frame", {0, 0, 1920, 1200}, {0, 0, 0, 0}, 400, {3, 0, 0}},
        {"1280x1024, openbox", {0, 0, 1280, 1024}, {20, 1, 5, 1}, 400, {1, 320, 319}},
        {"1280x1024, xfwm4", {0, 0, 1280, 1024}, {29, 5, 5, 5}, 400, {1, 320, 324}},
        {"1280x1024, no frame", {0, 0, 1280, 1024}, {0, 0, 0, 0}, 400, {2, 0, 112}},
        {"a panel on top", {0, 30, 1920, 1170}, {20, 1, 5, 1}, 400, {2, 320, 222}},
        {"a panel on the left", {48, 0, 1872, 1080}, {0, 0, 0, 0}, 400, {2, 344, 140}},
        {"4:3 in 1400x1000", {0, 0, 1400, 1000}, {0, 0, 0, 0}, 480, {2, 60, 20}},
        {"4:3 with a frame", {0, 0, 1400, 1000}, {50, 0, 0, 0}, 480, {1, 380, 285}},
        {"a second screen", {1920, 0, 1920, 1200}, {20, 1, 5, 1}, 400, {2, 2240, 207}},
        // Too small even for one: the frame's corner at the area's.
        {"600x300", {0, 0, 600, 300}, {20, 1, 5, 1}, 400, {1, 1, 20}},
        {"exactly one with its frame", {0, 0, 642, 425}, {20, 1, 5, 1}, 400, {1, 1, 20}},
        // What no window system means: no frame, no area, scale 1.
        {"negative frame", {0, 0, 1920, 1200}, {-20, -1, -5, -1}, 400, {3, 0, 0}},
        {"huge frame", {0, 0, 1920, 1200}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 400, {3, 0, 0}},
        {"frame larger than the area", {0, 0, 1920, 1200}, {1000, 1000, 1000, 1000}, 400, {1, 1000, 1000}},
        {"empty area", {0, 0, 0, 0}, {20, 1, 5, 1}, 400, {1, 1, 20}},
        {"negative area", {0, 0, -1920, -1200}, {0, 0, 0, 0}, 400, {1, 0, 0}},
        {"area far away", {INT_MIN, INT_MAX, INT_MAX, INT_MAX}, {0, 0, 0, 0}, 400, {1, 0, 0}},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        const window_place_result got = place_window(c.area, c.frame, 640, c.board_height);
        EXPECT_EQ(got.scale, c.expected.scale);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}

// Wherever it fits, frame and all are inside the area, and one more
// multiple would not fit.
TEST(WindowPlace, TheFramedWindowIsInsideTheAreaAndNoLargerOneIs) {
    for (int width = 640; width <= 4000; width += 97)
        for (int height = 400; height <= 2500; height += 61)
            for (const window_frame_sizes& f : {window_frame_sizes{0, 0, 0, 0}, window_frame_sizes{20, 1, 5, 1},
                                                window_frame_sizes{29, 5, 5, 5}, window_frame_sizes{0, 0, 24, 0}}) {
                const desktop_area area{10, 20, width, height};
                const window_place_result p = place_window(area, f, 640, 400);
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
                if (f.left + 640 + f.right > width || f.top + 400 + f.bottom > height) continue;
                EXPECT_GE(p.x - f.left, area.x);
                EXPECT_GE(p.y - f.top, area.y);
                EXPECT_LE(p.x + p.scale * 640 + f.right, area.x + width);
                EXPECT_LE(p.y + p.scale * 400 + f.bottom, area.y + height);
                const int next = p.scale + 1;
                EXPECT_TRUE(f.left + next * 640 + f.right > width || f.top + next * 400 + f.bottom > height);
            }
}

}  // namespace
