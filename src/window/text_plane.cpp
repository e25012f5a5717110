/*
 * Turns Shift-JIS bytes, one per call, into cells of a fixed grid. A byte is held as a lead, moves
 * the cursor, is dropped, or reaches place, which may wrap through new_line first. All state
 * between calls lives in the plane, so bytes must come in order.
 */
#include "window/text_plane.h"

#include <cstring>

namespace {

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

void new_line(text_plane& plane) {
    plane.column = 0;
    if (plane.row + 1 < TEXT_ROWS) {
        ++plane.row;
        return;
    }
    // Source and target rows overlap, hence memmove; the cursor stays on row 24.
    std::memmove(plane.cells[0], plane.cells[1], sizeof plane.cells[0] * (TEXT_ROWS - 1));
    std::memset(plane.cells[TEXT_ROWS - 1], 0, sizeof plane.cells[0]);
}

// A character of width cells at the cursor, on the next line when it would
// not fit on this one.
void place(text_plane& plane, uint16_t code, int width) {
    // At column 79 a single still fits (80), a double wraps (81).
    if (plane.column + width > TEXT_COLUMNS) new_line(plane);
    text_cell* cell = &plane.cells[plane.row][plane.column];
    if (width == 1) {
        cell[0] = {code, CELL_SINGLE};
    } else {
        cell[0] = {code, CELL_DOUBLE_LEFT};
        cell[1] = {code, CELL_DOUBLE_RIGHT};
    }
    plane.column = static_cast<int16_t>(plane.column + width);
}

}  // namespace

void text_plane_clear(text_plane& plane) { std::memset(&plane, 0, sizeof plane); }

void text_plane_put(text_plane& plane, uint8_t byte) {
    if (plane.lead != 0) {
        uint8_t lead = plane.lead;
        plane.lead = 0;
        if (is_trail(byte)) {
            place(plane, static_cast<uint16_t>(lead << 8 | byte), 2);
            return;
        }
        // A lead byte without its trail stands alone.
        place(plane, lead, 1);
    }
    // The byte after a broken lead is handled afresh: 0x81 then LF places 0x81, then starts a
    // line.
    if (is_lead(byte)) {
        plane.lead = byte;
        return;
    }
    switch (byte) {
    case '\r': plane.column = 0; return;
    case '\n': new_line(plane); return;
    case '\t': {
        // Column 8 goes to 16; 72 to 79 give 80, so a new line.
        int next = (plane.column / 8 + 1) * 8;
        if (next >= TEXT_COLUMNS) {
            new_line(plane);
        } else {
            plane.column = static_cast<int16_t>(next);
        }
        return;
    }
    case '\b':
        // Only the cursor moves; the cell keeps its character.
        if (plane.column > 0) --plane.column;
        return;
    default: break;
    }
    if (byte < 0x20 || byte == 0x7F) return;
    place(plane, byte, 1);
}
