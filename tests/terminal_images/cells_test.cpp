// The 16- and 8-colour picture: coloured spaces in xterm's palette, with
// the error of each cell carried on, read back cell by cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "encode/cells.h"

namespace {

// The background colour number of each cell, row by row.
std::vector<std::vector<int>> cells_of(const std::string& text) {
    std::vector<std::vector<int>> rows(1);
    int colour = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033') {
            size_t end = text.find('m', i);
            int code = std::atoi(text.c_str() + i + 2);
            if (code >= 40 && code <= 47) colour = code - 40;
            if (code >= 100 && code <= 107) colour = code - 100 + 8;
            i = end;
        } else if (text[i] == '\n') {
            rows.emplace_back();
        } else if (text[i] == ' ') {
            rows.back().push_back(colour);
        }
    }
    return rows;
}

std::vector<uint8_t> filled(int width, int height, int r, int g, int b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                                     static_cast<uint8_t>(b)});
    return rgb;
}

TEST(PaletteCells, ThePalettesOwnColoursExactly) {
    // Left half xterm's red, right half its blue.
    std::vector<uint8_t> rgb = filled(8, 2, 205, 0, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 4; x < 8; ++x) {
            uint8_t* p = &rgb[(y * 8 + x) * 3];
            p[0] = 0, p[1] = 0, p[2] = 238;
        }
    }
    EXPECT_EQ(palette_cells(rgb.data(), 8, 2, 2, 1, 16), "\033[41m \033[44m \033[0m");
}

// A grey between the palette's keeps its shade on average; the nearest
// colour alone would be black or grey 127 everywhere.
TEST(PaletteCells, ShadesBetweenThePalettesKeptOnAverage) {
    std::vector<uint8_t> rgb = filled(200, 100, 64, 64, 64);
    const int palette[16][3] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int colours : {16, 8}) {
        std::string text = palette_cells(rgb.data(), 200, 100, 40, 20, colours);
        if (colours == 8) {
            EXPECT_EQ(text.find("\033[10"), std::string::npos) << "a bright colour in 8";
        }
        std::vector<std::vector<int>> rows = cells_of(text);
        ASSERT_EQ(rows.size(), 20u);
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (const std::vector<int>& row : rows) {
            EXPECT_EQ(row.size(), 40u);
            for (int c : row) {
                ASSERT_GE(c, 0);
                // In 16 colours, greys only: black, grey, white.
                if (colours == 16) {
                    EXPECT_TRUE(c == 0 || c == 7 || c == 8 || c == 15) << c;
                }
                for (int k = 0; k < 3; ++k) sum[k] += palette[c][k];
                ++n;
            }
        }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / n, 64, 8) << colours << " colours, channel " << k;
    }
}

}  // namespace
