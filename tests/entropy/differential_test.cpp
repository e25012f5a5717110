// The decoding paths the viewer runs, MCU by MCU, against the plain
// reference decoder: every block, every predictor, and, on damaged data,
// the same message, exit code and input position at the stop. The files
// are cjpeg's, whole and damaged in the scan data, one of them larger than
// the input buffer, and one hand-made scan whose skip entries all take the
// most bits an entry can.
#include <gtest/gtest.h>

#include <random>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "fixtures.h"
#include "idct/idct.h"
#include "main/decoder_state.h"
#include "parse/input.h"
#include "reference_decoder.h"

namespace {

// The decoders in the mixes the viewer runs them in: a shown MCU decoded
// by its mode's decoder, one outside the screen skipped.
enum mix { FULL, FULL_AND_SKIP, LUMA_AND_SKIP, DC_AND_SKIP, SKIP_ONLY };
const char* const MIX_NAMES[] = {"full", "full+skip", "luma+skip", "dc+skip", "skip"};
enum decoder_kind { D_FULL, D_LUMA, D_DC, D_SKIP };

// Two MCUs decoded, then three skipped: every way in and out of a skip.
decoder_kind decoder_for(mix m, size_t mcu) {
    const bool skipped = m == SKIP_ONLY || (m != FULL && mcu % 5 >= 2);
    if (skipped) return D_SKIP;
    return m == LUMA_AND_SKIP ? D_LUMA : m == DC_AND_SKIP ? D_DC : D_FULL;
}

void run_decoder(decoder_kind d) {
    switch (d) {
    case D_FULL: decode_mcu_full(); break;
    case D_LUMA: decode_mcu_luma(); break;
    case D_DC: decode_mcu_dc_to_blocks(); break;
    case D_SKIP: skip_mcus(1); break;
    }
}

void expect_mcu_as_reference(decoder_kind d, bool luma_predictor_only, const reference_scan& ref, size_t m) {
    const decoder_state_record& ds = decoder_state;
    for (const ref_block& rb : ref.mcus[m]) {
        const int16_t* got = ds.blocks[rb.slot][rb.number];
        block want = rb.coeffs;
        if (d == D_FULL || (d == D_LUMA && rb.slot == 0)) {
            idct_block(want.data());
            for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], want[i]) << "slot " << rb.slot << " block " << rb.number;
        } else if (d == D_LUMA) {
            for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], 0) << "slot " << rb.slot;
        } else if (d == D_DC) {
            ASSERT_EQ(got[0], rb.coeffs[0] / 8) << "slot " << rb.slot << " block " << rb.number;
        }
    }
    for (size_t c = 0; c < ref.comps.size(); ++c) {
        if (luma_predictor_only && static_cast<int>(c) != ref.scan[0].comp) continue;
        ASSERT_EQ(ds.comp[c].dc_pred, ref.predictors[m][c]) << "component " << c;
    }
}

// Decodes the file's scan with the viewer in the given mix.
void expect_as_reference(const std::string& path, mix m) {
    SCOPED_TRACE(MIX_NAMES[m]);
    const bytes file = read_file(path);
    const reference_scan ref = decode_with_reference(file);
    prepare_viewer(path, ref);
    stop_outcome out{false, 0, ""};
    size_t mcu = 0;
    size_t step = 1;  // MCUs in the last call
    for (; mcu < ref.total_mcus; mcu += step) {
        const decoder_kind d = decoder_for(m, mcu);
        // Hidden MCUs go in runs, as the viewer skips them.
        step = 1;
        while (d == D_SKIP && mcu + step < ref.total_mcus && decoder_for(m, mcu + step) == D_SKIP) ++step;
        const int32_t count = static_cast<int32_t>(step);
        out = run_until_stop([d, count] {
            if (d == D_SKIP) skip_mcus(count);
            else run_decoder(d);
        });
        if (out.stopped) break;
        const size_t last = mcu + step - 1;
        ASSERT_LT(last, ref.mcus.size()) << "the viewer read on where the reference stopped: " << ref.message;
        SCOPED_TRACE("MCU " + std::to_string(last));
        // The luminance-only decoder leaves the other predictors alone, and
        // the skips run on from them: only the luminance one is compared.
        expect_mcu_as_reference(d, m == LUMA_AND_SKIP, ref, last);
    }
    if (ref.stopped) {
        ASSERT_TRUE(out.stopped) << "the reference stopped with " << ref.message;
        EXPECT_GE(ref.mcus.size(), mcu);
        EXPECT_LT(ref.mcus.size(), mcu + step);
        EXPECT_EQ(out.code, 3);
        EXPECT_EQ(out.text, ref.message);
    } else {
        ASSERT_FALSE(out.stopped) << out.text;
        reader_give_back();
    }
    EXPECT_EQ(static_cast<size_t>(input_tell()), ref.end_of_data);
}

