// The colour arithmetic and the strip fills of every layout.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "board_harness.h"
#include "main/decoder_state.h"
#include "picture/colour.h"
#include "picture/picture.h"

namespace {

TEST(ColourArithmetic, WorkedValuesIncludingBothSaturations) {
    struct { int y, cb, cr, r, g, b; } cases[] = {
        {0, 0, 0, 128, 128, 128},       {-128, 0, 0, 0, 0, 0},        {127, 0, 0, 255, 255, 255},
        {0, 0, 100, 255, 57, 128},      {0, 100, 0, 128, 94, 255},    {-50, -30, 40, 134, 60, 25},
        {60, 20, -70, 90, 231, 223},    {0, -128, -128, 0, 255, 0},   {-129, 0, 0, 0, 0, 0},
        {128, 0, 0, 255, 255, 255},     {-1000, 0, 0, 0, 0, 0},       {1000, 0, 0, 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << ", " << c.cb << ", " << c.cr);
        const rgb_bytes p = convert_ycc(static_cast<int16_t>(c.y), static_cast<int16_t>(c.cb), static_cast<int16_t>(c.cr));
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.b, c.b);
    }
}

TEST(ColourArithmetic, GreyLevels) {
    struct { int y, grey; } cases[] = {{-128, 0}, {127, 255}, {200, 255}, {-300, 0}, {0, 128}, {-1, 127}};
    for (const auto& c : cases) {
        EXPECT_EQ(grey_byte(static_cast<int16_t>(c.y)), c.grey) << c.y;
        EXPECT_EQ(convert_ycc(static_cast<int16_t>(c.y), 0, 0).g, c.grey) << c.y;
    }
}

// Every sample of every block distinct enough to tell positions apart.
void random_blocks(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-140, 140);
    for (auto& slot : decoder_state.blocks)
        for (auto& block : slot)
            for (int16_t& s : block) s = static_cast<int16_t>(d(gen));
}

int16_t sample(int c, int n, int r) {  // horizontal index n, row r of component c
    return decoder_state.blocks[c][4 * (n / 8) + r / 8][8 * (r % 8) + n % 8];
}

// Checks strip rows 0..rows-1, columns x..x+columns-1 against the samples
// that `where` names for each component.
template <typename Where>
void expect_colour_strip(test_strip& s, int x, int rows, int columns, Where where) {
    for (int i = 0; i < rows; ++i) {
        for (int m = 0; m < columns; ++m) {
            int16_t v[3];
            for (int c = 0; c < 3; ++c) {
                int n = 0, r = 0;
                where(c, i, m, &n, &r);
                v[c] = sample(c, n, r);
            }
            const rgb_bytes e = convert_ycc(v[0], v[1], v[2]);
            ASSERT_EQ(s.at(0, i, x + m), e.r) << "row " << i << " column " << m;
            ASSERT_EQ(s.at(1, i, x + m), e.g) << "row " << i << " column " << m;
            ASSERT_EQ(s.at(2, i, x + m), e.b) << "row " << i << " column " << m;
        }
    }
}

TEST(FillStripAny, LumaFourByOneChromaOverFourPixels) {
    set_picture(64, 8, 4, 1, MODE_COLOUR);
    set_factors(4, 1, 1, 1, 1, 1);
    test_strip strip(64, 8);
    random_blocks(1);
    fill_strip_any(32);
    expect_colour_strip(strip, 32, 8, 32, [](int c, int i, int m, int* n, int* r) {
        *n = c == 0 ? m : m / 4;
        *r = i;
    });
}

TEST(FillStripAny, CbTwiceAsTallAsYAndCr) {
    set_picture(8, 16, 1, 2, MODE_COLOUR);
    set_factors(1, 1, 1, 2, 1, 1);
    test_strip strip(8, 16);
    random_blocks(2);
    fill_strip_any(0);
    expect_colour_strip(strip, 0, 16, 8, [](int c, int i, int m, int* n, int* r) {
        *n = m;
        *r = c == 1 ? i : i / 2;
    });
}

