// What the board displays, drawn in the terminal: the picture
// while the board's display is on, black while it is off.
#pragma once

// Fills the alternate screen, centred, as large as the terminal allows.
// The drawing stops where it is when the window's size changes meanwhile
// (that size is drawn next): false then.
bool picture_draw_screen();

// The same, after the window changed its size while the picture was shown:
// what the terminal still holds of the picture is used again. A key that
// comes meanwhile stops it too, so that the key wait ends at once.
bool picture_redraw_screen();

// Leaves the picture on the normal screen below the text, for a run that
// ends with the board still showing it.
void picture_draw_below();

// Whether this terminal can show the picture at all; asks it on first use.
bool picture_possible();
