// The window's text screen, cell by cell: Shift-JIS widths, the controls,
// wrapping at column 80 and scrolling below line 25.

#include "window/text_plane.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A row as bytes again: a double-byte character gives its two bytes once,
// an empty cell a space; trailing spaces dropped.
std::string row_text(const text_plane& plane, int row) {
    std::string out;
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        const text_cell& cell = plane.cells[row][c];
        if (cell.kind == CELL_SINGLE) out += static_cast<char>(cell.code);
        if (cell.kind == CELL_DOUBLE_LEFT) {
            out += static_cast<char>(cell.code >> 8);
            out += static_cast<char>(cell.code & 0xFF);
        }
        if (cell.kind == CELL_EMPTY) out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

text_plane written(const std::string& bytes) {
    text_plane plane;
    text_plane_clear(plane);
    for (char b : bytes) text_plane_put(plane, static_cast<uint8_t>(b));
    return plane;
}

struct layout_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // the first rows, as row_text gives them
    int row, column;                // the cursor
};

TEST(TextPlane, LayoutAsTheConsoleShowedIt) {
    const std::string kanji = "\x8E\xCA";  // 写, two cells
    const std::string sixty_eight(68, 'a');
    const std::string seventy_nine(79, 'b');
    const std::string eighty(80, 'c');
    const layout_case cases[] = {
        {"ASCII", "MIRANO", {"MIRANO"}, 0, 6},
        {"LF starts a new line", "ab\ncd", {"ab", "cd"}, 1, 2},
        {"CR returns, overwriting", "abc\rX", {"Xbc"}, 0, 1},
        {"double-byte: two cells", kanji + "x", {kanji + "x"}, 0, 3},
        {"half-width katakana: one cell", "\xB6\xB0x", {"\xB6\xB0x"}, 0, 3},
        {"half-width katakana at column 79: no pair", seventy_nine + "\xB6\xB0", {seventy_nine + "\xB6", "\xB0"}, 1, 1},
        {"TAB to the next multiple of 8", "a\tb\t\tc", {"a       b               c"}, 0, 25},
        {"TAB from column 8", std::string(8, 'x') + "\ty", {"xxxxxxxx        y"}, 0, 17},
        {"TAB past column 72 starts a new line", sixty_eight + "\t\t|", {sixty_eight, "|"}, 1, 1},
        {"BS steps back", "ab\bX", {"aX"}, 0, 2},
        {"BS at the left edge stays", "\bX", {"X"}, 0, 1},
        {"BS from a full line steps back into it", eighty + "\bX", {std::string(79, 'c') + "X"}, 0, 80},
        {"BEL and other controls show nothing", "a\a\x01" "b", {"ab"}, 0, 2},
        {"80 characters fill the line", eighty, {eighty}, 0, 80},
        {"the 81st goes to the next line", eighty + "d", {eighty, "d"}, 1, 1},
        {"LF after a full line: one new line", eighty + "\nd", {eighty, "d"}, 1, 1},
        {"double-byte at column 79 moves to the next line", seventy_nine + kanji, {seventy_nine, kanji}, 1, 2},
        {"double-byte at column 78 fits", std::string(78, 'e') + kanji, {std::string(78, 'e') + kanji}, 0, 80},
        {"a lead byte without a trail stands alone", "\x8E\n", {"\x8E"}, 1, 0},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        text_plane plane = written(c.bytes);
        for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row_text(plane, static_cast<int>(r)), c.rows[r]) << "row " << r;
        EXPECT_EQ(row_text(plane, static_cast<int>(c.rows.size())), "");
        EXPECT_EQ(plane.row, c.row);
        EXPECT_EQ(plane.column, c.column);
    }
}

// TAB goes to the next multiple of 8; from columns 72 to 79, where the next
// one is the line's end, to the start of the next line.
TEST(TextPlane, TabFromEveryColumnOfTheLastStop) {
    for (int column = 64; column < TEXT_COLUMNS; ++column) {
        SCOPED_TRACE(column);
        text_plane plane = written(std::string(static_cast<size_t>(column), 'x') + "\t");
        if (column < 72) {
            EXPECT_EQ(plane.row, 0);
            EXPECT_EQ(plane.column, 72);
        } else {
            EXPECT_EQ(plane.row, 1);
            EXPECT_EQ(plane.column, 0);
        }
    }
}

// Every lead byte of Shift-JIS starts a pair, 81-9F and E0-FC (F0-F9 are
// CP932's user-defined characters, FA-FC IBM's extensions); 80, A0 and
// FD-FF never do, and stand alone.
TEST(TextPlane, EveryLeadByteStartsAPair) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        SCOPED_TRACE(lead);
        const bool is_lead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        text_plane plane = written(std::string(1, static_cast<char>(lead)) + "\x40");
        if (is_lead) {
            EXPECT_EQ(plane.cells[0][0].kind, CELL_DOUBLE_LEFT);
            EXPECT_EQ(plane.cells[0][0].code, lead << 8 | 0x40);
            EXPECT_EQ(plane.cells[0][1].kind, CELL_DOUBLE_RIGHT);
            EXPECT_EQ(plane.column, 2);
        } else {
            EXPECT_EQ(plane.cells[0][0].kind, CELL_SINGLE);
            EXPECT_EQ(plane.cells[0][1].kind, CELL_SINGLE);
            EXPECT_EQ(plane.cells[0][1].code, 0x40);
        }
    }
}

// A line feed on line 25 moves every line up one; the top line is lost.
TEST(TextPlane, LineFeedBelowTheLastLineScrolls) {
    std::string bytes;
    for (int i = 0; i < 30; ++i) bytes += "line " + std::to_string(i) + "\n";
    text_plane plane = written(bytes);
    // Lines 6 to 29 on rows 0 to 23, the cursor on the empty last row.
    for (int r = 0; r < TEXT_ROWS - 1; ++r) EXPECT_EQ(row_text(plane, r), "line " + std::to_string(r + 6));
    EXPECT_EQ(row_text(plane, TEXT_ROWS - 1), "");
    EXPECT_EQ(plane.row, TEXT_ROWS - 1);
    EXPECT_EQ(plane.column, 0);
    // Wrapping on the last line scrolls too.
    text_plane_put(plane, 'x');
    for (int i = 0; i < TEXT_COLUMNS; ++i) text_plane_put(plane, 'y');
    EXPECT_EQ(row_text(plane, TEXT_ROWS - 2), "x" + std::string(79, 'y'));
    EXPECT_EQ(row_text(plane, TEXT_ROWS - 1), "y");
    EXPECT_EQ(row_text(plane, 0), "line 7");
}

}  // namespace
