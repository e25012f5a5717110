// The fixed-point 8 x 8 inverse DCT: worked values, and every pass against a
// reference built from the transform's definition rather than its butterflies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "idct/idct.h"
#include "main/decoder_state.h"

namespace {

using block = std::array<int16_t, 64>;

// M[n][k] = 32768 lambda(k) cos((2n+1) k pi / 16), rounded: the Q15 matrix of
// one pass, derived from the definition with all 64 terms and no shortcut.
struct q15_matrix {
    int32_t m[8][8];
    q15_matrix() {
        const double pi = std::acos(-1.0);
        for (int n = 0; n < 8; ++n) {
            for (int k = 0; k < 8; ++k) {
                double lambda = k == 0 ? std::sqrt(0.5) : 1.0;
                m[n][k] = static_cast<int32_t>(std::lround(32768.0 * lambda * std::cos((2 * n + 1) * k * pi / 16)));
            }
        }
    }
};
const q15_matrix Q15;

// The sum is formed exactly in 64 bits, then reduced to 32-bit two's
// complement, rounded and shifted: the same as wrapping at every step.
int16_t reference_output(const int16_t* x, int stride, int n, bool* wrapped = nullptr) {
    int64_t sum = 0;
    for (int k = 0; k < 8; ++k) sum += int64_t{Q15.m[n][k]} * x[k * stride];
    sum += 32768;
    if (wrapped != nullptr && (sum < INT32_MIN || sum > INT32_MAX)) *wrapped = true;
    int32_t wrapped_sum = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
    return static_cast<int16_t>(wrapped_sum >> 16);
}

void reference_1d(int16_t* x, int stride, bool* wrapped = nullptr) {
    int16_t in[8];
    for (int k = 0; k < 8; ++k) in[k] = x[k * stride];
    for (int n = 0; n < 8; ++n) x[n * stride] = reference_output(in, 1, n, wrapped);
}

block reference_block(block b) {
    for (int r = 0; r < 8; ++r) reference_1d(b.data() + 8 * r, 1);
    for (int c = 0; c < 8; ++c) reference_1d(b.data() + c, 8);
    return b;
}

block with(std::initializer_list<std::pair<int, int16_t>> entries) {
    block b{};
    for (auto [index, value] : entries) b[index] = value;
    return b;
}

// The transform's own table (idct.h), which the plain and the vector forms
// both take, against the definition: each of its constants is 32768
// cos(k pi/16) rounded, and every entry of the reference matrix is one of
// them up to its sign, [4] standing for lambda(0).
TEST(Idct, ProductionConstantsAreTheRoundedCosines) {
    const double pi = std::acos(-1.0);
    for (int k = 1; k < 8; ++k) {
        EXPECT_EQ(IDCT_Q15[k], std::lround(32768.0 * std::cos(k * pi / 16))) << "k = " << k;
    }
    for (int n = 0; n < 8; ++n) {
        for (int k = 0; k < 8; ++k) {
            const int32_t size = std::abs(Q15.m[n][k]);
            // (2n+1)k pi/16 reduced to an angle m pi/16 with m in 0 .. 8.
            int m = (2 * n + 1) * k % 32;
            if (m > 16) m = 32 - m;
            if (m > 8) m = 16 - m;
            const int32_t expected = k == 0 ? IDCT_Q15[4] : m == 0 ? 32768 : m == 8 ? 0 : IDCT_Q15[m];
            EXPECT_EQ(size, expected) << "n = " << n << ", k = " << k;
        }
    }
}

TEST(Idct, WorkedBlocksGiveTheirFlatOrRepeatedValues) {
    struct worked_case {
        const char* name;
        block input;
        std::array<int16_t, 8> every_row;
    };
    const worked_case cases[] = {
        {"all zero", block{}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"DC 8 is 1", with({{0, 8}}), {1, 1, 1, 1, 1, 1, 1, 1}},
        {"DC 4 rounds to 0", with({{0, 4}}), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"DC 1024 is 128, unclamped", with({{0, 1024}}), {128, 128, 128, 128, 128, 128, 128, 128}},
        {"DC -1024 is -128", with({{0, -1024}}), {-128, -128, -128, -128, -128, -128, -128, -128}},
        {"(0,1) = 100", with({{1, 100}}), {17, 15, 10, 4, -4, -10, -15, -17}},
    };
    for (const worked_case& c : cases) {
        SCOPED_TRACE(c.name);
        block b = c.input;
        idct_block(b.data());
        for (int r = 0; r < 8; ++r) {
            for (int s = 0; s < 8; ++s) EXPECT_EQ(b[8 * r + s], c.every_row[s]) << "row " << r << " col " << s;
        }
    }
}

TEST(Idct, RowPassRoundsEachDcBeforeTheColumnPass) {
    // DC 8: 23170 * 8 + 32768 >> 16 = 3 in the row pass; DC 4 gives 1 there,
    // and 1 * 23170 rounds down to 0 in the column pass.
    for (auto [dc, row_value] : {std::pair<int16_t, int16_t>{8, 3}, {4, 1}}) {
        block b = with({{0, dc}});
        idct_row(b.data());
        for (int s = 0; s < 8; ++s) EXPECT_EQ(b[s], row_value) << "DC " << dc;
        for (int i = 8; i < 64; ++i) EXPECT_EQ(b[i], 0);
    }
}

// Inputs of four kinds, with x5 and x7 forced to zero in turn so that every
// form of the odd part is met, and the full int16 range so that the 32-bit
// sums wrap.
std::array<int16_t, 8> random_line(std::mt19937& rng, int kind) {
    std::uniform_int_distribution<int> small(-64, 64);
    std::uniform_int_distribution<int> picture(-1024, 1023);
    std::uniform_int_distribution<int> full(INT16_MIN, INT16_MAX);
    std::uniform_int_distribution<int> pick(0, 3);
    std::array<int16_t, 8> x{};
    for (int16_t& v : x) {
        int r = kind == 0 ? small(rng) : kind == 1 ? picture(rng) : full(rng);
        v = static_cast<int16_t>(r);
    }
    if (kind == 3) {  // the extremes only
        for (int16_t& v : x) v = pick(rng) < 2 ? INT16_MIN : INT16_MAX;
    }
    int zeros = pick(rng);  // 0: none, 1: x5, 2: x7, 3: both
    if (zeros & 1) x[5] = 0;
    if (zeros & 2) x[7] = 0;
    return x;
}

TEST(Idct, RowAndColumnPassesMatchTheFullFormulaInEveryShortcutForm) {
    std::mt19937 rng(20240501);
    bool any_wrapped = false;
    int forms_seen[4] = {};
    for (int trial = 0; trial < 20000; ++trial) {
        const int kind = trial % 4;
        std::array<int16_t, 8> x = random_line(rng, kind);
        forms_seen[(x[5] == 0) + 2 * (x[7] == 0)]++;

        // Row pass: the 8 values in place.
        std::array<int16_t, 8> row = x;
        std::array<int16_t, 8> expected = x;
        reference_1d(expected.data(), 1, &any_wrapped);
        idct_row(row.data());
        ASSERT_EQ(row, expected) << "trial " << trial;

        // Column pass: the same values at a stride of 8; nothing else moves.
        block b{};
        for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(1000 + i);
        const int column = trial % 8;
        for (int k = 0; k < 8; ++k) b[8 * k + column] = x[k];
        block want = b;
        for (int k = 0; k < 8; ++k) want[8 * k + column] = expected[k];
        idct_column(b.data() + column);
        ASSERT_EQ(b, want) << "trial " << trial;
    }
    EXPECT_TRUE(any_wrapped) << "no input reached the 32-bit wrap-around";
    for (int form = 0; form < 4; ++form) EXPECT_GT(forms_seen[form], 0) << "odd-part form " << form;
}

TEST(Idct, BlockIsEightRowPassesThenEightColumnPasses) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 4000; ++trial) {
        block b{};
        for (int r = 0; r < 8; ++r) {
            std::array<int16_t, 8> line = random_line(rng, trial % 4);
            for (int s = 0; s < 8; ++s) b[8 * r + s] = line[s];
        }
        // Sparse blocks, like real data, leave most odd inputs zero.
        if (trial % 2 == 0) {
            for (int i = 0; i < 64; ++i) {
                if (i / 8 + i % 8 > 3) b[i] = 0;
            }
        }
        const block expected = reference_block(b);
        idct_block(b.data());
        ASSERT_EQ(b, expected) << "trial " << trial;
    }
}

