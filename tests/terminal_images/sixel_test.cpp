// Sixel images decoded back by a reader written here from the format's
// description (colour introducers, repeats, carriage return and next line),
// and compared with what went in: the board of the test card in every
// output mode keeps exactly its own colours, and a photograph-like board
// keeps every pixel at its nearest palette entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "sim_board/sim_board.h"
#include "encode/scale.h"
#include "encode/sixel.h"

namespace {

struct decoded_sixel {
    int width = 0, height = 0;  // from the raster attributes
    std::map<int, uint32_t> registers;  // percent colours as 0xRRGGBB, 0..100 each
    std::vector<int> pixels;           // register per pixel, -1 where none was set
    std::string error;
};

int read_number(const std::string& s, size_t* at) {
    int n = 0;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9') n = n * 10 + (s[(*at)++] - '0');
    return n;
}

decoded_sixel decode_sixel(const std::string& s) {
    decoded_sixel d;
    const std::string intro = "\033P0;1;0q\"1;1;";
    if (s.compare(0, intro.size(), intro) != 0) {
        d.error = "no DCS with 1:1 raster attributes";
        return d;
    }
    if (s.size() < 2 || s.compare(s.size() - 2, 2, "\033\\") != 0) {
        d.error = "not ended by ST";
        return d;
    }
    size_t at = intro.size();
    d.width = read_number(s, &at);
    if (s[at++] != ';') d.error = "raster attributes";
    d.height = read_number(s, &at);
    d.pixels.assign(static_cast<size_t>(d.width) * d.height, -1);
    int colour = 0, x = 0, band = 0;
    size_t end = s.size() - 2;
    while (at < end && d.error.empty()) {
        char c = s[at];
        if (c == '#') {
            ++at;
            colour = read_number(s, &at);
            if (at < end && s[at] == ';') {
                ++at;
                if (read_number(s, &at) != 2) d.error = "not an RGB colour";
                int v[3];
                for (int& channel : v) {
                    ++at;  // ';'
                    channel = read_number(s, &at);
                    if (channel > 100) d.error = "a percentage over 100";
                }
                d.registers[colour] = static_cast<uint32_t>(v[0] << 16 | v[1] << 8 | v[2]);
            } else if (d.registers.count(colour) == 0) {
                d.error = "colour " + std::to_string(colour) + " used before it is set";
            }
            continue;
        }
        if (c == '$') {
            x = 0;
            ++at;
            continue;
        }
        if (c == '-') {
            x = 0;
            band += 6;
            ++at;
            continue;
        }
        int repeat = 1;
        if (c == '!') {
            ++at;
            repeat = read_number(s, &at);
            c = s[at];
        }
        ++at;
        if (c < '?' || c > '~') {
            d.error = std::string("unexpected byte ") + std::to_string(static_cast<int>(c));
            break;
        }
        int bits = c - '?';
        for (int r = 0; r < repeat; ++r, ++x) {
            for (int k = 0; k < 6; ++k) {
                if ((bits >> k & 1) == 0) continue;
                int y = band + k;
                if (x >= d.width || y >= d.height) {
                    d.error = "a pixel outside the raster";
                    break;
                }
                int& p = d.pixels[static_cast<size_t>(y) * d.width + x];
                if (p >= 0) d.error = "a pixel set twice";
                p = colour;
            }
        }
    }
    return d;
}

int percent(int level) { return static_cast<int>(std::lround(level * 100.0 / 255.0)); }

uint32_t percent_colour(const uint8_t* p) {
    return static_cast<uint32_t>(percent(p[0]) << 16 | percent(p[1]) << 8 | percent(p[2]));
}

uint32_t colour_of(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]); }

std::vector<uint8_t> card_board(const std::string& mode) {
    record_platform_reset();
    record_platform.record_writes = false;
    std::vector<std::string> arguments = {"-i0"};
    if (!mode.empty()) arguments.push_back(mode);
    arguments.push_back(viewer_path(MIRANO_SOURCE_DIR "/samples/test-card.jpg"));
    EXPECT_EQ(record_platform_run(arguments), 0);
    const uint8_t* p = sim_board_picture();
    return std::vector<uint8_t>(p, p + SCREEN_WIDTH * SCREEN_HEIGHT * 3);
}

