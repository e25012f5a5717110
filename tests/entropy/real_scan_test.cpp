// Real files made by cjpeg, decoded MCU by MCU with the viewer's own
// decoders and compared, block by block, with the plain reference decoder
// (reference_decoder.h) and with a floating-point inverse DCT of its
// coefficients.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "fixtures.h"
#include "idct/idct.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "parse/parse.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "parse/input.h"
#include "reference_decoder.h"

namespace {

// The inverse DCT of A.3.3 in double precision: no rounding, no clamp.
std::array<double, 64> float_idct(const block& coeffs) {
    const double pi = std::acos(-1.0);
    std::array<double, 64> out{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    // The sqrt(1/2) factors belong to the first row and column of frequencies. For
                    // a block with only a DC coefficient of 80, each sample is 80 * 0.5 / 4 = 10,
                    // an eighth of the DC. No level shift of 128 is added, so the result compares
                    // directly with the viewer's blocks.
                    double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
                    sum += cu * cv * coeffs[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            out[8 * y + x] = sum / 4;
        }
    }
    return out;
}

// The reader may have fetched bytes beyond the last bit used, so it has to give them back before
// the input position means anything. next_marker() moves the input, so it comes after the position
// check.
void expect_scan_ends_at_eoi(const bytes& file, const reference_scan& ref) {
    ASSERT_EQ(ref.end_of_data + 2, file.size());  // cjpeg puts EOI right behind the data
    reader_give_back();
    EXPECT_EQ(static_cast<size_t>(input_tell()), ref.end_of_data);
    EXPECT_EQ(next_marker(), 0xD9);
}

struct real_case {
    const char* name;
    std::vector<std::string> cjpeg;
};

class RealScan : public ::testing::TestWithParam<real_case> {
protected:
    // Runs even when an ASSERT leaves the test early, so the picture that prepare_viewer() opened
    // does not stay open for the next case.
    void TearDown() override { close_input(); }
};

// The integer transform against the exact one: each pass rounds to int16
// once (0.5) on top of the Q15 constants' rounding (at most 0.5/32768 of
// each input), and the column pass carries the row errors with a gain of at
// most 1/2 (1/sqrt 2 + sum |cos k pi/16|) = 2.64; for coefficients of 8-bit
// pictures that keeps every sample within 0.5 + 2.64 * 0.52 + 0.05 < 2 of
// the exact value.
constexpr double IDCT_BOUND = 2.0;

TEST_P(RealScan, FullDecoderMatchesTheReferenceBlockByBlockAndEndsAtEoi) {
    const real_case& c = GetParam();
    const std::string dir = make_temp_dir("real_scan");
    const std::string path = make_jpeg(dir, "picture", make_test_image(83, 61, 5), c.cjpeg);
    ASSERT_FALSE(path.empty());
    const bytes file = read_file(path);
    const reference_scan ref = decode_with_reference(file);
    // Without this check, a file made without a restart interval would let the restart cases pass
    // while testing no restart at all.
    if (std::find(c.cjpeg.begin(), c.cjpeg.end(), "-restart") != c.cjpeg.end()) {
        ASSERT_GT(ref.interval, 0);
    }
    prepare_viewer(path, ref);

    double max_difference = 0;
    for (size_t m = 0; m < ref.mcus.size(); ++m) {
        decode_mcu_full();
        for (const ref_block& rb : ref.mcus[m]) {
            // idct_block() works in place, so it gets a copy; float_idct() below still needs the
            // coefficients. As both sides use the same integer transform, an unequal sample points
            // to the decoding and not to rounding.
            block exact = rb.coeffs;
            idct_block(exact.data());
            // The slot is the component's place in the scan and the number is 4h + v, so in a 2x2
            // component the block to the right of block 0 is 4 and the one below it is 1.
            const int16_t* got = decoder_state.blocks[rb.slot][rb.number];
            const std::array<double, 64> real = float_idct(rb.coeffs);
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(got[i], exact[i]) << "MCU " << m << " slot " << rb.slot << " block " << rb.number;
                max_difference = std::max(max_difference, std::fabs(got[i] - real[i]));
            }
        }
    }
    EXPECT_LE(max_difference, IDCT_BOUND);
    RecordProperty("max_idct_difference", std::to_string(max_difference));
    std::cout << c.name << ": largest difference from the exact inverse DCT " << max_difference << "\n";
    expect_scan_ends_at_eoi(file, ref);
}