// The vector forms against the plain code, which decoder_state's
// VECTOR_NONE selects. AVX2 is tested where the processor has it.
struct vector_unit_case {
    const char* name;
    int16_t unit;
};

std::vector<vector_unit_case> vector_units_here() {
    std::vector<vector_unit_case> units;
#if defined(__x86_64__)
    units.push_back({"SSE2", VECTOR_SSE2});
    if (__builtin_cpu_supports("avx2")) units.push_back({"AVX2", VECTOR_AVX2});
#endif
    return units;
}

block transformed_with(int16_t unit, block b) {
    decoder_state.vector_unit = unit;
    idct_block(b.data());
    decoder_state.vector_unit = VECTOR_NONE;
    return b;
}

TEST(IdctVector, RandomBlocksGiveThePlainCodesResult) {
    const auto units = vector_units_here();
    if (units.empty()) GTEST_SKIP() << "no vector unit on this processor";
    std::mt19937 rng(1101);
    std::uniform_int_distribution<int> place(0, 63);
    for (int trial = 0; trial < 6000; ++trial) {
        block b{};
        if (trial % 3 == 2) {
            // Sparse, as decoded blocks are: a few coefficients anywhere.
            std::array<int16_t, 8> values = random_line(rng, trial % 4);
            for (int16_t v : values) b[place(rng)] = v;
        } else {
            for (int r = 0; r < 8; ++r) {
                std::array<int16_t, 8> line = random_line(rng, trial % 4);
                for (int s = 0; s < 8; ++s) b[8 * r + s] = line[s];
            }
        }
        const block expected = transformed_with(VECTOR_NONE, b);
        for (const vector_unit_case& u : units) ASSERT_EQ(transformed_with(u.unit, b), expected) << u.name << " trial " << trial;
    }
}

