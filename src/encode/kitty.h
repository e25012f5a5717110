// Pictures for terminals that speak kitty's graphics protocol, sent as
// compressed PNG data: a few dozen kilobytes for a drawing, where the raw
// pixels of a full window take megabytes.
#pragma once

#include <cstdint>
#include <string>

// Commands that send an RGB picture (three bytes a pixel) to the terminal
// as image number id, kept there but not shown. The terminal is asked never
// to answer these commands, so nothing reaches the keyboard input.
std::string kitty_transmit(const uint8_t* rgb, int width, int height, int id);

// Shows image id with its top left corner at the cursor, scaled to cover
// columns x rows cells; the cursor moves past it as past text.
std::string kitty_place(int id, int columns, int rows);

// Takes every image off the screen but keeps their data for kitty_place.
// (Erasing the whole screen would delete the data as well.)
std::string kitty_remove_placements();

// The commands that carry a base64 payload as image number id: kitty takes
// it in pieces of at most 4096 bytes, each but the last marked as followed
// by more.
std::string kitty_pieces(const std::string& payload, int id);

// Deletes image id and its data (its placements everywhere with it).
std::string kitty_delete(int id);

// A virtual placement of image id over columns x rows cells, shown where
// the text holds its Unicode placeholders (kitty 0.28 and later): the
// picture is then text to a multiplexer, which keeps it in its pane.
std::string kitty_virtual_place(int id, int columns, int rows);

// The most rows placeholders can name.
int kitty_placeholder_rows();

// One row of placeholders, columns cells wide, for image id (below 256:
// its number is the 256-colour foreground, which every multiplexer passes).
std::string kitty_placeholder_row(int id, int row, int columns);
