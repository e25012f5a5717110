// A rectangle of pixels handed to the board at once must leave it exactly as
// the port writes it stands for do, one by one: the picture, and the latches
// that later writes build on (row, column, colour, which rows are drawn).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/board_ports.h"
#include "headless/platform_record.h"
#include "platform/platform.h"
#include "sim_board/sim_board.h"

namespace {

struct pixel_run_case {
    const char* name;
    uint16_t row;
    int rows;
    uint16_t column;
    int count;
    int stride;
    int colour;       // 0: all black; 1: colour; 2: black up to the middle, then colour
    bool drawn_first; // colour drawn on the rows before the run
};

// The planes of a run, a pattern with zeros in it.
struct run_planes {
    std::vector<uint8_t> p[3];
    run_planes(const pixel_run_case& c) {
        const size_t size = static_cast<size_t>(c.rows - 1) * c.stride + c.count + 1;
        for (int q = 0; q < 3; ++q) {
            p[q].resize(size);
            for (size_t i = 0; i < size; ++i) {
                const int column = c.stride > 0 ? static_cast<int>(i % c.stride) : static_cast<int>(i);
                const bool black = c.colour == 0 || (c.colour == 2 && column < c.count / 2);
                p[q][i] = black ? 0 : static_cast<uint8_t>((i * 37 + q * 101 + 11) % 7 == 0 ? 0 : i * 13 + q * 71 + 1);
            }
        }
    }
};

void write_one(uint16_t port, uint16_t value, bool word) {
    if (word) {
        sim_board_out_word(port, value);
    } else {
        sim_board_out_byte(port, static_cast<uint8_t>(value));
    }
}

// Colour over the rows the run covers (those on the screen), with latches
// left somewhere else.
void draw_first(const pixel_run_case& c) {
    for (int k = -1; k <= c.rows; ++k) {
        sim_board_out_word(PORT_Y, static_cast<uint16_t>(c.row + k));
        for (int i = 0; i < 640; i += 5) {
            sim_board_out_word(PORT_X, static_cast<uint16_t>(i));
            sim_board_out_byte(PORT_RED, 200);
            sim_board_out_byte(PORT_GREEN, 100);
            sim_board_out_byte(PORT_BLUE, 50);
        }
    }
    sim_board_out_word(PORT_Y, 3);
    sim_board_out_word(PORT_X, 4);
}

// What a few writes after the run show of the latches it left: a blue byte
// alone, which uses the column, row, red and green latched; a black pixel;
// and a pixel on the next row.
void probe(const pixel_run_case& c) {
    sim_board_out_byte(PORT_BLUE, 77);
    sim_board_out_word(PORT_X, static_cast<uint16_t>(c.column + 1));
    sim_board_out_byte(PORT_RED, 0);
    sim_board_out_byte(PORT_GREEN, 0);
    sim_board_out_byte(PORT_BLUE, 0);
    sim_board_out_word(PORT_X, static_cast<uint16_t>(c.column + 2));
    sim_board_out_byte(PORT_BLUE, 0);
}

std::vector<uint8_t> picture() {
    const uint8_t* p = sim_board_picture();
    return std::vector<uint8_t>(p, p + SCREEN_WIDTH * SCREEN_HEIGHT * 3);
}

const pixel_run_case cases[] = {
    {"an MCU of 16 x 16 on a fresh board", 0, 16, 0, 16, 16, 1, false},
    {"an MCU of 8 x 8 over colour", 40, 8, 320, 8, 16, 1, true},
    {"an MCU of 16 x 16 over colour", 16, 16, 624, 16, 16, 1, true},
    {"seven rows of eight over colour", 300, 7, 8, 8, 16, 1, true},
    {"rows of eight over colour, crossing row 400", 396, 8, 0, 8, 16, 1, true},
    {"an MCU cut by the picture's edge", 100, 16, 600, 5, 16, 1, false},
    {"one screen row", 399, 1, 0, 640, 0, 1, false},
    {"black, then colour, on fresh rows", 10, 16, 32, 16, 16, 2, false},
    {"black over colour", 10, 16, 32, 16, 16, 0, true},
    {"black on fresh rows stores nothing", 10, 3, 0, 640, 640, 0, false},
    {"clipped at column 640", 200, 4, 630, 16, 16, 1, true},
    {"wholly right of the screen", 200, 4, 700, 16, 16, 1, true},
    {"clipped at row 400", 392, 16, 64, 16, 16, 1, false},
    {"wholly below the screen", 400, 16, 64, 16, 16, 1, false},
    {"rows wrapping to the top", 65530, 16, 64, 16, 16, 1, true},
    {"columns wrapping to the left", 7, 3, 65530, 16, 16, 1, true},
    {"no pixels: the row words alone", 9, 3, 5, 0, 16, 1, true},
    {"a run of 47: 16, 16, 8 and 7", 50, 3, 100, 47, 47, 1, false},
    {"a run of 25", 60, 2, 0, 25, 30, 2, false},
    {"a row of 631: 16 at a time, 8, then 7", 201, 1, 3, 631, 0, 2, false},
    {"rows across the end of the picture's first pages", 12, 8, 200, 16, 16, 1, false},
};

// Grey comes as one plane for all three (the mono strips), which the board
// stores in a way of its own.
struct store_kind {
    const char* name;
    bool plain;
    bool grey;
};
const store_kind store_kinds[] = {
    {"vector stores", false, false},
    {"plain stores", true, false},
    {"vector stores, grey", false, true},
    {"plain stores, grey", true, true},
};

TEST(PixelRun, LeavesTheBoardAsItsPortWritesDo) {
    for (const store_kind& kind : store_kinds) {
        const bool plain = kind.plain;
        for (const pixel_run_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
            const run_planes planes(c);
            const uint8_t* r = planes.p[0].data();
            const uint8_t* g = kind.grey ? r : planes.p[1].data();
            const uint8_t* b = kind.grey ? r : planes.p[2].data();

            // The writes one by one, as the recording platform logs them.
            record_platform_reset();
            out_pixels(c.row, c.rows, c.column, c.count, r, g, b, c.stride);
            const std::vector<port_write> writes = record_platform.writes;
            ASSERT_EQ(writes.size(), static_cast<size_t>(c.rows) * (1 + 4 * c.count));
            EXPECT_EQ(writes.front(), (port_write{PORT_Y, c.row, true}));

            sim_board_reset();
            if (c.drawn_first) draw_first(c);
            for (const port_write& w : writes) write_one(w.port, w.value, w.word);
            const sim_board_state by_writes = sim_board;
            const std::vector<uint8_t> picture_by_writes = picture();
            probe(c);
            const std::vector<uint8_t> probed_by_writes = picture();

            sim_board_reset();
            sim_board.plain_stores = plain;
            if (c.drawn_first) draw_first(c);
            sim_board_out_pixels(c.row, c.rows, c.column, c.count, r, g, b, c.stride);
            sim_board.plain_stores = false;
            EXPECT_EQ(sim_board.row, by_writes.row);
            EXPECT_EQ(sim_board.column, by_writes.column);
            EXPECT_EQ(sim_board.red, by_writes.red);
            EXPECT_EQ(sim_board.green, by_writes.green);
            EXPECT_EQ(sim_board.stored_columns, by_writes.stored_columns);
            EXPECT_EQ(sim_board.row_start, by_writes.row_start);
            EXPECT_EQ(std::memcmp(sim_board.row_drawn, by_writes.row_drawn, sizeof by_writes.row_drawn), 0);
            EXPECT_TRUE(picture() == picture_by_writes);
            probe(c);
            EXPECT_TRUE(picture() == probed_by_writes);
        }
    }
}

// The recording platform's writes for a run are the pixel protocol's: the
// row word, then per pixel the column word and red, green, blue.
TEST(PixelRun, RecordedAsThePixelProtocol) {
    const uint8_t r[] = {1, 2, 0, 0, 5, 6}, g[] = {7, 8, 0, 0, 9, 10}, b[] = {11, 12, 0, 0, 13, 14};
    record_platform_reset();
    out_pixels(398, 2, 65535, 2, r, g, b, 4);
    const std::vector<port_write> expected = {
        {PORT_Y, 398, true},  {PORT_X, 65535, true}, {PORT_RED, 1, false},  {PORT_GREEN, 7, false},
        {PORT_BLUE, 11, false}, {PORT_X, 0, true},   {PORT_RED, 2, false},  {PORT_GREEN, 8, false},
        {PORT_BLUE, 12, false}, {PORT_Y, 399, true}, {PORT_X, 65535, true}, {PORT_RED, 5, false},
        {PORT_GREEN, 9, false}, {PORT_BLUE, 13, false}, {PORT_X, 0, true},  {PORT_RED, 6, false},
        {PORT_GREEN, 10, false}, {PORT_BLUE, 14, false},
    };
    EXPECT_EQ(record_platform.writes, expected);
}

}  // namespace
