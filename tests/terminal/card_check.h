// Where the test card should appear in a pane, and whether it does.
#pragma once

#include <string>
#include <vector>

#include "tmux_pane.h"

struct cell_box {
    int top, left, width, height;  // cells
};

// The board's 640 x 400 picture with square pixels, as large as fits into
// columns x rows cells that are twice as tall as they are wide (tmux's
// cells), centred or at the top left.
cell_box fitted_box(int columns, int rows, bool centred);

// The smallest box that holds every painted cell from first_row on;
// width 0 when nothing is painted.
cell_box painted_box(const pane_rows& cells, int first_row = 0);

// Looks at the centre of every field of the test card inside box and
// describes each field that does not show its own colour there. Fields that
// start at or below picture row drawn_rows must show black instead (a
// picture cut short by an error).
std::vector<std::string> card_mismatches(const pane_rows& cells, const cell_box& box, int drawn_rows = 400);

std::string describe(const cell_box& box);