// The largest sums either pass can form: every input at an extreme, with
// the sign of the cosine it meets for row output n and, row by row, of the
// one the column pass meets for output m, both signs of each, so that both
// passes wrap at 32 bits. Then the blocks of the extremes and zero alone.
TEST(IdctVector, ExtremeBlocksWrapAsThePlainCodeDoes) {
    const auto units = vector_units_here();
    if (units.empty()) GTEST_SKIP() << "no vector unit on this processor";
    std::vector<block> blocks;
    for (int n = 0; n < 8; ++n) {
        for (int m = 0; m < 8; ++m) {
            for (int flip = 0; flip < 2; ++flip) {
                block b{};
                for (int r = 0; r < 8; ++r) {
                    for (int k = 0; k < 8; ++k) {
                        const bool positive = (Q15.m[n][k] >= 0) == (Q15.m[m][r] >= 0);
                        b[8 * r + k] = positive != (flip == 1) ? INT16_MAX : INT16_MIN;
                    }
                }
                blocks.push_back(b);
            }
        }
    }
    for (int16_t v : {int16_t{INT16_MIN}, int16_t{INT16_MAX}, int16_t{-1}}) {
        block all;
        all.fill(v);
        blocks.push_back(all);
        block dc_only{};
        dc_only[0] = v;
        blocks.push_back(dc_only);
    }
    bool wrapped = false;
    for (const block& b : blocks) {
        block rows = b;
        for (int r = 0; r < 8; ++r) reference_1d(rows.data() + 8 * r, 1, &wrapped);
        for (int c = 0; c < 8; ++c) reference_1d(rows.data() + c, 8, &wrapped);
    }
    EXPECT_TRUE(wrapped) << "the extreme blocks no longer reach the 32-bit wrap-around";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const block expected = transformed_with(VECTOR_NONE, blocks[i]);
        EXPECT_EQ(expected, reference_block(blocks[i])) << "plain code, block " << i;
        for (const vector_unit_case& u : units) EXPECT_EQ(transformed_with(u.unit, blocks[i]), expected) << u.name << " block " << i;
    }
}

}  // namespace
