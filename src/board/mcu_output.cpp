// Block mode: each decoded MCU straight onto the board, converted from the
// block area by the colour strips' own conversion into planes of its own
// (768 bytes), then handed to the board as one rectangle of pixels (the
// port writes of its rows, in order).

#include "board/board.h"
#include "platform/platform.h"
#include "main/decoder_state.h"
#include "picture/picture.h"

namespace {

// The whole MCU, 8 lw x 8 lh pixels, also those the edge limits leave
// out: one scratch MCU for the whole run, outside decoder_state (its header
// names it). Nothing is kept in it from one MCU to the next, as every pixel
// written is converted first.
using mcu_planes = uint8_t[3][16][16];
mcu_planes scratch;

// The conversion's row tables into the scratch planes, which never change:
// made when the program is loaded, not per MCU.
struct scratch_row_tables {
    row_table rows[3];
};
constexpr scratch_row_tables rows_into(mcu_planes& planes) {
    scratch_row_tables t{};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 16; ++i) t.rows[p][i] = planes[p][i];
    }
    return t;
}
constinit scratch_row_tables scratch_rows = rows_into(scratch);

const mcu_planes& convert_mcu(int lw, int lh) {
    convert_mcu_fast(lw, lh, scratch_rows.rows);
    return scratch;
}

// The MCU's rows that hold picture and lie above the shown area's bottom
// (the writer stops at the first row that reaches it).
int mcu_rows(int16_t mcu_row, int height) {
    const int left = decoder_state.height - mcu_row;
    const int rows = left < height ? left : height;
    const int32_t above = board_shown_area(MODE_BLOCK).bottom - mcu_row;
    return above < rows ? static_cast<int>(above) : rows;
}

// Columns 0 .. columns - 1 of the first `rows` rows, from screen column
// `screen` on.
void put_converted(const mcu_planes& m, int16_t mcu_row, int rows, int screen, int columns) {
    if (rows <= 0) return;
    out_pixels(static_cast<uint16_t>(mcu_row), rows, static_cast<uint16_t>(screen), columns, &m[0][0][0],
               &m[1][0][0], &m[2][0][0], sizeof m[0][0]);
}

// Luma one block wide (h1v1, h1v2): eight columns, or up to the width.
template <int LH>
void put_mcu_narrow(int16_t mcu_col, int16_t mcu_row) {
    const decoder_state_record& ds = decoder_state;
    const int rows = mcu_rows(mcu_row, 8 * LH);
    const int left = ds.width - mcu_col;
    const int columns = left < 8 ? left : 8;
    const int screen = mcu_col - ds.x_offset + ds.screen_x;
    const auto& m = convert_mcu(1, LH);
    put_converted(m, mcu_row, rows, screen, columns);
}

// Luma two blocks wide (h2v1, h2v2): pixels in pairs sharing one chroma
// sample. An odd limit draws the pair's right pixel one column past the
// picture's edge, from the MCU's sample there.
template <int LH>
void put_mcu_wide(int16_t mcu_col, int16_t mcu_row) {
    const decoder_state_record& ds = decoder_state;
    const int rows = mcu_rows(mcu_row, 8 * LH);
    // Whole pairs up to the picture's edge, at most the MCU's 16 columns.
    const int left = (ds.width - mcu_col + 1) / 2 * 2;
    const int pairs_end = left < 16 ? left : 16;
    const int screen = mcu_col - ds.x_offset + ds.screen_x;
    const auto& m = convert_mcu(2, LH);
    // The pairs of both blocks in one run of columns.
    put_converted(m, mcu_row, rows, screen, pairs_end);
}

}  // namespace

void put_mcu_h1v1(int16_t mcu_col, int16_t mcu_row) { put_mcu_narrow<1>(mcu_col, mcu_row); }
void put_mcu_h1v2(int16_t mcu_col, int16_t mcu_row) { put_mcu_narrow<2>(mcu_col, mcu_row); }
void put_mcu_h2v1(int16_t mcu_col, int16_t mcu_row) { put_mcu_wide<1>(mcu_col, mcu_row); }
void put_mcu_h2v2(int16_t mcu_col, int16_t mcu_row) { put_mcu_wide<2>(mcu_col, mcu_row); }
