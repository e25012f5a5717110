/*
 * Decodes one baseline scan bit by bit and brings the viewer to the start of the same scan, so
 * that tests can compare the two. The header walk fills a reference_scan and the Huffman tables,
 * and decode_scan then pulls symbols through decode, receive and next_bit, which share one byte
 * position and one partly used byte. Unreadable scan data throws a stop, which run turns into a
 * message and a position while keeping the MCUs already finished. prepare_viewer needs that result
 * first, because it copies the frame and scan fields from it.
 */
#include "reference_decoder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "input_position.h"
#include "parse/input.h"
#include "parse/parse.h"
#include "headless/platform_record.h"

namespace {

// Indexed by code length, 1 to 16. A maxcode of -1 marks a length without codes; mincode and
// valptr are left unset there, and decode reads them only after maxcode has matched.
struct ref_table {
    int32_t maxcode[18];
    int32_t mincode[17];
    int valptr[17];
    std::vector<uint8_t> huffval;
};

// The viewer's messages for data it cannot read on.
const char* const CUT_OFF = "ＪＰＥＧファイルが途中で終りました。\n";
const char* const MARKER_IN_DATA = "データ中にマーカー(%X)が現れました。\n";
const char* const UNEXPECTED_MARKER = "データ中に予期しないマーカー(%X)が現れました。\n";
const char* const BAD_CODE = "データ中に解読できないハフマン符号が現れました。\n";

// Thrown from the bit reader or restart and caught only around decode_scan. Header errors use
// standard exceptions instead and reach the caller.
struct stop {
    std::string message;
};

std::string format(const char* text, unsigned value) {
    char out[160];
    std::snprintf(out, sizeof out, text, value);
    return out;
}

class reference_decoder {
public:
    // Keeps a reference, so the file bytes must outlive the decoder.
    explicit reference_decoder(const bytes& file) : f_(file) {}

    reference_scan run() {
        reference_scan out;
        if (f_.at(0) != 0xFF || f_.at(1) != 0xD8) throw std::runtime_error("no SOI");
        pos_ = 2;
        for (;;) {
            if (f_.at(pos_) != 0xFF) throw std::runtime_error("no marker");
            const uint8_t code = f_.at(pos_ + 1);
            // The length counts its own two bytes but not the marker: a length of 67 leaves 65
            // payload bytes and moves pos_ by 69.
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
                    // Three bytes per component, with h in the high nibble and v in the low one:
                    // 0x21 is 2x1.
                    const uint8_t* c = p + 6 + 3 * i;
                    out.comps.push_back({c[0], c[1] >> 4, c[1] & 15, c[2]});
                }
            }
            if (code == 0xDA) {
                for (int j = 0; j < p[0]; ++j) {
                    int id = p[1 + 2 * j];
                    int index = 0;
                    while (out.comps.at(index).id != id) ++index;
                    // Stores the index into comps rather than the id, so the frame header must
                    // come before the scan header. An id the frame lacks makes at() throw.
                    out.scan.push_back({index, p[2 + 2 * j] >> 4, p[2 + 2 * j] & 15});
                }
                break;
            }
        }
        try {
            decode_scan(out);
        } catch (const stop& s) {
            out.stopped = true;
            out.message = s.message;
        }
        // Set on both paths. Since next_bit never reads ahead, a complete scan ends just behind
        // the last byte it needed.
        out.end_of_data = pos_;
        return out;
    }