TEST_P(RealScan, LuminanceAndDcDecodersKeepInStepWithTheReference) {
    const real_case& c = GetParam();
    const std::string dir = make_temp_dir("real_scan_modes");
    const std::string path = make_jpeg(dir, "picture", make_test_image(83, 61, 9), c.cjpeg);
    ASSERT_FALSE(path.empty());
    const bytes file = read_file(path);
    const reference_scan ref = decode_with_reference(file);

    prepare_viewer(path, ref);
    for (size_t m = 0; m < ref.mcus.size(); ++m) {
        decode_mcu_luma();
        for (const ref_block& rb : ref.mcus[m]) {
            // Blocks outside slot 0 are expected to be all zero in this mode. Their codes must
            // still be read past, or the next MCU would start at the wrong bit and the end
            // position would be off.
            block want{};
            if (rb.slot == 0) {
                want = rb.coeffs;
                idct_block(want.data());
            }
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(decoder_state.blocks[rb.slot][rb.number][i], want[i]) << "MCU " << m;
            }
        }
    }
    expect_scan_ends_at_eoi(file, ref);

    // The scan has been used up, so the second decoder needs the file opened again and the state
    // rebuilt.
    prepare_viewer(path, ref);
    for (size_t m = 0; m < ref.mcus.size(); ++m) {
        decode_mcu_dc_to_blocks();
        for (const ref_block& rb : ref.mcus[m]) {
            // Only sample 0 is compared. The division truncates toward zero, so a dequantized DC
            // of -20 must give -2, not -3.
            ASSERT_EQ(decoder_state.blocks[rb.slot][rb.number][0], rb.coeffs[0] / 8) << "MCU " << m;
        }
    }
    expect_scan_ends_at_eoi(file, ref);
}

TEST_P(RealScan, WholeRunsInEveryModeFindEoiAfterTheScan) {
    const real_case& c = GetParam();
    const std::string dir = make_temp_dir("real_scan_runs");
    const std::string path = make_jpeg(dir, "picture", make_test_image(83, 61, 2), c.cjpeg);
    ASSERT_FALSE(path.empty());
    for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m8"}) {
        SCOPED_TRACE(mode);
        record_platform_reset();
        record_platform.record_writes = false;
        record_platform.keys = {27};
        EXPECT_EQ(record_platform_run({"-i2", mode, viewer_path(path)}), 0) << record_platform.text;
        // The text appears only if the marker walk resumed at the right byte behind the scan.
        EXPECT_NE(record_platform.text.find("EOI :\n"), std::string::npos) << record_platform.text;
    }
}

// At 83 x 61 neither side is a multiple of 8, so the right and bottom MCUs are partly filled. With
// 2x2 sampling there are 6 x 4 = 24 MCUs. A plain -restart number counts MCU rows, giving an
// interval of 6 there, while the suffix B counts MCUs.
const real_case REAL_CASES[] = {
    {"h1v1", {"-sample", "1x1"}},
    {"h2v1", {"-sample", "2x1"}},
    {"h1v2", {"-sample", "1x2"}},
    {"h2v2", {"-sample", "2x2"}},
    {"h4v1", {"-sample", "4x1,1x1,1x1"}},
    {"h1v4", {"-sample", "1x4,1x1,1x1"}},
    {"h2v2_chroma_h2v1", {"-sample", "2x2,2x1,1x1"}},
    {"h2v1_chroma_h1v2", {"-sample", "2x1,1x2,1x1"}},
    {"h2v2_restart_every_row", {"-sample", "2x2", "-restart", "1"}},
    {"h2v1_restart_3_mcus", {"-sample", "2x1", "-restart", "3B"}},
    {"h1v1_restart_1_mcu", {"-sample", "1x1", "-restart", "1B"}},
    {"h2v2_quality_100", {"-sample", "2x2", "-quality", "100"}},
    {"h2v2_optimized_tables", {"-sample", "2x2", "-optimize"}},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, RealScan, ::testing::ValuesIn(REAL_CASES),
                         [](const ::testing::TestParamInfo<real_case>& info) { return std::string(info.param.name); });

}  // namespace
