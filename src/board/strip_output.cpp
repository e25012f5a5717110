// Strips to the board: cropped to the picture and to the 640 x 400 screen
// (board_shown_area), placed by x_offset and screen_x, a screen row at a
// time: its row word, then per pixel the column and the colour bytes.

#include <cstring>

#include "board/board.h"
#include "board/board_ports.h"
#include "platform/platform.h"
#include "main/decoder_state.h"

namespace {

// The strip's rows that hold picture, vmax x 8 at most.
int picture_rows(int16_t first_row) {
    const int rows = decoder_state.vmax * 8;
    const int left = decoder_state.height - first_row;
    return left < rows ? left : rows;
}

// One screen row: columns screen_x .. screen_x + columns - 1 from the planes.
void put_row(int y, int columns, const uint8_t* r, const uint8_t* g, const uint8_t* b) {
    out_pixels(static_cast<uint16_t>(y), 1, static_cast<uint16_t>(decoder_state.screen_x), columns, r, g, b, 0);
}

}  // namespace

void put_strip(int16_t first_row) {
    const decoder_state_record& ds = decoder_state;
    const shown_area area = board_shown_area(MODE_COLOUR);
    const int columns = area.right - area.left;
    const int rows = picture_rows(first_row);
    for (int i = 0; i < rows; ++i) {
        const int y = first_row + i;
        if (y >= area.bottom) return;
        put_row(y, columns, ds.rows[0][i] + ds.x_offset, ds.rows[1][i] + ds.x_offset, ds.rows[2][i] + ds.x_offset);
    }
}

void put_strip_mono(int16_t first_row) {
    const decoder_state_record& ds = decoder_state;
    const shown_area area = board_shown_area(MODE_MONO);
    const int columns = area.right - area.left;
    const int rows = picture_rows(first_row);
    for (int i = 0; i < rows; ++i) {
        const int y = first_row + i;
        if (y >= area.bottom) return;
        const uint8_t* grey = ds.rows[0][i] + ds.x_offset;
        put_row(y, columns, grey, grey, grey);
    }
}

// 2 x 2 averages. x_offset counts full-resolution strip columns here.
void put_strip_half(int16_t first_row) {
    const decoder_state_record& ds = decoder_state;
    const shown_area area = board_shown_area(MODE_HALF);
    const int columns = (area.right - area.left) / 2;
    const int last = picture_rows(first_row) - 1;
    for (int i = 0; i < last; i += 2) {
        if (first_row + i >= area.bottom) return;
        const int y = (first_row + i) / 2;
        // The row's averages first, plane by plane (3 x 640 bytes on the
        // stack): apart from the port writes, the sums are a plain loop over
        // bytes that the compiler can keep in registers and widen, where
        // beside each pixel's writes every sum would wait on them.
        // Each pair of source bytes is read as one 16-bit word, whose two
        // bytes are summed whatever the byte order: the compiler then works
        // on 16-bit lanes, with no gathering of every other byte.
        uint8_t v[3][SCREEN_WIDTH];
        for (int p = 0; p < 3; ++p) {
            const uint8_t* top = ds.rows[p][i] + ds.x_offset;
            const uint8_t* bottom = ds.rows[p][i + 1] + ds.x_offset;
            for (int j = 0; j < columns; ++j) {
                uint16_t t, u;
                std::memcpy(&t, top + 2 * j, sizeof t);
                std::memcpy(&u, bottom + 2 * j, sizeof u);
                v[p][j] = static_cast<uint8_t>(((t & 0xFF) + (t >> 8) + (u & 0xFF) + (u >> 8)) / 4);
            }
        }
        put_row(y, columns, v[0], v[1], v[2]);
    }
}

// One pixel per block; rows past the bottom of the screen wrap to the top.
void put_strip_eighth(int16_t first_row) {
    const decoder_state_record& ds = decoder_state;
    const shown_area area = board_shown_area(MODE_EIGHTH);
    const int columns = (area.right - area.left) / 8;
    const int base = first_row / 8;
    int rows = ds.vmax;
    if ((static_cast<int32_t>(ds.height) + 7) / 8 < base + ds.vmax) rows = (ds.height - first_row + 7) / 8;
    for (int i = 0; i < rows; ++i) {
        put_row((base + i) % SCREEN_HEIGHT, columns, ds.rows[0][i] + ds.x_offset, ds.rows[1][i] + ds.x_offset,
                ds.rows[2][i] + ds.x_offset);
    }
}