// Every pixel of the image set once, in the register whose colour is the
// board's at that place: at the board's own size every pixel, smaller and
// larger the pixel at the centre of the area each one covers.
void expect_exact(const std::vector<uint8_t>& board, int width, int height, const std::string& what) {
    sixel_palette palette = choose_sixel_palette(board.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(palette.exact) << what;
    std::set<uint32_t> board_colours;
    for (size_t i = 0; i < board.size(); i += 3) board_colours.insert(colour_of(&board[i]));
    EXPECT_EQ(std::set<uint32_t>(palette.colours.begin(), palette.colours.end()), board_colours) << what;

    std::vector<uint8_t> picture = resize_picture(board.data(), SCREEN_WIDTH, SCREEN_HEIGHT, width, height, true);
    decoded_sixel d = decode_sixel(encode_sixel(picture.data(), width, height, palette));
    ASSERT_EQ(d.error, "") << what;
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = (2 * x + 1) * SCREEN_WIDTH / (2 * width);
            int sy = (2 * y + 1) * SCREEN_HEIGHT / (2 * height);
            const uint8_t* want = &board[(static_cast<size_t>(sy) * SCREEN_WIDTH + sx) * 3];
            int r = d.pixels[static_cast<size_t>(y) * width + x];
            if (r < 0 || d.registers[r] != percent_colour(want)) {
                if (++wrong <= 3) ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") is wrong";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(SixelImage, TheTestCardKeepsExactlyItsColoursInEveryModeAndSize) {
    struct size_case {
        int width, height;
    };
    // The board's own size, a small terminal, xterm's largest graphic, and
    // a height that ends in a part band.
    const size_case sizes[] = {{640, 400}, {392, 245}, {1000, 625}, {803, 502}};
    for (const char* mode : {"", "-m0", "-m1", "-m2", "-m3", "-m8"}) {
        std::vector<uint8_t> board = card_board(mode);
        for (const size_case& s : sizes) {
            expect_exact(board, s.width, s.height,
                         std::string("mode ") + (mode[0] ? mode : "default") + " at " + std::to_string(s.width) +
                             "x" + std::to_string(s.height));
        }
    }
}

TEST(SixelImage, DarkBoardWithFewColoursKeepsThemAll) {
    // What collapsed before: a black board with a handful of dim greys and
    // two near colours one level apart.
    std::vector<uint8_t> board(SCREEN_WIDTH * SCREEN_HEIGHT * 3, 0);
    const uint8_t colours[][3] = {{8, 8, 8}, {16, 16, 16}, {24, 24, 24}, {255, 255, 0}, {0, 255, 255}, {255, 128, 0}};
    for (int i = 0; i < 6; ++i) {
        for (int y = 10 * i; y < 10 * i + 5; ++y) {
            for (int x = 0; x < 40; ++x) std::copy_n(colours[i], 3, &board[(y * SCREEN_WIDTH + x) * 3]);
        }
    }
    expect_exact(board, 640, 400, "dark board");
}

// A board of more than 256 colours: smooth ramps in every direction with
// fine noise, as a photograph has.
std::vector<uint8_t> photo_like_board() {
    std::vector<uint8_t> board(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    unsigned seed = 12345;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            seed = seed * 1103515245u + 12345u;
            int noise = static_cast<int>((seed >> 16) % 9) - 4;
            uint8_t* p = &board[(y * SCREEN_WIDTH + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / 639 + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / 399 - noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(128 + (x - y) / 5 + noise, 0, 255));
        }
    }
    return board;
}

int squared_distance(uint32_t a, const uint8_t* p) {
    int dr = static_cast<int>(a >> 16) - p[0];
    int dg = static_cast<int>(a >> 8 & 0xff) - p[1];
    int db = static_cast<int>(a & 0xff) - p[2];
    return dr * dr + dg * dg + db * db;
}

TEST(SixelImage, PhotographGetsAFullPaletteAndEveryPixelItsNearestEntry) {
    std::vector<uint8_t> board = photo_like_board();
    sixel_palette palette = choose_sixel_palette(board.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
    EXPECT_FALSE(palette.exact);
    ASSERT_EQ(palette.colours.size(), static_cast<size_t>(SIXEL_PALETTE_SIZE));
    EXPECT_EQ(std::set<uint32_t>(palette.colours.begin(), palette.colours.end()).size(), palette.colours.size())
        << "palette entries repeat";

    // Area-averaged pixels bring colours the board lacks: each one must
    // still land in its nearest entry, as a search of all 256 finds it.
    const int width = 500, height = 313;
    std::vector<uint8_t> picture = resize_picture(board.data(), SCREEN_WIDTH, SCREEN_HEIGHT, width, height, false);
    decoded_sixel d = decode_sixel(encode_sixel(picture.data(), width, height, palette));
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    // The bar: an even grid of 6 x 7 x 6 levels (252 entries), the palette
    // a picture gets when nobody looks at it.
    std::vector<uint32_t> grid;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 7; ++g) {
            for (int b = 0; b < 6; ++b) grid.push_back(static_cast<uint32_t>(r * 51 << 16 | g * 255 / 6 << 8 | b * 51));
        }
    }
    double total = 0, grid_total = 0;
    int worst = 0, grid_worst = 0, not_nearest = 0;
    for (int i = 0; i < width * height; ++i) {
        const uint8_t* p = &picture[static_cast<size_t>(i) * 3];
        int best = squared_distance(palette.colours[0], p);
        for (uint32_t c : palette.colours) best = std::min(best, squared_distance(c, p));
        int r = d.pixels[static_cast<size_t>(i)];
        ASSERT_GE(r, 0) << "pixel " << i << " not set";
        int got = squared_distance(palette.colours[static_cast<size_t>(r)], p);
        if (got != best) ++not_nearest;
        total += std::sqrt(got);
        worst = std::max(worst, got);
        int grid_best = squared_distance(grid[0], p);
        for (uint32_t c : grid) grid_best = std::min(grid_best, squared_distance(c, p));
        grid_total += std::sqrt(grid_best);
        grid_worst = std::max(grid_worst, grid_best);
    }
    EXPECT_EQ(not_nearest, 0);
    EXPECT_LT(total, grid_total * 0.75) << "mean " << total / (width * height) << ", the grid's "
                                         << grid_total / (width * height);
    EXPECT_LT(worst, grid_worst) << "worst " << std::sqrt(worst) << ", the grid's " << std::sqrt(grid_worst);
}

}  // namespace
