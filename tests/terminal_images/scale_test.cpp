// The shape and size the board's picture is given in a terminal image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "encode/scale.h"

namespace {

TEST(BoardShape, FitsTheAreaAndTheTerminalsLimitAtTheBoardsShape) {
    struct fit_case {
        const char* name;
        int area_width, area_height, max_width, max_height;
        int width, height;
    };
    // A limit of 0 means none. In xterm's case the room is 1000 x 966: 125 steps of 8 fit across
    // and 193 steps of 5 down, so the smaller count gives 1000 x 625. An area below one step is
    // returned as it is.
    const fit_case cases[] = {
        {"wide area: the height decides", 1000, 400, 0, 0, 640, 400},
        {"tall area: the width decides", 640, 1000, 0, 0, 640, 400},
        {"xterm's 1000 x 1000 in a maximised window", 1544, 966, 1000, 1000, 1000, 625},
        {"a limit on the height", 1544, 966, 2000, 500, 800, 500},
        {"the limit beyond the area changes nothing", 800, 680, 1000, 1000, 800, 500},
        {"whole steps of 8 x 5 pixels", 803, 600, 0, 0, 800, 500},
        {"smaller than one step", 7, 4, 0, 0, 7, 4},
    };
    for (const fit_case& c : cases) {
        int w = 0, h = 0;
        fit_board_shape(c.area_width, c.area_height, c.max_width, c.max_height, &w, &h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

TEST(BoardShape, KeepsTheBoardsShapeExactlyAndTheLargestSizeAtEverySize) {
    // Starts at 12 so that at least one step of 8 x 5 fits; smaller areas need not keep the shape.
    for (int area_height = 12; area_height <= 1200; area_height += 7) {
        for (int area_width : {area_height, area_height * 3 / 2, area_height * 2}) {
            int w = 0, h = 0;
            fit_board_shape(area_width, area_height, 1000, 1000, &w, &h);
            int room_width = std::min(area_width, 1000);
            int room_height = std::min(area_height, 1000);
            ASSERT_LE(w, room_width);
            ASSERT_LE(h, room_height);
            // Cross-multiplied, the 640:400 ratio is compared exactly, without rounding. A result
            // of 0 x 0 would pass this, but not the check after it.
            ASSERT_EQ(w * 400, h * 640) << w << "x" << h;
            // The next step of 8 x 5 pixels would not fit.
            ASSERT_TRUE(w + 8 > room_width || h + 5 > room_height)
                << w << "x" << h << " in " << area_width << "x" << area_height;
        }
    }
}

std::vector<uint8_t> pixels(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(ResizedPicture, AveragesTheAreaEachPixelCoversOrTakesItsCentre) {
    // A 4 x 2 picture, one channel shown (all three carry the same).
    std::vector<uint8_t> source;
    // Red holds the values row by row, 0 to 30 above 40 to 255, while green and blue are constant.
    for (int v : {0, 10, 20, 30, 40, 50, 60, 255}) source.insert(source.end(), {static_cast<uint8_t>(v), 0, 200});
    struct resize_case {
        const char* name;
        int width, height;
        bool nearest;
        std::vector<uint8_t> red;
    };
    // Halved, the left block is (0 + 10 + 40 + 50) / 4 = 25 and the right one 365 / 4, rounded to
    // 91. At three wide, a pixel covers 4/3 columns: the column means 20 and 30 give (20 + 30 / 3)
    // * 3 / 4 = 22.5, rounded to 23. With nearest at 2 x 1, the centres fall on column 1 and
    // column 3 of the lower row, which gives 50 and 255.
    const resize_case cases[] = {
        {"same size", 4, 2, false, pixels({0, 10, 20, 30, 40, 50, 60, 255})},
        {"half: 2 x 2 blocks averaged, rounded", 2, 1, false, pixels({25, 91})},
        {"a third of a pixel shared", 3, 1, false, pixels({23, 35, 117})},
        {"one pixel: the mean", 1, 1, false, pixels({58})},
        {"double: each pixel repeated", 8, 2, false, pixels({0, 0, 10, 10, 20, 20, 30, 30, 40, 40, 50, 50, 60, 60, 255, 255})},
        {"half, nearest: no colour made up", 2, 1, true, pixels({50, 255})},
        {"three, nearest", 3, 2, true, pixels({0, 20, 30, 40, 60, 255})},
    };
    for (const resize_case& c : cases) {
        std::vector<uint8_t> out = resize_picture(source.data(), 4, 2, c.width, c.height, c.nearest);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.width * c.height * 3)) << c.name;
        std::vector<uint8_t> red, blue;
        for (size_t i = 0; i < out.size(); i += 3) {
            red.push_back(out[i]);
            blue.push_back(out[i + 2]);
        }
        EXPECT_EQ(red, c.red) << c.name;
        // Weights that did not add up to one would move the constant 200, even where the red
        // values happened to round correctly.
        EXPECT_EQ(blue, std::vector<uint8_t>(red.size(), 200)) << c.name << ": a flat channel stays flat";
    }
}

}  // namespace
