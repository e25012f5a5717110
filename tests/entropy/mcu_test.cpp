// The three MCU decoders on hand-written entropy-coded data: EXTEND,
// dequantization into natural order, ZRL and end-of-block, the block
// numbering and decode order, the luminance-only and DC-only paths, and
// malformed AC and DC data.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "idct/idct.h"
#include "main/decoder_state.h"
#include "parse/parse.h"

namespace {

using block = std::array<int16_t, 64>;
constexpr int16_t SENTINEL = 0x5A5A;

// DC table 2: sixteen 4-bit codes, code n is size n (0..15).
bytes size_counts() {
    bytes c(16, 0);
    c[3] = 16;
    return c;
}
bytes size_symbols() {
    bytes s;
    for (int i = 0; i < 16; ++i) s.push_back(static_cast<uint8_t>(i));
    return s;
}
// AC table 2: 255 codes of 8 bits and one of 9; symbol b < 255 is the byte b.
bytes byte_counts() {
    bytes c(16, 0);
    c[7] = 255;
    c[8] = 1;
    return c;
}
bytes byte_symbols() {
    bytes s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<uint8_t>(i));
    return s;
}
const huff_encoder& size_encoder() {
    static const huff_encoder e(size_counts(), size_symbols());
    return e;
}
const huff_encoder& byte_encoder() {
    static const huff_encoder e(byte_counts(), byte_symbols());
    return e;
}

void fill_sentinel() {
    for (auto& slot : decoder_state.blocks) {
        for (auto& b : slot) {
            for (int16_t& x : b) x = SENTINEL;
        }
    }
}

block area_block(int slot, int number) {
    block b;
    for (int i = 0; i < 64; ++i) b[i] = decoder_state.blocks[slot][number][i];
    return b;
}

// Coefficients given by zig-zag position, dequantized by the table at that
// position (low 16 bits), placed at the natural index, then transformed.
block expected_samples(const std::map<int, int>& by_zigzag, const int16_t* q) {
    block b{};
    for (auto [pos, value] : by_zigzag) b[ZIGZAG_NATURAL[pos]] = static_cast<int16_t>(value * q[pos]);
    idct_block(b.data());
    return b;
}

class McuDecode : public ::testing::Test {
protected:
    void SetUp() override {
        reset_entropy_state();
        install_table(0x02, size_counts(), size_symbols());
        install_table(0x12, byte_counts(), byte_symbols());
        fill_sentinel();
    }
    void TearDown() override { close_input(); }
};

TEST_F(McuDecode, AcSymbolsPlaceDequantizedCoefficientsInNaturalOrder) {
    // q at zig-zag position k is k + 1, except two large values whose
    // products wrap to 16 bits, and a DC factor that wraps as well.
    std::vector<int16_t> q(64);
    for (int k = 0; k < 64; ++k) q[k] = static_cast<int16_t>(k + 1);
    q[0] = 300;
    q[1] = 1000;
    q[2] = 999;
    set_quant(0, q);
    set_frame_and_scan({{1, 1, 1, 0}}, {0}, {2});
    const huff_encoder& dc = size_encoder();
    const huff_encoder& ac = byte_encoder();

    struct ac_case {
        std::string name;
        bit_writer data;
        std::map<int, int> expected;
    };
    std::vector<ac_case> cases;
    cases.push_back({"end-of-block first: 1..63 are zero", bit_writer().dc(dc, 3).eob(ac), {{0, 3}}});
    for (int r = 1; r <= 14; ++r) {
        cases.push_back({"s = 0 with run " + std::to_string(r) + " ends the block",
                         bit_writer().dc(dc, 2).ac(ac, 0, 7).symbol(ac, static_cast<uint8_t>(r << 4)),
                         {{0, 2}, {1, 7}}});
    }
    cases.push_back({"ZRL then run 0 puts the coefficient 16 further",
                     bit_writer().dc(dc, 0).ac(ac, 2, -5).zrl(ac).ac(ac, 0, 9).eob(ac), {{3, -5}, {20, 9}}});
    cases.push_back({"a coefficient at position 63 ends the block without end-of-block",
                     bit_writer().dc(dc, 1).zrl(ac).zrl(ac).zrl(ac).ac(ac, 14, 4), {{0, 1}, {63, 4}}});
    cases.push_back({"a ZRL bringing the position to exactly 64 ends the block",
                     bit_writer().dc(dc, 0).ac(ac, 14, 6).zrl(ac).zrl(ac).zrl(ac), {{15, 6}}});
    {
        bit_writer w;
        w.dc(dc, -1);
        std::map<int, int> all{{0, -1}};
        for (int pos = 1; pos < 64; ++pos) {
            int v = pos % 2 ? pos : -pos;
            w.ac(ac, 0, v);
            all[pos] = v;
        }
        cases.push_back({"all 63 coefficients present", w, all});
    }
    cases.push_back({"products keep their low 16 bits", bit_writer().dc(dc, 200).ac(ac, 0, 1000).ac(ac, 0, -700).eob(ac),
                     {{0, 200}, {1, 1000}, {2, -700}}});
    // Malformed data: runs and ZRLs that would pass position 63 zero only
    // what lies inside the block; a coefficient past it is read and dropped.
    cases.push_back({"ZRL past 48 zeros to 63 and ends the block",
                     bit_writer().dc(dc, 0).zrl(ac).zrl(ac).zrl(ac).ac(ac, 0, 3).zrl(ac), {{49, 3}}});
    cases.push_back({"a run past 63 drops its coefficient and ends the block",
                     bit_writer().dc(dc, 0).zrl(ac).zrl(ac).zrl(ac).ac(ac, 0, 2).ac(ac, 15, 100), {{49, 2}}});
    cases.push_back({"ZRL at 63 ends the block",
                     bit_writer().dc(dc, 0).zrl(ac).zrl(ac).zrl(ac).ac(ac, 13, -8).zrl(ac), {{62, -8}}});

    for (ac_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The next MCU shows that the case consumed exactly its own bits.
        c.data.dc(dc, 0).ac(ac, 1, -3).eob(ac);
        set_input(c.data.finish());
        decoder_state.reader = {};
        decoder_state.comp[0].dc_pred = 0;
        fill_sentinel();
        decode_mcu_full();
        EXPECT_EQ(area_block(0, 0), expected_samples(c.expected, q.data()));
        fill_sentinel();
        decode_mcu_full();
        EXPECT_EQ(area_block(0, 0), expected_samples({{0, c.expected[0]}, {2, -3}}, q.data()));
        EXPECT_EQ(area_block(0, 1)[0], SENTINEL);
    }
}

