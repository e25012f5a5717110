/*
 * Works out where the test card belongs in a grid of terminal cells, finds where something was
 * painted, and compares the colours there with the card's fields. fitted_box computes the expected
 * box from the pane size alone, while painted_box measures the captured cells. card_mismatches
 * takes such a box, scales each field's centre into it and judges the colours of that one cell.
 * Rows and columns count from 0.
 */
#include "card_check.h"

#include <climits>
#include <cmath>
#include <sstream>

#include "test_card_layout.h"

namespace {

// Squared distance, enough for comparing and free of rounding.
int distance2(const rgb& a, int r, int g, int b) {
    return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

// The field whose colour is nearest to c.
const test_card_field* nearest_field(const rgb& c) {
    const test_card_field* best = nullptr;
    int best_d = INT_MAX;
    for (const test_card_field& f : TEST_CARD_FIELDS) {
        // The strict comparison lets the earlier field win a tie.
        int d = distance2(c, f.red, f.green, f.blue);
        if (d < best_d) best_d = d, best = &f;
    }
    return best;
}

std::string colour_text(const rgb& c) {
    std::ostringstream s;
    s << "(" << c.r << "," << c.g << "," << c.b << ")";
    return s.str();
}

}  // namespace

cell_box fitted_box(int columns, int rows, bool centred) {
    // One cell is 1 x 2 picture units; the picture is 640:400 units.
    double cells_wide_per_row = 2.0 * TEST_CARD_WIDTH / TEST_CARD_HEIGHT;
    int width = 0;
    int height = 0;
    // The height limits the size if the full-height picture fits the width. At 3.2 columns per
    // row, 80 x 24 cells give 76.8, so 77 x 24; 40 x 24 is limited by width and gives 40 x 13.
    if (rows * cells_wide_per_row <= columns) {
        height = rows;
        width = static_cast<int>(std::lround(rows * cells_wide_per_row));
    } else {
        width = columns;
        height = static_cast<int>(std::lround(columns / cells_wide_per_row));
    }
    if (!centred) return {0, 0, width, height};
    // An odd spare cell goes to the right or the bottom: 77 columns in 80 start at column 1.
    return {(rows - height) / 2, (columns - width) / 2, width, height};
}

cell_box painted_box(const pane_rows& cells, int first_row) {
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (int y = first_row; y < static_cast<int>(cells.size()); ++y) {
        for (int x = 0; x < static_cast<int>(cells[y].size()); ++x) {
            if (!is_painted(cells[y][x])) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // bottom is still -1 only if no cell was painted; the limits must not be used then.
    if (bottom < 0) return {0, 0, 0, 0};
    return {top, left, right - left + 1, bottom - top + 1};
}

std::vector<std::string> card_mismatches(const pane_rows& cells, const cell_box& box, int drawn_rows) {
    std::vector<std::string> wrong;
    for (const test_card_field& f : TEST_CARD_FIELDS) {
        // Multiplies before dividing, as the integer quotient width / 640 would be 0 for a usual
        // pane. Centre 320 in a box 77 wide at column 1 gives 38 + 1 = 39.
        int x = box.left + (f.left + f.right) / 2 * box.width / TEST_CARD_WIDTH;
        int y = box.top + (f.top + f.bottom) / 2 * box.height / TEST_CARD_HEIGHT;
        std::ostringstream place;
        place << f.name << " at row " << y << " column " << x;
        std::string where = place.str();
        if (y >= static_cast<int>(cells.size()) || x >= static_cast<int>(cells[y].size())) {
            wrong.push_back(where + ": outside the pane");
            continue;
        }
        std::vector<rgb> shown = shown_colours(cells[y][x]);
        if (shown.empty()) wrong.push_back(where + ": not painted");
        bool black = f.top >= drawn_rows;
        for (const rgb& c : shown) {
            // Every colour in the cell must pass, and each failing one adds its own entry. Black
            // has some tolerance: (27,27,27) passes with 2187 against 2304, (28,28,28) fails with
            // 2352. Otherwise the nearest field must be this very table element, so exact shades
            // are not required.
            bool right = black ? distance2(c, 0, 0, 0) < 48 * 48 : nearest_field(c) == &f;
            if (!right) wrong.push_back(where + (black ? " (black)" : "") + ": shows " + colour_text(c));
        }
    }
    return wrong;
}

std::string describe(const cell_box& box) {
    std::ostringstream s;
    // Both ends are inclusive, hence the - 1.
    s << "rows " << box.top << ".." << box.top + box.height - 1 << ", columns " << box.left << ".."
      << box.left + box.width - 1;
    return s.str();
}
