// Real files made by cjpeg, decoded MCU by MCU with the viewer's own
// decoders and compared, block by block, with a separate reference decoder
// written here from ISO/IEC 10918-1 (F.2.2.3 DECODE with MAXCODE, MINCODE
// and VALPTR; F.2.2.4 bit reading; restart handling) and with a
// floating-point inverse DCT of its coefficients.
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
#include "platform/platform_record.h"
#include "parse/input.h"

namespace {

using block = std::array<int16_t, 64>;

struct ref_table {
    bool defined = false;
    int32_t maxcode[17];
    int32_t mincode[17];
    int valptr[17];
    std::vector<uint8_t> huffval;
};

struct ref_component {
    int id, h, v, tq;
};

struct ref_block {
    int slot;
    int number;    // 16c + 4h + v
    block coeffs;  // dequantized (low 16 bits), natural order
};

struct reference_scan {
    int width = 0, height = 0, interval = 0;
    std::vector<ref_component> comps;
    struct entry {
        int comp;  // index into comps
        int dc, ac;
    };
    std::vector<entry> scan;
    int qt[4][64] = {};
    std::vector<std::vector<ref_block>> mcus;
    size_t end_of_data = 0;  // one past the last byte the data used
};

class reference_decoder {
public:
    explicit reference_decoder(const bytes& file) : f_(file) {}

    reference_scan run() {
        reference_scan out;
        if (f_.at(0) != 0xFF || f_.at(1) != 0xD8) throw std::runtime_error("no SOI");
        pos_ = 2;
        for (;;) {
            if (f_.at(pos_) != 0xFF) throw std::runtime_error("no marker");
            const uint8_t code = f_.at(pos_ + 1);
            const size_t length = static_cast<size_t>(f_.at(pos_ + 2) << 8 | f_.at(pos_ + 3));
            const uint8_t* p = &f_.at(pos_ + 4);
            const size_t n = length - 2;
            pos_ += 2 + length;
            if (code == 0xDB) read_dqt(out, p, n);
            if (code == 0xC4) read_dht(p, n);
            if (code == 0xDD) out.interval = p[0] << 8 | p[1];
            if (code == 0xC0) {
                out.height = p[1] << 8 | p[2];
                out.width = p[3] << 8 | p[4];
                for (int i = 0; i < p[5]; ++i) {
                    const uint8_t* c = p + 6 + 3 * i;
                    out.comps.push_back({c[0], c[1] >> 4, c[1] & 15, c[2]});
                }
            }
            if (code == 0xDA) {
                for (int j = 0; j < p[0]; ++j) {
                    int id = p[1 + 2 * j];
                    int index = 0;
                    while (out.comps.at(index).id != id) ++index;
                    out.scan.push_back({index, p[2 + 2 * j] >> 4, p[2 + 2 * j] & 15});
                }
                break;
            }
        }
        decode_scan(out);
        return out;
    }

private:
    const bytes& f_;
    size_t pos_ = 0;
    ref_table dc_[4], ac_[4];
    int bits_left_ = 0;
    uint8_t current_ = 0;

    void read_dqt(reference_scan& out, const uint8_t* p, size_t n) {
        size_t i = 0;
        while (i < n) {
            int precision = p[i] >> 4, id = p[i] & 15;
            ++i;
            for (int k = 0; k < 64; ++k) {
                out.qt[id][k] = precision ? (p[i] << 8 | p[i + 1]) : p[i];
                i += precision ? 2 : 1;
            }
        }
    }

    void read_dht(const uint8_t* p, size_t n) {
        size_t i = 0;
        while (i < n) {
            int tc = p[i] >> 4, th = p[i] & 15;
            ref_table& t = tc ? ac_[th] : dc_[th];
            const uint8_t* counts = p + i + 1;
            int total = 0;
            for (int l = 0; l < 16; ++l) total += counts[l];
            t.huffval.assign(p + i + 17, p + i + 17 + total);
            // F.2.2.3, Figure F.15 (with C.2 for the code values).
            int32_t code = 0;
            int k = 0;
            for (int l = 1; l <= 16; ++l) {
                if (counts[l - 1] == 0) {
                    t.maxcode[l] = -1;
                } else {
                    t.valptr[l] = k;
                    t.mincode[l] = code;
                    code += counts[l - 1];
                    k += counts[l - 1];
                    t.maxcode[l] = code - 1;
                }
                code <<= 1;
            }
            t.defined = true;
            i += 17 + static_cast<size_t>(total);
        }
    }

    int next_bit() {
        if (bits_left_ == 0) {
            current_ = f_.at(pos_++);
            if (current_ == 0xFF) {
                if (f_.at(pos_) != 0x00) throw std::runtime_error("marker inside the data");
                ++pos_;
            }
            bits_left_ = 8;
        }
        --bits_left_;
        return current_ >> bits_left_ & 1;
    }

    int receive(int s) {
        int v = 0;
        for (int i = 0; i < s; ++i) v = v << 1 | next_bit();
        return v;
    }

    static int extend(int v, int s) {
        return s == 0 ? 0 : v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }

    int decode(const ref_table& t) {
        int32_t code = next_bit();
        int l = 1;
        while (t.maxcode[l] < 0 || code > t.maxcode[l]) {
            code = code << 1 | next_bit();
            if (++l > 16) throw std::runtime_error("bad code");
        }
        return t.huffval.at(static_cast<size_t>(t.valptr[l] + code - t.mincode[l]));
    }

    void restart() {
        bits_left_ = 0;
        if (f_.at(pos_) != 0xFF || f_.at(pos_ + 1) < 0xD0 || f_.at(pos_ + 1) > 0xD7) {
            throw std::runtime_error("restart marker missing");
        }
        pos_ += 2;
    }

