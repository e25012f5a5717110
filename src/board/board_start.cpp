// Start-up, clearing and placement of the full-colour board.

#include <cstdint>

#include "board/board.h"
#include "board/pixel.h"
#include "main/decoder_state.h"

// A 6845-type controller programmed for 640 x 400: 80 columns of 8 pixels
// (R1), 25 character rows (R6) of 16 scan lines (R9 = 15). Value, register.
const uint8_t crtc_init_table[15][2] = {
    {0x6B, 0x00}, {0x50, 0x01}, {0x5B, 0x02}, {0x0E, 0x03}, {0x1A, 0x04},
    {0x02, 0x05}, {0x19, 0x06}, {0x19, 0x07}, {0x80, 0x08}, {0x0F, 0x09},
    {0xFF, 0x0C}, {0xFF, 0x0D}, {0x01, 0x1B}, {0x8C, 0x1E}, {0x00, 0x1F},
};

namespace {

constexpr uint8_t GDC_BLANK = 0x0C;  // blanking, display-enable cleared

// The displayed size in this mode; 32-bit, as a width near 32767 plus 7
// would wrap in 16 bits.
void displayed_size(int32_t* width, int32_t* height) {
    const int32_t w = decoder_state.width;
    const int32_t h = decoder_state.height;
    switch (decoder_state.output_mode) {
    case MODE_HALF:
        *width = (w + 1) / 2;
        *height = (h + 1) / 2;
        break;
    case MODE_EIGHTH:
        *width = (w + 7) / 8;
        *height = (h + 7) / 8;
        break;
    default:
        *width = w;
        *height = h;
        break;
    }
}

void clear_board() {
    for (uint16_t row = 0; row < SCREEN_HEIGHT; ++row) {
        board_row(row);
        for (int column = SCREEN_WIDTH - 1; column >= 0; --column) board_pixel(column, 0, 0, 0);
    }
}

}  // namespace

void board_start() {
    decoder_state_record& ds = decoder_state;
    int32_t shown_width;
    int32_t shown_height;
    displayed_size(&shown_width, &shown_height);

    out_byte(PORT_GDC_COMMAND, GDC_BLANK);
    out_byte(PORT_DISPLAY, 1);
    for (const auto& entry : crtc_init_table) {
        out_byte(PORT_CRTC_INDEX, entry[1]);
        out_byte(PORT_CRTC_DATA, entry[0]);
    }

    const bool partial = shown_width < SCREEN_WIDTH || shown_height < SCREEN_HEIGHT;
    if (ds.clear_mode == 2 || (ds.clear_mode == 1 && partial)) clear_board();

    ds.screen_x = static_cast<int16_t>(shown_width < SCREEN_WIDTH ? (SCREEN_WIDTH - shown_width) / 2 : 0);

    if (shown_width <= SCREEN_WIDTH) {
        ds.x_offset = 0;
    } else if (ds.x_offset < 0 || ds.x_offset > shown_width - SCREEN_WIDTH) {
        ds.x_offset = static_cast<int16_t>(shown_width - SCREEN_WIDTH);  // a negative -o shows the right end
    }
    if (ds.output_mode == MODE_BLOCK) {
        // Drawn MCUs then tile the screen from its left edge.
        const int16_t mcu_width = static_cast<int16_t>(ds.hmax * 8);
        ds.x_offset = static_cast<int16_t>(ds.x_offset / mcu_width * mcu_width);
    }
}

shown_area board_shown_area(uint16_t mode) {
    const decoder_state_record& ds = decoder_state;
    const int32_t left = ds.x_offset;
    switch (mode) {
    case MODE_HALF: {
        // Two source columns and two rows per screen pixel, from x_offset.
        const int32_t columns = ds.width / 2 < SCREEN_WIDTH ? ds.width / 2 : SCREEN_WIDTH;
        return {left, left + 2 * columns, 2 * SCREEN_HEIGHT};
    }
    case MODE_EIGHTH: {
        // Strip column c holds image columns 8c .. 8c + 7; rows past the
        // screen wrap to its top, so every row is shown.
        const int32_t blocks = (static_cast<int32_t>(ds.width) + 7) / 8;
        const int32_t columns = blocks < SCREEN_WIDTH ? blocks : SCREEN_WIDTH;
        return {8 * left, 8 * (left + columns), INT32_MAX};
    }
    default: {
        const int32_t columns = ds.width < SCREEN_WIDTH ? ds.width : SCREEN_WIDTH;
        return {left, left + columns, SCREEN_HEIGHT};
    }
    }
}

void board_off() {
    out_byte(PORT_DISPLAY, 0);
}
