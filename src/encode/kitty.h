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
