// Whole pictures through the viewer against djpeg (-dct int -nosmooth), in
// every output mode and sampling layout, placed as each mode places them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "fixtures.h"
#include "picture_support.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "sim_board/sim_board.h"
#include "run_process.h"

namespace {

struct layout {
    const char* name;
    const char* sample;  // cjpeg -sample
    int hmax;
    bool fast;           // chroma 1x1 with luma 1x1, 2x1, 1x2 or 2x2
    bool wide_luma;      // fast with two luma blocks across: block mode's odd-width extra column
    // djpeg -scale 1/8 gives a component at half the maximum factors both
    // ways a 2x2 inverse DCT (more than its DC) instead of replicating its
    // DC: the 1/8 comparison then uses a picture whose samples are flat
    // over each block of that component, where both agree. 0: not so;
    // else the luma and chroma cell sizes of that picture.
    int luma_cell, chroma_cell;
};

const layout LAYOUTS[] = {
    {"4:4:4", "1x1", 1, true, false, 0, 0},
    {"4:2:2", "2x1", 2, true, true, 0, 0},
    {"4:4:0", "1x2", 1, true, false, 0, 0},
    {"4:2:0", "2x2", 2, true, true, 8, 16},
    {"luma 4x1", "4x1,1x1,1x1", 4, false, false, 0, 0},
    {"luma 2x2, chroma 2x1", "2x2,2x1,2x1", 2, false, false, 0, 0},
    {"luma 2x2, chroma 1x2", "2x2,1x2,1x2", 2, false, false, 0, 0},
    {"luma 1x1, chroma 2x2", "1x1,2x2,2x2", 2, false, false, 16, 8},
    {"luma 3x1", "3x1,1x1,1x1", 3, false, false, 0, 0},
};

// One file and its reference decodes.
struct reference {
    std::string jpeg;
    int width, height;
    rgb_image full, eighth, grey;
};

// Luma flat over luma_cell squares and chroma flat over chroma_cell
// squares, each cell its own value; kept inside the RGB gamut.
rgb_image make_cell_image(int width, int height, int luma_cell, int chroma_cell) {
    rgb_image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int lc = (x / luma_cell) * 7 + (y / luma_cell) * 13;
            const int cc = (x / chroma_cell) * 5 + (y / chroma_cell) * 11;
            const double luma = 70 + (lc * 37) % 115;
            const double cb = -35 + (cc * 23) % 70;
            const double cr = -35 + (cc * 41) % 70;
            const double rgb[3] = {luma + 1.402 * cr, luma - 0.34414 * cb - 0.71414 * cr, luma + 1.772 * cb};
            for (int c = 0; c < 3; ++c)
                image.pixels[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(rgb[c])), 0, 255));
        }
    return image;
}

reference make_reference_of(const std::string& dir, const std::string& name, const rgb_image& image, const char* sample);

reference make_reference(const std::string& dir, const std::string& name, int width, int height, const char* sample,
                         unsigned seed = 1) {
    return make_reference_of(dir, name, make_test_image(width, height, seed), sample);
}

reference make_reference_of(const std::string& dir, const std::string& name, const rgb_image& image, const char* sample) {
    reference r{make_jpeg(dir, name, image, {"-sample", sample}), image.width, image.height, {}, {}, {}};
    EXPECT_FALSE(r.jpeg.empty());
    EXPECT_TRUE(decode_with_djpeg(r.jpeg, &r.full));
    EXPECT_TRUE(decode_with_djpeg(r.jpeg, &r.eighth, {"-scale", "1/8"}));
    EXPECT_TRUE(decode_grey_with_djpeg(r.jpeg, &r.grey));
    return r;
}

// djpeg's picture where the mode puts it.
screen_image expected_screen(const reference& r, int mode, const layout& l, int offset) {
    switch (mode) {
    case 1: return placed(r.grey, place(r.width, offset, 1));
    case 2: return placed(halved(r.full), place((r.width + 1) / 2, offset, 1));
    case 8: return placed(r.eighth, place((r.width + 7) / 8, offset, 1));
    case 3: {
        screen_image s = placed(r.full, place(r.width, offset, l.hmax * 8));
        // Odd widths in the two-block-wide layouts: one more column, from the
        // decoded sample just past the edge, which the encoder padded with
        // the last column.
        if (l.wide_luma && r.width % 2 == 1 && r.width < SCREEN_WIDTH) {
            const int x = (SCREEN_WIDTH + r.width) / 2;
            for (int y = 0; y < r.height && y < SCREEN_HEIGHT; ++y)
                s.set(y, x, &r.full.pixels[(static_cast<size_t>(y) * r.width + r.width - 1) * 3]);
        }
        return s;
    }
    default: return placed(r.full, place(r.width, offset, 1));
    }
}