TEST(FillStripAny, FactorThreeUnderFourUsesTwoPixelsPerSample) {
    // Y 3x1, Cb 4x1 (the maximum), Cr 1x1: Y sample m / 2 (16 of its 24
    // used), Cb every pixel, Cr every fourth.
    set_picture(32, 8, 4, 1, MODE_COLOUR);
    set_factors(3, 1, 4, 1, 1, 1);
    test_strip strip(32, 8);
    random_blocks(3);
    fill_strip_any(0);
    expect_colour_strip(strip, 0, 8, 32, [](int c, int i, int m, int* n, int* r) {
        *n = c == 0 ? m / 2 : c == 1 ? m : m / 4;
        *r = i;
    });
}

TEST(FillStripAny, FactorsComeFromFrameEntriesNotTheScanOrder) {
    // The frame has Y 1x1 first and a 2x2 component second; the scan lists
    // the 2x2 one first. Slot 0 is still sampled with entry 0's 1x1 factors.
    set_picture(16, 16, 2, 2, MODE_COLOUR);
    set_factors(1, 1, 2, 2, 1, 1);
    decoder_state.scan[0].comp_index = 1;
    decoder_state.scan[1].comp_index = 0;
    test_strip strip(16, 16);
    random_blocks(4);
    fill_strip_any(0);
    expect_colour_strip(strip, 0, 16, 16, [](int c, int i, int m, int* n, int* r) {
        *n = c == 1 ? m : m / 2;
        *r = c == 1 ? i : i / 2;
    });
}

TEST(FillStripAny, SameBytesAsTheFastFillsOnTheirLayouts) {
    struct { const char* name; int h, v; void (*fast)(int16_t); } cases[] = {
        {"4:4:4", 1, 1, fill_strip_h1v1},
        {"4:2:2", 2, 1, fill_strip_h2v1},
        {"4:4:0", 1, 2, fill_strip_h1v2},
        {"4:2:0", 2, 2, fill_strip_h2v2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 16 * c.h, rows = 8 * c.v;
        set_picture(w, rows, c.h, c.v, MODE_COLOUR);
        random_blocks(5);
        test_strip general(w, rows);
        fill_strip_any(static_cast<int16_t>(w / 2));
        test_strip fast(w, rows);
        c.fast(static_cast<int16_t>(w / 2));
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(general.planes[p], fast.planes[p]) << "plane " << p;
        }
        // And both are the layout's replication.
        expect_colour_strip(fast, w / 2, rows, w / 2, [&c](int comp, int i, int m, int* n, int* r) {
            *n = comp == 0 ? m : m / c.h;
            *r = comp == 0 ? i : i / c.v;
        });
    }
}

TEST(FillStripMono, LumaCoveringTheMcuIsCopiedPlus128) {
    set_picture(32, 16, 2, 2, MODE_MONO);
    test_strip strip(32, 16);
    random_blocks(6);
    strip.planes[1].assign(strip.planes[1].size(), 9);
    fill_strip_mono(16);
    for (int i = 0; i < 16; ++i)
        for (int m = 0; m < 16; ++m) ASSERT_EQ(strip.at(0, i, 16 + m), grey_byte(sample(0, m, i)));
    for (int m = 0; m < 16; ++m) EXPECT_EQ(strip.at(0, 0, m), 0);  // other MCUs untouched
    EXPECT_EQ(strip.planes[1], std::vector<uint8_t>(strip.planes[1].size(), 9));  // plane 1 untouched
}