    void decode_scan(reference_scan& out) {
        int hmax = 0, vmax = 0;
        for (const ref_component& c : out.comps) {
            hmax = std::max(hmax, c.h);
            vmax = std::max(vmax, c.v);
        }
        const int across = (out.width + 8 * hmax - 1) / (8 * hmax);
        const int down = (out.height + 8 * vmax - 1) / (8 * vmax);
        std::vector<int> pred(out.comps.size(), 0);
        for (int m = 0; m < across * down; ++m) {
            if (out.interval != 0 && m > 0 && m % out.interval == 0) {
                restart();
                for (int& p : pred) p = 0;
            }
            std::vector<ref_block> mcu;
            for (size_t j = 0; j < out.scan.size(); ++j) {
                const reference_scan::entry& e = out.scan[j];
                const ref_component& c = out.comps[e.comp];
                const int* q = out.qt[c.tq];
                for (int v = 0; v < c.v; ++v) {
                    for (int h = 0; h < c.h; ++h) {
                        ref_block b{static_cast<int>(j), 4 * h + v, {}};
                        int s = decode(dc_[e.dc]);
                        pred[e.comp] += extend(receive(s), s);
                        b.coeffs[0] = static_cast<int16_t>(pred[e.comp] * q[0]);
                        for (int k = 1; k < 64;) {
                            int rs = decode(ac_[e.ac]);
                            int r = rs >> 4, size = rs & 15;
                            if (size == 0) {
                                if (r != 15) break;
                                k += 16;
                                continue;
                            }
                            k += r;
                            b.coeffs[ZIGZAG_NATURAL[k]] = static_cast<int16_t>(extend(receive(size), size) * q[k]);
                            ++k;
                        }
                        mcu.push_back(b);
                    }
                }
            }
            out.mcus.push_back(mcu);
        }
        out.end_of_data = pos_;
    }
};

// The inverse DCT of A.3.3 in double precision: no rounding, no clamp.
std::array<double, 64> float_idct(const block& coeffs) {
    const double pi = std::acos(-1.0);
    std::array<double, 64> out{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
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

// The header walk with the viewer's own marker scanner and table handlers;
// the frame and scan fields are set from the reference's reading of them.
void prepare_viewer(const std::string& path, const reference_scan& ref) {
    close_input();
    init_state();
    record_platform_reset();
    decoder_state_record& ds = decoder_state;
    ds.info_level = 0;
    input_open_file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(input_is_open());
    ASSERT_EQ(next_marker(), 0xD8);
    ASSERT_EQ(next_marker(), 0xC0);
    read_segment("", "");
    ds.width = static_cast<int16_t>(ref.width);
    ds.height = static_cast<int16_t>(ref.height);
    ds.ncomp = static_cast<int16_t>(ref.comps.size());
    for (size_t i = 0; i < ref.comps.size(); ++i) {
        const ref_component& c = ref.comps[i];
        ds.comp[i] = component_spec{static_cast<int16_t>(c.id), static_cast<int16_t>(c.h), static_cast<int16_t>(c.v),
                                    static_cast<int16_t>(c.tq), 0};
        ds.hmax = std::max<int16_t>(ds.hmax, ds.comp[i].h);
        ds.vmax = std::max<int16_t>(ds.vmax, ds.comp[i].v);
    }
    ASSERT_EQ(next_marker(), 0xDA);
    read_segment("", "");
    for (size_t j = 0; j < ref.scan.size(); ++j) {
        const reference_scan::entry& e = ref.scan[j];
        ds.scan[j] = scan_component{static_cast<int16_t>(ref.comps[e.comp].id), static_cast<int16_t>(e.dc),
                                    static_cast<int16_t>(e.ac), static_cast<int16_t>(e.comp)};
    }
    ASSERT_EQ(ds.restart_interval, ref.interval);
}

void expect_scan_ends_at_eoi(const bytes& file, const reference_scan& ref) {
    ASSERT_EQ(ref.end_of_data + 2, file.size());  // cjpeg puts EOI right behind the data
    EXPECT_EQ(static_cast<size_t>(input_tell()), ref.end_of_data);
    EXPECT_EQ(next_marker(), 0xD9);
}

struct real_case {
    const char* name;
    std::vector<std::string> cjpeg;
};

class RealScan : public ::testing::TestWithParam<real_case> {
protected:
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
    const reference_scan ref = reference_decoder(file).run();
    if (std::find(c.cjpeg.begin(), c.cjpeg.end(), "-restart") != c.cjpeg.end()) {
        ASSERT_GT(ref.interval, 0);
    }
    prepare_viewer(path, ref);

    double max_difference = 0;
    for (size_t m = 0; m < ref.mcus.size(); ++m) {
        decode_mcu_full();
        for (const ref_block& rb : ref.mcus[m]) {
            block exact = rb.coeffs;
            idct_block(exact.data());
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
    const reference_scan ref = reference_decoder(file).run();

    prepare_viewer(path, ref);
    for (size_t m = 0; m < ref.mcus.size(); ++m) {
        decode_mcu_luma();
        for (const ref_block& rb : ref.mcus[m]) {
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

    prepare_viewer(path, ref);
    for (size_t m = 0; m < ref.mcus.size(); ++m) {
        decode_mcu_dc();
        for (const ref_block& rb : ref.mcus[m]) {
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
        EXPECT_NE(record_platform.text.find("EOI :\n"), std::string::npos) << record_platform.text;
    }
}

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

INSTANTIATE_TEST_SUITE_P(Layouts, RealScan, ::testing::ValuesIn(REAL_CASES),
                         [](const ::testing::TestParamInfo<real_case>& info) { return std::string(info.param.name); });

}  // namespace
