// Drives the board stages directly: a decoder_state set up by hand, strip
// planes owned by the test, and the recorded port traffic read back as the
// board's pixel protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headless/platform_record.h"
#include "viewer_run.h"

// Zeroed state with the viewer's defaults, then this picture and mode; the
// recording platform is emptied and the simulated board reset.
void set_picture(int width, int height, int hmax, int vmax, uint16_t mode, int16_t x_offset = 0,
                 int16_t clear_mode = 1);
// Sets the sampling factors of component-table entries 0, 1 and 2 and a scan
// naming them in frame order.
void set_factors(int h0, int v0, int h1, int v1, int h2, int v2);
// fill_strip_eighth_run for the one MCU at x, the MCU's blocks planned for
// the scan as it stands, with the means that element 0 of its blocks holds.
void fill_strip_eighth_from_blocks(int16_t x);

// Strip planes owned by the test, hooked into decoder_state.rows.
struct test_strip {
    int width;
    int rows;
    std::vector<uint8_t> planes[3];
    test_strip(int width, int rows);
    uint8_t& at(int plane, int row, int column) { return planes[plane][static_cast<size_t>(row) * width + column]; }
};

struct pixel_event {
    int row;
    int column;
    uint8_t r, g, b;
};

// The traffic read back by the pixel protocol: a row word, then per pixel
// a column word and the red, green and blue bytes. `problem` names the
// first write that breaks the protocol, or is empty.
struct board_traffic {
    std::vector<pixel_event> pixels;
    std::vector<int> row_writes;  // every PORT_Y value, in order
    std::string problem;
};
board_traffic read_traffic(const std::vector<port_write>& writes, size_t from = 0);

// The port writes of one sweep that clears the board: 400 rows, each its
// row word and then columns 639 down to 0, each pixel black.
std::vector<port_write> clear_sweep();