// Where the entropy-coded data lies: from behind the scan header to the
// last EOI.
size_t scan_start(const bytes& d) {
    for (size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] == 0xFF && d[i + 1] == 0xDA) return i + 2 + static_cast<size_t>(d[i + 2] << 8 | d[i + 3]);
    }
    return d.size();
}

struct damage {
    const char* name;
    bool must_stop;  // the data runs out or meets a marker for certain
    bytes (*apply)(const bytes& d, size_t start, size_t end);
};

bytes insert_at(const bytes& d, size_t at, const bytes& what) {
    bytes out(d.begin(), d.begin() + static_cast<long>(at));
    out.insert(out.end(), what.begin(), what.end());
    out.insert(out.end(), d.begin() + static_cast<long>(at), d.end());
    return out;
}

size_t at_fraction(size_t start, size_t end, int percent) {
    return start + (end - start) * static_cast<size_t>(percent) / 100;
}

// The n-th restart marker in the data, or the data's end.
size_t nth_restart(const bytes& d, size_t start, size_t end, int n) {
    for (size_t i = start; i + 1 < end; ++i) {
        if (d[i] == 0xFF && d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7 && --n == 0) return i;
    }
    return end;
}

const damage DAMAGES[] = {
    {"whole", false, [](const bytes& d, size_t, size_t) { return d; }},
    {"cut at 30%", true, [](const bytes& d, size_t s, size_t e) { return bytes(d.begin(), d.begin() + static_cast<long>(at_fraction(s, e, 30))); }},
    {"cut before the last data byte", true, [](const bytes& d, size_t, size_t e) { return bytes(d.begin(), d.begin() + static_cast<long>(e - 1)); }},
    {"no EOI", false, [](const bytes& d, size_t, size_t e) { return bytes(d.begin(), d.begin() + static_cast<long>(e)); }},
    // Data bytes the scan does not need, FF 00 among them: the closing
    // search starts right behind the last byte that was.
    {"bytes between the data and EOI", false, [](const bytes& d, size_t, size_t e) {
         return insert_at(d, e, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0x56, 0x78, 0x9A, 0xFF, 0x00});
     }},
    {"cut inside an FF 00", true, [](const bytes& d, size_t s, size_t e) {
         for (size_t i = at_fraction(s, e, 50); i + 1 < e; ++i) {
             if (d[i] == 0xFF && d[i + 1] == 0x00) return bytes(d.begin(), d.begin() + static_cast<long>(i + 1));
         }
         return bytes(d.begin(), d.begin() + static_cast<long>(e - 1));
     }},
    {"FF 00 without its 00", false, [](const bytes& d, size_t s, size_t e) {
         bytes out = d;
         for (size_t i = at_fraction(s, e, 40); i + 1 < e; ++i) {
             if (d[i] == 0xFF && d[i + 1] == 0x00) {
                 out.erase(out.begin() + static_cast<long>(i + 1));
                 break;
             }
         }
         return out;
     }},
    {"EOI inside the data", true, [](const bytes& d, size_t s, size_t e) { return insert_at(d, at_fraction(s, e, 40), {0xFF, 0xD9}); }},
    {"RST0 inside an interval", false, [](const bytes& d, size_t s, size_t e) { return insert_at(d, at_fraction(s, e, 60), {0xFF, 0xD0}); }},
    {"byte set to FF", false, [](const bytes& d, size_t s, size_t e) {
         bytes out = d;
         out[at_fraction(s, e, 50)] = 0xFF;
         return out;
     }},
    {"five bytes changed", false, [](const bytes& d, size_t s, size_t e) {
         bytes out = d;
         std::mt19937 rng(static_cast<unsigned>(e - s));
         std::uniform_int_distribution<size_t> where(s, e - 1);
         for (int i = 0; i < 5; ++i) out[where(rng)] ^= 0x5A;
         return out;
     }},
    {"a restart marker replaced by SOF8", false, [](const bytes& d, size_t s, size_t e) {
         bytes out = d;
         const size_t at = nth_restart(d, s, e, 2);
         if (at < e) out[at + 1] = 0xC8;
         return out;
     }},
    {"a restart marker removed", false, [](const bytes& d, size_t s, size_t e) {
         bytes out = d;
         const size_t at = nth_restart(d, s, e, 2);
         if (at < e) out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 2));
         return out;
     }},
    {"fill and leftover bytes before a restart marker", false, [](const bytes& d, size_t s, size_t e) {
         const size_t at = nth_restart(d, s, e, 1);
         return at < e ? insert_at(d, at, {0x12, 0x34, 0xFF, 0xFF}) : d;
     }},
    {"cut inside a restart marker", false, [](const bytes& d, size_t s, size_t e) {
         const size_t at = nth_restart(d, s, e, 3);
         return bytes(d.begin(), d.begin() + static_cast<long>(at < e ? at + 1 : at_fraction(s, e, 80)));
     }},
};

