// The 256-, 16- and 8-colour pictures: coloured spaces (or half blocks) in
// xterm's palette, with the error of each cell carried on, read back cell by
// cell.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

// What xterm, urxvt and tmux show for colours 16 to 255.
std::array<int, 3> xterm_256(int n) {
    if (n >= 232) return {8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232)};
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return {levels[n / 36], levels[n / 6 % 6], levels[n % 6]};
}

// A 256-colour picture as the screen shows it: each cell's upper and lower
// half, row by row (columns x 2 rows); colours below 16 come back as -1.
std::vector<std::vector<std::array<int, 3>>> halves_of(const std::string& text) {
    std::vector<std::vector<std::array<int, 3>>> halves(2);
    std::array<int, 3> fg{-1, -1, -1}, bg{-1, -1, -1};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033') {
            size_t end = text.find('m', i);
            std::string codes = text.substr(i + 2, end - i - 2);
            if (codes.rfind("38;5;", 0) == 0) fg = xterm_256(std::atoi(codes.c_str() + 5));
            if (codes.rfind("48;5;", 0) == 0) bg = xterm_256(std::atoi(codes.c_str() + 5));
            if (codes.rfind("38;5;", 0) != 0 && codes.rfind("48;5;", 0) != 0 && codes != "0") fg = bg = {-1, -1, -1};
            i = end;
        } else if (text[i] == '\n') {
            halves.emplace_back();
            halves.emplace_back();
        } else if (text[i] == ' ') {
            halves[halves.size() - 2].push_back(bg);
            halves.back().push_back(bg);
        } else if (text.compare(i, 3, "\xe2\x96\x80") == 0) {
            halves[halves.size() - 2].push_back(fg);
            halves.back().push_back(bg);
            i += 2;
        } else {
            halves.back().push_back({-1, -1, -1});
        }
    }
    return halves;
}

// The mean of one channel over [x0, x1) x [y0, y1) of a picture, the edges'
// pixels counted in part.
double exact_mean(const std::vector<uint8_t>& rgb, int width, double x0, double x1, double y0, double y1, int k) {
    double sum = 0, n = 0;
    for (int y = static_cast<int>(y0); y < y1; ++y) {
        double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < x1; ++x) {
            double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
            sum += w * rgb[(static_cast<size_t>(y) * width + x) * 3 + k];
            n += w;
        }
    }
    return sum / n;
}

// In 256 colours each block of a few cells, as the screen shows it, keeps
// the picture's mean there: a photograph's shades between the cube's
// levels, and its edges where they lie, also where the cells do not divide
// the picture's pixels evenly.
TEST(PaletteCells, TwoHundredFiftySixColoursKeepEachBlocksMean) {
    const int width = 640, height = 400;
    struct picture_case {
        const char* name;
        int columns, rows;
        bool half_blocks;
        uint8_t (*pixel)(int x, int y, int k);
    };
    const picture_case cases[] = {
        {"gradient", 97, 30, true,
         [](int x, int y, int k) { return static_cast<uint8_t>(k == 0 ? x * 255 / 639 : k == 1 ? y * 255 / 399 : 160); }},
        {"gradient in spaces", 97, 30, false,
         [](int x, int y, int k) { return static_cast<uint8_t>(k == 0 ? x * 255 / 639 : k == 1 ? y * 255 / 399 : 160); }},
        {"stripes", 212, 63, true,
         [](int x, int, int k) { return static_cast<uint8_t>(x / 10 % 2 == 0 ? 30 + 20 * k : 220); }},
    };
    for (const picture_case& t : cases) {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(y) * width + x) * 3 + k] = t.pixel(x, y, k);
            }
        }
        std::vector<std::vector<std::array<int, 3>>> halves =
            halves_of(palette_cells(rgb.data(), width, height, t.columns, t.rows, 256, t.half_blocks));
        ASSERT_EQ(halves.size(), static_cast<size_t>(2 * t.rows)) << t.name;
        for (const std::vector<std::array<int, 3>>& row : halves) {
            ASSERT_EQ(row.size(), static_cast<size_t>(t.columns)) << t.name;
            for (const std::array<int, 3>& half : row) ASSERT_GE(half[0], 0) << t.name << ": not a colour of 16 to 255";
        }
        // Blocks of 8 x 4 cells, the picture's own at their place.
        const int bw = 8, bh = 4;
        double worst = 0;
        for (int by = 0; by + bh <= t.rows; by += bh) {
            for (int bx = 0; bx + bw <= t.columns; bx += bw) {
                for (int k = 0; k < 3; ++k) {
                    double sum = 0;
                    for (int y = 2 * by; y < 2 * (by + bh); ++y) {
                        for (int x = bx; x < bx + bw; ++x) sum += halves[y][x][k];
                    }
                    double shown = sum / (2 * bw * bh);
                    double wanted = exact_mean(rgb, width, static_cast<double>(bx) * width / t.columns,
                                               static_cast<double>(bx + bw) * width / t.columns,
                                               static_cast<double>(by) * height / t.rows,
                                               static_cast<double>(by + bh) * height / t.rows, k);
                    worst = std::max(worst, std::abs(shown - wanted));
                }
            }
        }
        EXPECT_LT(worst, 6.0) << t.name;
    }
}

}  // namespace