TEST_F(McuDecode, ExtendGivesEverySizeItsSignedRangeAndThePredictorWraps) {
    set_frame_and_scan({{1, 1, 1, 0}}, {0}, {2});
    for (int s = 0; s <= 15; ++s) {
        std::vector<int> values = {0};
        if (s > 0) values = {-((1 << s) - 1), -(1 << (s - 1)), 1 << (s - 1), (1 << s) - 1};
        for (int v : values) {
            SCOPED_TRACE("size " + std::to_string(s) + " value " + std::to_string(v));
            set_input(bit_writer().dc(size_encoder(), v).eob(byte_encoder()).finish());
            decoder_state.reader = {};
            decoder_state.comp[0].dc_pred = 0;
            decode_mcu_dc_to_blocks();
            EXPECT_EQ(decoder_state.comp[0].dc_pred, v);
        }
    }
    set_input(bit_writer().dc(size_encoder(), 1).eob(byte_encoder()).finish());
    decoder_state.reader = {};
    decoder_state.comp[0].dc_pred = 32767;
    decode_mcu_dc_to_blocks();
    EXPECT_EQ(decoder_state.comp[0].dc_pred, -32768);
}

TEST_F(McuDecode, DcOnlyDecoderStoresTheDequantizedDcOverEightTruncated) {
    struct dc_case {
        int difference;
        int16_t q0;
        int16_t stored;
    };
    const dc_case cases[] = {
        {-3, 3, -1}, {100, 16, 200}, {-9, 1, -1}, {7, 1, 0}, {-7, 1, 0}, {8, 1, 1},
        {1000, 100, -3884},  // 100000 keeps its low 16 bits, -31072
    };
    set_frame_and_scan({{1, 1, 1, 0}}, {0});
    for (const dc_case& c : cases) {
        SCOPED_TRACE("difference " + std::to_string(c.difference) + " q0 " + std::to_string(c.q0));
        std::vector<int16_t> q(64, 1);
        q[0] = c.q0;
        set_quant(0, q);
        // AC data follows, to be skipped; the next MCU must read in step.
        bit_writer w;
        w.block(luma_dc_encoder(), luma_ac_encoder(), c.difference, {5, 0, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99});
        w.block(luma_dc_encoder(), luma_ac_encoder(), -c.difference, {1, 2, 3});
        set_input(w.finish());
        decoder_state.reader = {};
        decoder_state.comp[0].dc_pred = 0;
        fill_sentinel();
        decode_mcu_dc_to_blocks();
        EXPECT_EQ(decoder_state.blocks[0][0][0], c.stored);
        for (int i = 1; i < 64; ++i) ASSERT_EQ(decoder_state.blocks[0][0][i], SENTINEL) << "element " << i;
        decode_mcu_dc_to_blocks();
        EXPECT_EQ(decoder_state.comp[0].dc_pred, 0);
        EXPECT_EQ(decoder_state.blocks[0][0][0], 0);
    }
}

