// The bit reader: bytes fetched only as their bits are needed where the
// window cannot run ahead, FF 00 unstuffing, and the messages for markers
// and end of file met while bits are still needed.
#include <gtest/gtest.h>

#include "entropy/entropy.h"
#include "entropy_harness.h"
#include "main/decoder_state.h"

namespace {

// Every test starts from reset_entropy_state() and closes its stream afterwards, so no open input
// passes to the next.
class BitReader : public ::testing::Test {
protected:
    void SetUp() override { reset_entropy_state(); }
    void TearDown() override { close_input(); }
};

// Each row presets the buffered bits, takes n bits and checks what is left. With 10 buffered,
// taking 3 bits fetches 95 (10010101), returns 101 and leaves 0010101, which is 0x15.
TEST_F(BitReader, TakingBitsFetchesOneOrTwoBytesAndKeepsTheRestBuffered) {
    struct read_case {
        const char* name;
        uint16_t live;  // bits above the buffered ones must not matter
        int16_t bit_count;
        bytes data;
        int16_t n;
        uint16_t value;
        int16_t count_after;
        long bytes_used;
        uint16_t leftover;  // the count_after bits still buffered
    };
    // count_after is bit_count plus 8 per data byte, less n. A stuffed 00 counts in bytes_used but
    // adds no bits: FF 00 FF 00 gives 1 + 16 - 16 = 1 after four bytes.
    const read_case cases[] = {
        {"16 bits from an empty buffer: two bytes big-endian", 0xFFFF, 0, {0x12, 0x34, 0x56}, 16, 0x1234, 0, 2, 0},
        {"9 bits from an empty buffer: two bytes, 7 left", 0x0000, 0, {0xAB, 0xCD, 0x00}, 9, 0x157, 7, 2, 0x4D},
        {"8 bits from an empty buffer: exactly one byte", 0xF0F0, 0, {0x5A, 0x77}, 8, 0x5A, 0, 1, 0},
        {"3 bits with 2 buffered: one byte, 7 left", 0xFFFE, 2, {0x95, 0x11}, 3, 0x5, 7, 1, 0x15},
        {"16 bits with 7 buffered: two bytes, 7 left", 0xFF55, 7, {0xCC, 0x33, 0x99}, 16, 0xAB98, 7, 2, 0x33},
        {"1 bit from an empty buffer: one byte, 7 left", 0x0000, 0, {0x7F}, 1, 0, 7, 1, 0x7F},
        {"FF 00 is one data byte FF; the 00 goes with it", 0x0000, 0, {0xFF, 0x00, 0x12}, 8, 0xFF, 0, 2, 0},
        {"FF 00 inside a two-byte fetch", 0x0001, 1, {0xFF, 0x00, 0xFF, 0x00, 0x42}, 16, 0xFFFF, 1, 4, 1},
        {"FF 00 as the second byte", 0x0000, 0, {0x12, 0xFF, 0x00, 0x77}, 12, 0x12F, 4, 3, 0xF},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_input(c.data);
        set_reader(c.live, c.bit_count);
        EXPECT_EQ(take_bits(c.n), c.value);
        EXPECT_EQ(reader_count(), c.count_after);
        // input_position() first gives back what the window loaded ahead, so this counts only
        // bytes the taken bits needed.
        EXPECT_EQ(input_position(), c.bytes_used);
        // The buffered rest comes out of the buffer without another fetch.
        EXPECT_EQ(take_bits(c.count_after), c.leftover);
        EXPECT_EQ(input_position(), c.bytes_used);
        EXPECT_EQ(reader_count(), 0);
    }
}

// A5 is 10100101: the first two reads use it up, and the position stays at 1 until a ninth bit is
// wanted. 0F then splits into 0 and 0001111.
TEST_F(BitReader, TakingBitsUsesTheBufferFirstAndZeroBitsReadNothing) {
    set_input({0xA5, 0x0F});
    EXPECT_EQ(take_bits(0), 0);
    EXPECT_EQ(input_position(), 0);
    EXPECT_EQ(take_bits(3), 0b101);  // fetches A5, keeps 00101
    EXPECT_EQ(take_bits(5), 0b00101);
    EXPECT_EQ(input_position(), 1);
    EXPECT_EQ(take_bits(1), 0);  // fetches 0F
    EXPECT_EQ(take_bits(7), 0x0F);
    EXPECT_EQ(input_position(), 2);
}

// Each row asks for more bits than it has buffered, so the fetch must meet the marker or the end.
// In the last row 2 + 8 bits fall two short of 12.
TEST_F(BitReader, MarkerOrEndOfFileWhereBitsAreNeededStopsWithExitCode3) {
    struct failure_case {
        const char* name;
        bytes data;
        int16_t bit_count;
        int16_t n;
        std::string message;
    };
    // A lone FF at the end gets this message too, since no code byte follows it to be named.
    const std::string cut_off = "ＪＰＥＧファイルが途中で終りました。\n";
    const failure_case cases[] = {
        {"EOI while bits are needed", {0xFF, 0xD9}, 0, 8, "データ中にマーカー(D9)が現れました。\n"},
        {"RST0 in a two-byte fetch", {0x12, 0xFF, 0xD0}, 0, 16, "データ中にマーカー(D0)が現れました。\n"},
        {"FF FF", {0xFF, 0xFF}, 3, 4, "データ中にマーカー(FF)が現れました。\n"},
        {"end of file", {}, 0, 1, cut_off},
        {"end of file right after FF", {0xFF}, 0, 8, cut_off},
        {"end of file before the second byte", {0x12}, 2, 12, cut_off},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_input(c.data);
        set_reader(0, c.bit_count);
        stop_outcome out = run_until_stop([&] { take_bits(c.n); });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.code, 3);
        EXPECT_EQ(out.text, c.message);
    }
}

}  // namespace
