// Pictures for terminals of 256, 16 or 8 colours: colours from the palette
// those terminals show (xterm's), with each cell's error carried to its
// neighbours, so that areas keep their shade on average.
#pragma once

#include <cstdint>
#include <string>

// An RGB picture (three bytes a pixel) as columns x rows cells, in 256
// colours (of which the 240 of the colour cube and the grey ramp, which
// colour schemes leave alone), 16 or 8: rows of colour sets and cells, each
// ended by an attribute reset, divided by newlines. A cell is a coloured
// space, or with half_blocks two colours, an upper half block over its
// background, which doubles the rows of shades.
std::string palette_cells(const uint8_t* rgb, int width, int height, int columns, int rows, int colours,
                          bool half_blocks = false);
