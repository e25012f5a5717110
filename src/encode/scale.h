// The board's picture resized for a terminal image, and the size such an
// image may take.
#pragma once

#include <cstdint>
#include <vector>

// The largest width x height with exactly the board's 640:400 shape that
// fits into area_width x area_height pixels and into the terminal's largest
// image max_width x max_height (0: not limited). Both at least 1.
void fit_board_shape(int area_width, int area_height, int max_width, int max_height, int* width, int* height);

// An RGB picture of source_width x source_height resized to width x height
// (three bytes a pixel, row after row). Each new pixel is the average of
// the source area it covers; with nearest set it is the one source pixel at
// its centre instead, so that no colour appears that the source lacks.
std::vector<uint8_t> resize_picture(const uint8_t* source, int source_width, int source_height, int width,
                                    int height, bool nearest);