TEST(FillStripMono, SubsampledLumaIsReplicatedOverTheMcu) {
    struct { const char* name; int h0, v0, hmax, vmax; } cases[] = {
        {"Y 1x1 under 2x2 chroma", 1, 1, 2, 2},
        {"Y 2x1 under 4x2 chroma", 2, 1, 4, 2},
        {"Y 3x1 under 4x1 chroma", 3, 1, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 8 * c.hmax, rows = 8 * c.vmax;
        set_picture(w, rows, c.hmax, c.vmax, MODE_MONO);
        set_factors(c.h0, c.v0, c.hmax, c.vmax, 1, 1);
        test_strip strip(w, rows);
        random_blocks(7);
        fill_strip_mono_any(0);
        const int per_sample = (c.hmax + c.h0 - 1) / c.h0;
        for (int i = 0; i < rows; ++i)
            for (int m = 0; m < w; ++m)
                ASSERT_EQ(strip.at(0, i, m), grey_byte(sample(0, m / per_sample, i * c.v0 / c.vmax)))
                    << "row " << i << " column " << m;
    }
}

int16_t dc(int c, int bx, int by) {
    return decoder_state.blocks[c][4 * bx + by][0];
}

TEST(FillStripEighth, OnePixelPerBlockWithProportionalChroma) {
    // 4:2:0: 2x2 pixels per MCU, Y from each of the four luma blocks,
    // all four sharing the one Cb and Cr.
    set_picture(64, 16, 2, 2, MODE_EIGHTH);
    test_strip strip(64, 16);
    random_blocks(8);
    fill_strip_eighth_from_blocks(32);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const rgb_bytes e = convert_ycc(dc(0, j, i), dc(1, 0, 0), dc(2, 0, 0));
            EXPECT_EQ(strip.at(0, i, 4 + j), e.r);
            EXPECT_EQ(strip.at(1, i, 4 + j), e.g);
            EXPECT_EQ(strip.at(2, i, 4 + j), e.b);
        }
    // Nothing beyond the MCU's 2x2 pixels.
    for (int i = 0; i < 16; ++i)
        for (int col = 0; col < 64; ++col)
            if (!(i < 2 && (col == 4 || col == 5))) {
                ASSERT_EQ(strip.at(0, i, col), 0) << i << "," << col;
            }

    // 4:4:4: one pixel per MCU, row 0 at x / 8.
    set_picture(64, 8, 1, 1, MODE_EIGHTH);
    test_strip one(64, 8);
    random_blocks(9);
    fill_strip_eighth_from_blocks(40);
    const rgb_bytes e = convert_ycc(dc(0, 0, 0), dc(1, 0, 0), dc(2, 0, 0));
    EXPECT_EQ(one.at(0, 0, 5), e.r);
    EXPECT_EQ(one.at(1, 0, 5), e.g);
    EXPECT_EQ(one.at(2, 0, 5), e.b);

    // Zero DC everywhere: mid grey.
    set_picture(16, 16, 2, 2, MODE_EIGHTH);
    test_strip grey(16, 16);
    std::memset(decoder_state.blocks, 0, sizeof decoder_state.blocks);
    fill_strip_eighth_from_blocks(0);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) EXPECT_EQ(grey.at(p, i, j), 128);
}

TEST(FillStripEighth, GeneralLayoutMapsChromaBlocksProportionally) {
    // Y 4x2, Cb 2x2, Cr 1x1 (hmax 4, vmax 2): pixel (i, j) takes Y block
    // (j, i), Cb block (j / 2, i), Cr block (0, 0).
    set_picture(64, 16, 4, 2, MODE_EIGHTH);
    set_factors(4, 2, 2, 2, 1, 1);
    test_strip strip(64, 16);
    random_blocks(10);
    fill_strip_eighth_from_blocks(32);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
            const rgb_bytes e = convert_ycc(dc(0, j, i), dc(1, j / 2, i), dc(2, 0, 0));
            EXPECT_EQ(strip.at(0, i, 4 + j), e.r) << i << "," << j;
            EXPECT_EQ(strip.at(2, i, 4 + j), e.b) << i << "," << j;
        }
}

TEST(FillStripEighth, FactorsComeFromFrameEntriesNotTheScanOrder) {
    // The frame has Y 2x2 first; the scan lists the 1x1 Cb first. Slot 0
    // is still read with entry 0's 2x2 factors: pixel (i, j) takes block
    // (j, i) of slot 0, of which the scan decodes only (0, 0), the others
    // reading as 0; slot 1 (scan entry 1, the frame's 2x2 Y) is read with
    // entry 1's 1x1 factors, block (0, 0).
    set_picture(32, 16, 2, 2, MODE_EIGHTH);
    decoder_state.scan[0].comp_index = 1;
    decoder_state.scan[1].comp_index = 0;
    test_strip strip(32, 16);
    random_blocks(11);
    fill_strip_eighth_from_blocks(16);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const int16_t y = i == 0 && j == 0 ? dc(0, 0, 0) : 0;
            const rgb_bytes e = convert_ycc(y, dc(1, 0, 0), dc(2, 0, 0));
            EXPECT_EQ(strip.at(0, i, 2 + j), e.r) << i << "," << j;
            EXPECT_EQ(strip.at(1, i, 2 + j), e.g) << i << "," << j;
            EXPECT_EQ(strip.at(2, i, 2 + j), e.b) << i << "," << j;
        }
}

}  // namespace