// Every block of an MCU gets a DC difference of its own, so the value that
// lands in each block shows the order in which the blocks were read.
TEST_F(McuDecode, BlocksAreReadComponentByComponentRowByRowAndStoredAt16cPlus4hPlusV) {
    struct layout {
        int16_t h[3];
        int16_t v[3];
    };
    const layout layouts[] = {
        {{1, 1, 1}, {1, 1, 1}}, {{2, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {2, 1, 1}}, {{2, 1, 1}, {2, 1, 1}},
        {{4, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {4, 1, 1}}, {{4, 1, 1}, {2, 1, 1}}, {{2, 2, 1}, {2, 1, 1}},
        {{2, 1, 1}, {1, 2, 1}},
    };
    std::vector<int16_t> q(64, 1);
    q[0] = 8;
    for (int id = 0; id < 3; ++id) set_quant(id, q);

    for (const layout& l : layouts) {
        SCOPED_TRACE("Y " + std::to_string(l.h[0]) + "x" + std::to_string(l.v[0]) + " Cb " + std::to_string(l.h[1]) +
                     "x" + std::to_string(l.v[1]) + " Cr " + std::to_string(l.h[2]) + "x" + std::to_string(l.v[2]));
        set_frame_and_scan({{1, l.h[0], l.v[0], 0}, {2, l.h[1], l.v[1], 1}, {3, l.h[2], l.v[2], 2}}, {0, 1, 2});
        // Expected predictor after each block, by block number.
        std::map<int, int> pred_at;
        int preds[3] = {};
        bit_writer w;
        int difference = 1;
        for (int c = 0; c < 3; ++c) {
            const huff_encoder& dc = c == 0 ? luma_dc_encoder() : chroma_dc_encoder();
            const huff_encoder& ac = c == 0 ? luma_ac_encoder() : chroma_ac_encoder();
            for (int v = 0; v < l.v[c]; ++v) {
                for (int h = 0; h < l.h[c]; ++h) {
                    difference = difference * 3 % 61 + 1;
                    preds[c] += difference;
                    pred_at[16 * c + 4 * h + v] = preds[c];
                    w.block(dc, ac, difference, {0, 0, 30});
                }
            }
        }
        const bytes data = w.finish();
        const int16_t* qs = decoder_state.qt[0].q;

        // DC only: element 0 is the predictor (q0 8 over 8).
        set_input(data);
        decoder_state.reader = {};
        fill_sentinel();
        stop_outcome dc_run = run_until_stop(decode_mcu_dc_to_blocks);
        ASSERT_FALSE(dc_run.stopped) << dc_run.text;
        for (int slot = 0; slot < 4; ++slot) {
            for (int n = 0; n < 16; ++n) {
                auto it = pred_at.find(16 * slot + n);
                EXPECT_EQ(decoder_state.blocks[slot][n][0], it == pred_at.end() ? SENTINEL : it->second)
                    << "dc slot " << slot << " block " << n;
            }
        }
        for (int c = 0; c < 3; ++c) EXPECT_EQ(decoder_state.comp[c].dc_pred, preds[c]);

        // Full: every block transformed; the others untouched.
        for (int c = 0; c < 3; ++c) decoder_state.comp[c].dc_pred = 0;
        set_input(data);
        decoder_state.reader = {};
        fill_sentinel();
        decode_mcu_full();
        for (int slot = 0; slot < 4; ++slot) {
            for (int n = 0; n < 16; ++n) {
                auto it = pred_at.find(16 * slot + n);
                block want;
                want.fill(SENTINEL);
                if (it != pred_at.end()) want = expected_samples({{0, it->second}, {3, 30}}, qs);
                EXPECT_EQ(area_block(slot, n), want) << "full slot " << slot << " block " << n;
            }
        }

        // Luminance only: slot 0 as in full; the chroma blocks in the MCU
        // zero, their predictors left at 0; the rest untouched.
        for (int c = 0; c < 3; ++c) decoder_state.comp[c].dc_pred = 0;
        set_input(data);
        decoder_state.reader = {};
        fill_sentinel();
        decode_mcu_luma();
        for (int slot = 0; slot < 4; ++slot) {
            for (int n = 0; n < 16; ++n) {
                auto it = pred_at.find(16 * slot + n);
                block want;
                want.fill(SENTINEL);
                if (it != pred_at.end()) want = slot == 0 ? expected_samples({{0, it->second}, {3, 30}}, qs) : block{};
                EXPECT_EQ(area_block(slot, n), want) << "luma slot " << slot << " block " << n;
            }
        }
        EXPECT_EQ(decoder_state.comp[0].dc_pred, preds[0]);
        EXPECT_EQ(decoder_state.comp[1].dc_pred, 0);
        EXPECT_EQ(decoder_state.comp[2].dc_pred, 0);
        // Every decoder read the whole MCU: the padding byte is all that is left.
        EXPECT_EQ(input_position(), static_cast<long>(data.size()));
    }
}

TEST_F(McuDecode, ScanEntriesUseTheirOwnComponentAndFillSlotsInScanOrder) {
    // Frame order A (2x1, table 0), B (1x1, table 1), C (1x1, table 2);
    // the scan lists C, A, B.
    for (int id = 0; id < 3; ++id) {
        std::vector<int16_t> q(64, 1);
        q[0] = static_cast<int16_t>(8 * (id + 1));
        set_quant(id, q);
    }
    set_frame_and_scan({{10, 2, 1, 0}, {20, 1, 1, 1}, {30, 1, 1, 2}}, {2, 0, 1});
    decoder_state.comp[0].dc_pred = 100;  // A
    decoder_state.comp[1].dc_pred = 200;  // B
    decoder_state.comp[2].dc_pred = 300;  // C
    bit_writer w;
    w.block(luma_dc_encoder(), luma_ac_encoder(), 3);      // C
    w.block(chroma_dc_encoder(), chroma_ac_encoder(), 5);  // A (0,0)
    w.block(chroma_dc_encoder(), chroma_ac_encoder(), 7);  // A (1,0)
    w.block(chroma_dc_encoder(), chroma_ac_encoder(), -4); // B
    set_input(w.finish());
    fill_sentinel();
    decode_mcu_dc_to_blocks();
    EXPECT_EQ(decoder_state.comp[2].dc_pred, 303);
    EXPECT_EQ(decoder_state.comp[0].dc_pred, 112);
    EXPECT_EQ(decoder_state.comp[1].dc_pred, 196);
    EXPECT_EQ(decoder_state.blocks[0][0][0], 303 * 24 / 8);
    EXPECT_EQ(decoder_state.blocks[1][0][0], 105 * 8 / 8);
    EXPECT_EQ(decoder_state.blocks[1][4][0], 112 * 8 / 8);
    EXPECT_EQ(decoder_state.blocks[2][0][0], 196 * 16 / 8);
    EXPECT_EQ(decoder_state.blocks[0][4][0], SENTINEL);
    EXPECT_EQ(decoder_state.blocks[1][1][0], SENTINEL);
}

TEST_F(McuDecode, ReaderStopsBehindTheLastByteUsedSoTheClosingSearchFindsEoi) {
    set_frame_and_scan({{1, 1, 1, 0}}, {0}, {2});
    struct closing_case {
        const char* name;
        bit_writer data;
        long data_length;
    };
    const huff_encoder& dc = size_encoder();
    const huff_encoder& ac = byte_encoder();
    const closing_case cases[] = {
        // 4 + 4 + 24 + 8 + 8 bits: the last needed byte is a stuffed FF.
        {"last byte FF 00", bit_writer().dc(dc, 10).zrl(ac).zrl(ac).zrl(ac).ac(ac, 14, 255), 7},
        // 4 + 8 bits: the last needed bits end in the second byte.
        {"needed bits end inside a byte", bit_writer().dc(dc, 0).eob(ac), 2},
    };
    for (closing_case c : cases) {
        SCOPED_TRACE(c.name);
        c.data.marker(0xD9);
        set_input(c.data.out);
        decoder_state.reader = {};
        decode_mcu_full();
        EXPECT_EQ(input_position(), c.data_length);
        EXPECT_EQ(next_marker(), 0xD9);
    }
}

TEST_F(McuDecode, DcSizeAboveFifteenFromACorruptTableStopsEveryDecoder) {
    // DC table 3 decodes 00 to the size symbol 16 or 255.
    install_table(0x13, ANNEX_K_LUMA_AC_COUNTS, ANNEX_K_LUMA_AC_SYMBOLS);
    set_frame_and_scan({{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, {0, 1, 2}, {0, 3, 3});
    for (uint8_t size : {uint8_t{16}, uint8_t{255}}) {
        bytes counts(16, 0);
        counts[1] = 1;
        install_table(0x03, counts, {size});
        for (auto decoder : {decode_mcu_full, decode_mcu_luma, decode_mcu_dc_to_blocks}) {
            bit_writer w;
            w.block(luma_dc_encoder(), luma_ac_encoder(), 1, {2});
            w.bit_string("00");
            set_input(w.finish());
            decoder_state.reader = {};
            stop_outcome out = run_until_stop(decoder);
            EXPECT_TRUE(out.stopped);
            EXPECT_EQ(out.code, 3);
            EXPECT_EQ(out.text, "ＤＣ差分のサイズ(" + std::to_string(size) + ")が異常です。\n");
        }
    }
}

}  // namespace