private:
    const bytes& f_;
    size_t pos_ = 0;
    ref_table dc_[4], ac_[4];
    int bits_left_ = 0;
    uint8_t current_ = 0;

    // One segment may hold several tables, of 65 bytes each with 8-bit values or 129 with 16-bit
    // ones. Values stay in zig-zag order; decode_scan reorders the coefficients.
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
            // Codes of one length are consecutive, and the next length starts at the following
            // code doubled. Counts 0, 1, 5 give length 2 the code 0 and length 3 the codes 2 to 6,
            // with valptr 1.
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
            i += 17 + static_cast<size_t>(total);
        }
    }

    // Returns -1 at the end without moving pos_, so a cut-off file reports its own size as the end
    // position.
    int next_byte() {
        if (pos_ >= f_.size()) return -1;
        return f_[pos_++];
    }

    int next_bit() {
        if (bits_left_ == 0) {
            const int c = next_byte();
            if (c < 0) throw stop{CUT_OFF};
            // FF 00 stands for a data byte FF. Any other second byte stops the scan with pos_
            // already past it.
            if (c == 0xFF) {
                const int d = next_byte();
                if (d < 0) throw stop{CUT_OFF};
                if (d != 0) throw stop{format(MARKER_IN_DATA, static_cast<unsigned>(d))};
            }
            current_ = static_cast<uint8_t>(c);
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

    // The lower half of the range is negative: for size 3, 2 becomes -5 and 5 stays 5. Size 0 is
    // handled first because the shift by s - 1 would be invalid.
    static int extend(int v, int s) {
        return s == 0 ? 0 : v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }

    // A code no length matches is known after its 17th bit.
    int decode(const ref_table& t) {
        int32_t code = next_bit();
        int l = 1;
        while (t.maxcode[l] < 0 || code > t.maxcode[l]) {
            code = code << 1 | next_bit();
            if (++l > 16) throw stop{BAD_CODE};
        }
        // With the lengths 0, 1, 5, the bits 100 match at length 3 as code 4, giving index 1 + 4 -
        // 2 = 3.
        return t.huffval.at(static_cast<size_t>(t.valptr[l] + code - t.mincode[l]));
    }

    // Leftover bytes up to an FF, fill bytes, then RST0..RST7 in any order.
    void restart() {
        // Bits left in the current byte are padding; the next data bit must come from the byte
        // after the marker.
        bits_left_ = 0;
        int c;
        do {
            c = next_byte();
            if (c < 0) throw stop{CUT_OFF};
        } while (c != 0xFF);
        int m;
        do {
            m = next_byte();
        } while (m == 0xFF);
        // The end of the file leaves m at -1 and is reported as FFFF. A stuffed FF 00 also stops
        // here, as marker 0.
        if (m < 0xD0 || m > 0xD7) throw stop{format(UNEXPECTED_MARKER, static_cast<unsigned>(m < 0 ? 0xFFFF : m))};
    }

    void decode_scan(reference_scan& out) {
        int hmax = 0, vmax = 0;
        for (const ref_component& c : out.comps) {
            hmax = std::max(hmax, c.h);
            vmax = std::max(vmax, c.v);
        }
        // Rounds up to whole MCUs: width 17 with hmax 2 gives 32 / 16 = 2.
        const int across = (out.width + 8 * hmax - 1) / (8 * hmax);
        const int down = (out.height + 8 * vmax - 1) / (8 * vmax);
        out.total_mcus = static_cast<size_t>(across) * static_cast<size_t>(down);
        std::vector<int16_t> pred(out.comps.size(), 0);
        for (size_t m = 0; m < out.total_mcus; ++m) {
            // Checked before an MCU, so no marker is expected ahead of the first or after the
            // last. Interval 0 means no restarts and must be tested before the modulo.
            if (out.interval != 0 && m > 0 && m % static_cast<size_t>(out.interval) == 0) {
                restart();
                for (int16_t& p : pred) p = 0;
            }
            std::vector<ref_block> mcu;
            for (size_t j = 0; j < out.scan.size(); ++j) {
                const reference_scan::entry& e = out.scan[j];
                const ref_component& c = out.comps[e.comp];
                const int* q = out.qt[c.tq];
                for (int v = 0; v < c.v; ++v) {
                    for (int h = 0; h < c.h; ++h) {
                        // slot is the position in the scan, not in the frame, and number counts
                        // within that slot. A 2x2 component is read as 0, 4, 1, 5.
                        ref_block b{static_cast<int>(j), 4 * h + v, {}};
                        int s = decode(dc_[e.dc]);
                        // The predictor wraps at 16 bits and is kept undequantized: 32767 plus 1
                        // becomes -32768.
                        pred[e.comp] = static_cast<int16_t>(pred[e.comp] + extend(receive(s), s));
                        b.coeffs[0] = static_cast<int16_t>(pred[e.comp] * q[0]);
                        // Runs and coefficients past position 63 are read and dropped.
                        for (int k = 1; k < 64;) {
                            int rs = decode(ac_[e.ac]);
                            int r = rs >> 4, size = rs & 15;
                            // Size 0 with run 15 skips 16 zeros; any other run ends the block. A
                            // skip from 49 gives 65, which ends the block with no end-of-block
                            // code read.
                            if (size == 0) {
                                if (r != 15) break;
                                k += 16;
                                continue;
                            }
                            k += r;
                            // The bits are read before the range check, so a dropped coefficient
                            // still leaves the reader in step.
                            const int value = extend(receive(size), size);
                            if (k < 64) b.coeffs[ZIGZAG_NATURAL[k]] = static_cast<int16_t>(value * q[k]);
                            ++k;
                        }
                        mcu.push_back(b);
                    }
                }
            }
            // Reached only by complete MCUs, so mcus and predictors keep equal lengths and a stop
            // discards the partial MCU.
            out.mcus.push_back(mcu);
            out.predictors.push_back(pred);
        }
    }
};

}  // namespace

reference_scan decode_with_reference(const bytes& file) {
    return reference_decoder(file).run();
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
        // The maxima build on the values already in the state, so init_state has to run first.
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
    // The interval is compared, not copied, because the viewer's own handlers must have read it.
    ASSERT_EQ(ds.restart_interval, ref.interval);
    plan_mcu();
}