void expect_every_damage_as_reference(const std::string& dir, const std::string& source) {
    const bytes file = read_file(source);
    const size_t start = scan_start(file);
    const size_t end = file.size() - 2;  // cjpeg ends the file with EOI
    ASSERT_LT(start, end);
    int n = 0;
    for (const damage& dmg : DAMAGES) {
        SCOPED_TRACE(dmg.name);
        const std::string path = dir + "/damaged_" + std::to_string(n++) + ".jpg";
        const bytes damaged = dmg.apply(file, start, end);
        ASSERT_TRUE(write_file(path, damaged));
        if (dmg.must_stop) {
            ASSERT_TRUE(decode_with_reference(damaged).stopped);
        }
        for (mix m : {FULL, FULL_AND_SKIP, LUMA_AND_SKIP, DC_AND_SKIP, SKIP_ONLY}) {
            expect_as_reference(path, m);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

struct source_case {
    const char* name;
    int width, height;
    std::vector<std::string> cjpeg;
};

class FastPathAgainstReference : public ::testing::TestWithParam<source_case> {
protected:
    void TearDown() override { close_input(); }
};

TEST_P(FastPathAgainstReference, WholeAndDamagedFilesDecodeAndStopAsTheReferenceDoes) {
    const source_case& c = GetParam();
    const std::string dir = make_temp_dir(std::string("differential_") + c.name);
    const std::string path = make_jpeg(dir, "picture", make_test_image(c.width, c.height, 4), c.cjpeg);
    ASSERT_FALSE(path.empty());
    if (c.width > 200) {
        ASSERT_GT(read_file(path).size(), static_cast<size_t>(INPUT_BUFFER_SIZE));
    }
    expect_every_damage_as_reference(dir, path);
}

const source_case SOURCES[] = {
    {"h2v2_restart_5_mcus", 83, 61, {"-sample", "2x2", "-restart", "5B"}},
    {"h1v1_quality_98", 83, 61, {"-sample", "1x1", "-quality", "98"}},
    {"h2v1_chroma_h1v2_restart_row", 83, 61, {"-sample", "2x1,1x2,1x1", "-restart", "1"}},
    {"h1v2_optimized", 83, 61, {"-sample", "1x2", "-optimize"}},
    // Intervals of one MCU: much of the data lies within a code's length of
    // a marker, where the window holds fewer bits than a code may take.
    {"h1v1_restart_every_mcu", 83, 61, {"-sample", "1x1", "-restart", "1B"}},
    {"h2v2_restart_every_mcu_quality_95", 83, 61, {"-sample", "2x2", "-quality", "95", "-restart", "1B"}},
    // About 150 KB of scan data: the window meets two refills of the input buffer.
    {"h1v1_larger_than_the_buffer_restart_7", 400, 300, {"-sample", "1x1", "-quality", "97", "-restart", "7B"}},
};

INSTANTIATE_TEST_SUITE_P(Files, FastPathAgainstReference, ::testing::ValuesIn(SOURCES),
                         [](const ::testing::TestParamInfo<source_case>& info) { return std::string(info.param.name); });

// AC coefficients of size 15 behind 11-bit codes, whose skip entries take
// 26 bits, the most an entry takes, mixed at random with coefficients of
// size 1 behind a 2-bit code (entries of 3 or 6 bits): the window holds
// every count of bits from 0 to 63 when an entry of the most is taken.
TEST(FastPathAgainstReferenceLongestEntries, SkipEntriesOfTheMostBitsKeepInStep) {
    bytes dc_counts(16, 0), ac_counts(16, 0);
    dc_counts[1] = 3;
    const bytes dc_symbols = {0, 5, 15};
    ac_counts[1] = 1;
    ac_counts[10] = 3;
    const bytes ac_symbols = {0x01, 0x00, 0x0F, 0xF0};
    const huff_encoder dc(dc_counts, dc_symbols), ac(ac_counts, ac_symbols);
    bit_writer scan;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> big(16384, 32767), pick(0, 2);
    for (int b = 0; b < 24; ++b) {  // 8 MCUs of three 1 x 1 components
        scan.dc(dc, b % 3 == 0 ? 0 : b % 3 == 1 ? -20 : 17000);
        const int coefficients = b % 4 == 3 ? 40 : 63;  // some blocks end with an EOB
        for (int k = 0; k < coefficients; ++k) {
            const int magnitude = pick(rng) == 0 ? 1 : big(rng);
            scan.ac(ac, 0, k % 2 ? magnitude : -magnitude);
        }
        if (coefficients < 63) scan.eob(ac);
    }
    jpeg_builder j;
    j.soi().dqt8(0, 1).dht(0x00, dc_counts, dc_symbols).dht(0x10, ac_counts, ac_symbols);
    j.sof0(64, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}).sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    j.raw(scan.finish()).eoi();
    const std::string dir = make_temp_dir("differential_longest_entries");
    const std::string path = dir + "/longest.jpg";
    ASSERT_TRUE(write_file(path, j.data));
    for (mix m : {FULL, FULL_AND_SKIP, LUMA_AND_SKIP, DC_AND_SKIP, SKIP_ONLY}) expect_as_reference(path, m);
    close_input();
}

}  // namespace