std::vector<uint8_t> capture_in_process(const reference& r, int mode, int offset) {
    record_platform_reset();
    record_platform.record_writes = false;
    const int code = record_platform_run(
        {"-i0", "-m" + std::to_string(mode), "-o" + std::to_string(offset), viewer_path(r.jpeg)});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sim_board_display_on());
    return board_picture();
}

// Bounds against djpeg. Both decoders are exact apart from two fixed-point
// roundings: the inverse DCT (djpeg's islow with 13-bit constants against
// the viewer's Q15 passes; about +-1 per sample, rarely 2) and the colour
// conversion (djpeg's 16-bit tables against 8-bit multipliers; up to 1 more
// in R and B). A chroma error of 2 becomes up to 1.772 x 2 in B, so 4 is
// the worst a colour pixel can plausibly reach; grey has luma alone. Half
// size averages the same pixels, so it cannot exceed the colour bound.
// The 1/8 view is compared with djpeg -scale 1/8, which rounds DC / 8 where
// the viewer truncates toward zero: 1 in Y, Cb or Cr, up to 1.772 in a
// channel, plus the conversions' rounding: 4 again. Its PSNR is lower
// because a 1/8 picture has few pixels, each carrying a whole block's error.
struct bound {
    int max_diff;
    double min_psnr;
};
bound bound_for(int mode) {
    switch (mode) {
    case 1: return {2, 50.0};
    case 8: return {4, 40.0};
    default: return {4, 45.0};
    }
}

void report(const std::string& what, const difference& d) {
    std::printf("[figures] %-52s PSNR %6.2f dB  max diff %3d\n", what.c_str(), d.psnr, d.max_diff);
    std::fflush(stdout);
}

TEST(WholePicture, EveryLayoutAndModeAgainstDjpeg) {
    std::string dir = make_temp_dir("layouts");
    for (const layout& l : LAYOUTS) {
        reference base = make_reference(dir, "pic", 203, 141, l.sample);
        reference cells = l.luma_cell == 0 ? base
                                           : make_reference_of(dir, "cells", make_cell_image(203, 141, l.luma_cell, l.chroma_cell), l.sample);
        for (int mode : {0, 1, 2, 3, 8}) {
            const bool flat = mode == 8 && l.luma_cell != 0;
            const std::string what = std::string(l.name) + (flat ? ", 203x141 flat cells, -m" : ", 203x141, -m") + std::to_string(mode);
            SCOPED_TRACE(what);
            const reference& r = flat ? cells : base;
            const difference d = compare(capture_in_process(r, mode, 0), expected_screen(r, mode, l, 0));
            report(what, d);
            const bound b = bound_for(mode);
            EXPECT_EQ(d.uncovered_wrong, 0);
            EXPECT_LE(d.max_diff, b.max_diff);
            EXPECT_GE(d.psnr, b.min_psnr);
        }
    }
}

void expect_within(const std::string& what, const difference& d, int mode) {
    report(what, d);
    const bound b = bound_for(mode);
    EXPECT_EQ(d.uncovered_wrong, 0) << what;
    EXPECT_LE(d.max_diff, b.max_diff) << what;
    EXPECT_GE(d.psnr, b.min_psnr) << what;
}

TEST(WholePicture, BlockModeDrawsWhatColourModeDraws) {
    // Same conversion either way; the only difference allowed is block
    // mode's extra column after an odd width in the two-block-wide layouts.
    std::string dir = make_temp_dir("block-colour");
    for (const layout& l : LAYOUTS) {
        for (int width : {208, 203}) {
            const std::string what = std::string(l.name) + ", " + std::to_string(width) + " wide";
            SCOPED_TRACE(what);
            reference r{make_jpeg(dir, "p", make_test_image(width, 72, 3), {"-sample", l.sample}), width, 72, {}, {}, {}};
            ASSERT_FALSE(r.jpeg.empty());
            const std::vector<uint8_t> colour = capture_in_process(r, 0, 0);
            std::vector<uint8_t> block = capture_in_process(r, 3, 0);
            const bool extra = l.wide_luma && width % 2 == 1;
            long differing = 0;
            for (int y = 0; y < SCREEN_HEIGHT; ++y)
                for (int x = 0; x < SCREEN_WIDTH; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const size_t k = (static_cast<size_t>(y) * SCREEN_WIDTH + x) * 3 + c;
                        if (colour[k] == block[k]) continue;
                        if (extra && x == (SCREEN_WIDTH + width) / 2 && y < 72) continue;
                        ++differing;
                    }
            EXPECT_EQ(differing, 0);
            if (extra) {
                // The extra column is really drawn, next to the picture.
                const size_t k = (static_cast<size_t>(10) * SCREEN_WIDTH + (SCREEN_WIDTH + width) / 2) * 3;
                EXPECT_NE(block[k] + block[k + 1] + block[k + 2], 0);
                EXPECT_EQ(colour[k] + colour[k + 1] + colour[k + 2], 0);
            }
        }
    }
}

