// The vector forms of the fast fills, the grey fill and block mode's
// writers against the plain code (VECTOR_NONE), which is their reference:
// the same strip bytes, and the same port writes in the same order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "board/board.h"
#include "board_harness.h"
#include "main/decoder_state.h"
#include "picture/picture.h"

namespace {

// Runs each fill or block writer once with VECTOR_NONE and once with every vector unit this
// processor offers, on the same samples, and requires equal results. decoder_state.blocks holds
// the input and decoder_state.vector_unit selects the code; the output is the strip's planes for
// the fills and record_platform.writes for the block writers. A trial sets the picture first, then
// the samples, then makes the reference run, and must leave the samples alone until the last unit
// has run. filled_with and written_with leave vector_unit at the unit they were given, so each run
// names its own.
struct unit_case {
    const char* name;
    int16_t unit;
};

// Empty on processors other than x86-64, and the tests then skip rather than pass without
// comparing anything.
std::vector<unit_case> vector_units_here() {
    std::vector<unit_case> units;
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline and needs no check; AVX2 does not, and running it on a
    // processor without it would end the test with an illegal instruction.
    units.push_back({"SSE2", VECTOR_SSE2});
    if (__builtin_cpu_supports("avx2")) units.push_back({"AVX2", VECTOR_AVX2});
#endif
    return units;
}

// Samples at the edges of the arithmetic: both ends of int16 (Y + 128
// wraps there), the ends of the picture range, and values around each
// clamp boundary for Y and for chroma terms.
const int16_t EXTREMES[] = {INT16_MIN, INT16_MIN + 1, -1000, -300, -256, -129, -128, -127, -1, 0, 1,
                            126, 127, 128, 129, 255, 256, 300, 1000, INT16_MAX - 128, INT16_MAX - 127, INT16_MAX};

// The tests turn trial % 4 into one of these values, so a fifth kind is not reached until that
// divisor changes too.
enum sample_kind { PICTURE_RANGE, FULL_RANGE, EXTREME, NEAR_CLAMP };

// Fills every block of every slot, whether or not the layout uses it, so a vector form that reads
// the wrong block meets different samples, not zeros.
void fill_blocks(std::mt19937& rng, sample_kind kind) {
    std::uniform_int_distribution<int> picture(-1100, 1100), full(INT16_MIN, INT16_MAX), near(-200, 200);
    // The distribution includes its upper end, hence size - 1 for the last valid index.
    std::uniform_int_distribution<size_t> pick(0, std::size(EXTREMES) - 1);
    for (auto& slot : decoder_state.blocks)
        for (auto& block : slot)
            for (int16_t& s : block) {
                switch (kind) {
                case PICTURE_RANGE: s = static_cast<int16_t>(picture(rng)); break;
                case FULL_RANGE: s = static_cast<int16_t>(full(rng)); break;
                case EXTREME: s = EXTREMES[pick(rng)]; break;
                case NEAR_CLAMP: s = static_cast<int16_t>(near(rng)); break;
                }
            }
}

// Three MCUs wide, filled at the middle one over a pattern, so that a
// store outside the MCU shows too.
std::vector<uint8_t> filled_with(int16_t unit, void (*fill)(int16_t), int mcu_width, int rows) {
    test_strip strip(3 * mcu_width, rows);
    // Bytes the fill does not touch keep this value. A vector store that runs past the middle MCU
    // changes one of them where the plain code does not, and the comparison fails.
    for (auto& plane : strip.planes) plane.assign(plane.size(), 0xA5);
    decoder_state.vector_unit = unit;
    // The argument is the column at which the MCU starts; one MCU width puts it in the middle of
    // the three.
    fill(static_cast<int16_t>(mcu_width));
    std::vector<uint8_t> all;
    // All three planes are joined into one vector, so a single comparison covers them, with the
    // untouched margins included.
    for (const auto& plane : strip.planes) all.insert(all.end(), plane.begin(), plane.end());
    return all;
}

TEST(VectorFill, FastLayoutsGiveThePlainBytesForEverySampleKind) {
    struct { const char* name; int h, v; void (*fill)(int16_t); } layouts[] = {
        {"4:4:4", 1, 1, fill_strip_h1v1},
        {"4:2:2", 2, 1, fill_strip_h2v1},
        {"4:4:0", 1, 2, fill_strip_h1v2},
        {"4:2:0", 2, 2, fill_strip_h2v2},
    };
    const auto units = vector_units_here();
    if (units.empty()) GTEST_SKIP() << "no vector unit on this processor";
    // The seed is fixed, so a failing trial comes back on the next run. The generator runs on
    // through all layouts, which gives each trial new samples.
    std::mt19937 rng(1102);
    for (const auto& l : layouts) {
        // 200 trials give each of the four sample kinds 50 turns per layout.
        for (int trial = 0; trial < 200; ++trial) {
            const auto kind = static_cast<sample_kind>(trial % 4);
            SCOPED_TRACE(testing::Message() << l.name << ", trial " << trial << ", kind " << kind);
            set_picture(48 * l.h, 8 * l.v, l.h, l.v, MODE_COLOUR);
            fill_blocks(rng, kind);
            const auto expected = filled_with(VECTOR_NONE, l.fill, 8 * l.h, 8 * l.v);
            for (const unit_case& u : units) ASSERT_EQ(filled_with(u.unit, l.fill, 8 * l.h, 8 * l.v), expected) << u.name;
        }
    }
}

// Every combination of three extreme samples as one pixel's Y, Cb and Cr,
// 64 combinations to a 4:4:4 MCU.
TEST(VectorFill, EveryCombinationOfExtremesConvertsAsThePlainCode) {
    const auto units = vector_units_here();
    if (units.empty()) GTEST_SKIP() << "no vector unit on this processor";
    const int n = static_cast<int>(std::size(EXTREMES));
    // 22 extremes give 22 * 22 * 22 = 10648 combinations, or 167 MCUs of 64 pixels.
    const int combinations = n * n * n;
    set_picture(24, 8, 1, 1, MODE_COLOUR);
    for (int first = 0; first < combinations; first += 64) {
        for (int k = 0; k < 64; ++k) {
            // The last MCU starts at 10624 and has only 24 combinations left; the modulo fills its
            // other 40 pixels with the first ones again.
            const int c = (first + k) % combinations;
            // c is read as a three-digit number in base n, lowest digit for Y. With n = 22, c =
            // 1000 gives digits 10, 1 and 2, which pick Y = 1, Cb = INT16_MIN + 1 and Cr = -1000.
            decoder_state.blocks[0][0][k] = EXTREMES[c % n];
            decoder_state.blocks[1][0][k] = EXTREMES[c / n % n];
            decoder_state.blocks[2][0][k] = EXTREMES[c / (n * n)];
        }
        const auto expected = filled_with(VECTOR_NONE, fill_strip_h1v1, 8, 8);
        for (const unit_case& u : units) ASSERT_EQ(filled_with(u.unit, fill_strip_h1v1, 8, 8), expected) << u.name << " from " << first;
    }
}

TEST(VectorFill, GreyFillGivesThePlainBytes) {
    struct { const char* name; int hmax, vmax; } layouts[] = {
        {"1x1", 1, 1}, {"2x1", 2, 1}, {"1x2", 1, 2}, {"2x2", 2, 2}, {"4x4", 4, 4}, {"3x1", 3, 1},
    };
    const auto units = vector_units_here();
    if (units.empty()) GTEST_SKIP() << "no vector unit on this processor";
    std::mt19937 rng(1103);
    for (const auto& l : layouts) {
        for (int trial = 0; trial < 40; ++trial) {
            const auto kind = static_cast<sample_kind>(trial % 4);
            SCOPED_TRACE(testing::Message() << l.name << ", trial " << trial << ", kind " << kind);
            // The picture is three MCUs wide, as is the strip in filled_with. The layouts go
            // beyond the four fast ones, up to 4x4 and 3x1, because the grey fill serves them all
            // through one function.
            set_picture(24 * l.hmax, 8 * l.vmax, l.hmax, l.vmax, MODE_MONO);
            fill_blocks(rng, kind);
            const auto expected = filled_with(VECTOR_NONE, fill_strip_mono, 8 * l.hmax, 8 * l.vmax);
            for (const unit_case& u : units)
                ASSERT_EQ(filled_with(u.unit, fill_strip_mono, 8 * l.hmax, 8 * l.vmax), expected) << u.name;
        }
    }
}

// Emptying the record first also removes what board_start or the previous unit wrote. The result
// is a copy, so the reference outlives the next call's clear.
std::vector<port_write> written_with(int16_t unit, void (*writer)(int16_t, int16_t), int mcu_col, int mcu_row) {
    record_platform.writes.clear();
    decoder_state.vector_unit = unit;
    writer(static_cast<int16_t>(mcu_col), static_cast<int16_t>(mcu_row));
    return record_platform.writes;
}

// Whole MCUs, the edge limits (odd ones included, with the column past the
// picture's edge), cut bottom rows, row 400 and a window into a wide picture.
TEST(VectorBlockMode, WritersMakeThePlainPortWritesInOrder) {
    struct {
        const char* name;
        int width, height, hmax, vmax;
        void (*writer)(int16_t, int16_t);
        // Pixel positions of the MCU's top left corner, not MCU counts. In the 91-wide case column
        // 80 leaves 11 columns: 8 from the first block and 3 from the second.
        int mcu_col, mcu_row;
        int16_t x_offset;
    } cases[] = {
        {"4:4:4 whole", 64, 64, 1, 1, put_mcu_h1v1, 8, 8, 0},
        {"4:4:4, 99 wide, last MCU", 99, 20, 1, 1, put_mcu_h1v1, 96, 16, 0},
        {"4:2:2 whole", 64, 64, 2, 1, put_mcu_h2v1, 16, 8, 0},
        {"4:2:2, 99 wide: odd limit", 99, 8, 2, 1, put_mcu_h2v1, 96, 0, 0},
        {"4:2:2, 91 wide: second block limit 3", 91, 8, 2, 1, put_mcu_h2v1, 80, 0, 0},
        {"4:4:0, 13x20: 5 columns, 4 rows", 13, 20, 1, 2, put_mcu_h1v2, 8, 16, 0},
        {"4:2:0 whole", 64, 64, 2, 2, put_mcu_h2v2, 16, 16, 0},
        {"4:2:0, 100x50: last MCU and row", 100, 50, 2, 2, put_mcu_h2v2, 96, 48, 0},
        {"4:2:0 at row 392: stops at 399", 640, 480, 2, 2, put_mcu_h2v2, 32, 392, 0},
        {"4:2:0, 1000 wide, window at 320", 1000, 64, 2, 2, put_mcu_h2v2, 480, 0, 320},
    };
    const auto units = vector_units_here();
    if (units.empty()) GTEST_SKIP() << "no vector unit on this processor";
    std::mt19937 rng(1104);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 8; ++trial) {
            const auto kind = static_cast<sample_kind>(trial % 4);
            SCOPED_TRACE(testing::Message() << c.name << ", trial " << trial << ", kind " << kind);
            set_picture(c.width, c.height, c.hmax, c.vmax, MODE_BLOCK, c.x_offset, 0);
            board_start();
            fill_blocks(rng, kind);
            const auto expected = written_with(VECTOR_NONE, c.writer, c.mcu_col, c.mcu_row);
            // Two empty records would compare equal and prove nothing, so the reference must
            // contain writes.
            ASSERT_FALSE(expected.empty());
            for (const unit_case& u : units) ASSERT_EQ(written_with(u.unit, c.writer, c.mcu_col, c.mcu_row), expected) << u.name;
        }
    }
}

}  // namespace