TEST(WholePicture, WidePictureCroppedFromTheOffsetInEveryMode) {
    std::string dir = make_temp_dir("wide");
    const layout& l420 = LAYOUTS[3];
    const layout& l4x1 = LAYOUTS[4];
    struct wide_case {
        const layout* l;
        int mode, offset;
    } cases[] = {
        {&l420, 0, 100}, {&l420, 0, -1},  {&l420, 3, 100}, {&l420, 3, -1}, {&l420, 3, 500},
        {&l420, 1, 200}, {&l420, 2, 0},   {&l4x1, 8, 0},   {&l4x1, 3, 77}, {&l4x1, 0, 77},
    };
    std::map<std::string, reference> refs;
    for (const wide_case& c : cases) {
        if (refs.count(c.l->sample) == 0) refs.emplace(c.l->sample, make_reference(dir, "wide", 1000, 700, c.l->sample, 5));
        const reference& r = refs.at(c.l->sample);
        const std::string what = std::string(c.l->name) + ", 1000x700, -m" + std::to_string(c.mode) + " -o" +
                                 std::to_string(c.offset);
        SCOPED_TRACE(what);
        expect_within(what, compare(capture_in_process(r, c.mode, c.offset), expected_screen(r, c.mode, *c.l, c.offset)),
                      c.mode);
    }
}

// Wider than eight screens: the 1/8 view shows 640 of its columns from -o,
// and the MCUs left of the offset are only read.
TEST(WholePicture, EighthViewOfAPictureWiderThanEightScreensFromTheOffset) {
    std::string dir = make_temp_dir("wide_eighth");
    const layout& l444 = LAYOUTS[0];
    const reference r = make_reference(dir, "wide8", 5600, 24, l444.sample, 6);
    for (int offset : {0, 37, -1}) {
        const std::string what = "4:4:4, 5600x24, -m8 -o" + std::to_string(offset);
        SCOPED_TRACE(what);
        expect_within(what, compare(capture_in_process(r, 8, offset), expected_screen(r, 8, l444, offset)), 8);
    }
}

TEST(WholePicture, SmallOddSizesInEveryMode) {
    std::string dir = make_temp_dir("odd");
    for (const layout* l : {&LAYOUTS[1], &LAYOUTS[3], &LAYOUTS[6]}) {
        for (auto size : {std::pair{99, 51}, std::pair{17, 9}}) {
            reference r = make_reference(dir, "odd", size.first, size.second, l->sample, 7);
            for (int mode : {0, 1, 2, 3, 8}) {
                if (mode == 8 && l->luma_cell != 0) continue;  // djpeg's 1/8 differs there (see the layout table)
                const std::string what = std::string(l->name) + ", " + std::to_string(size.first) + "x" +
                                         std::to_string(size.second) + ", -m" + std::to_string(mode);
                SCOPED_TRACE(what);
                expect_within(what, compare(capture_in_process(r, mode, 0), expected_screen(r, mode, *l, 0)), mode);
            }
        }
    }
}

// The capture tool's PNG is the board's picture, pixel for pixel.
TEST(WholePicture, CaptureToolPngIsTheBoardPicture) {
    std::string dir = make_temp_dir("shot-png");
    reference r = make_reference(dir, "shot", 203, 141, "2x2", 9);
    for (int mode : {3, 2}) {
        const std::string what = "4:2:0, 203x141, mirano-shot PNG, -m" + std::to_string(mode);
        SCOPED_TRACE(what);
        const std::string png = dir + "/out.png";
        process_result p = run_process(MIRANO_SHOT_EXE, {"out.png", "-m" + std::to_string(mode), "shot.jpg"}, "", dir);
        ASSERT_EQ(p.exit_code, 0) << p.err;
        rgb_image shot;
        ASSERT_TRUE(read_png(png, &shot));
        ASSERT_EQ(shot.width, SCREEN_WIDTH);
        ASSERT_EQ(shot.height, SCREEN_HEIGHT);
        EXPECT_TRUE(shot.pixels == capture_in_process(r, mode, 0));
        expect_within(what, compare(shot.pixels, expected_screen(r, mode, LAYOUTS[3], 0)), mode);
    }
}

}  // namespace
