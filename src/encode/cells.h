// Pictures for terminals of 16 or 8 colours: one colour a cell, from the
// palette those terminals show (xterm's), with each cell's error carried
// to its neighbours, so that areas keep their shade on average.
#pragma once

#include <cstdint>
#include <string>

// An RGB picture (three bytes a pixel) as columns x rows coloured spaces,
// in colours 16 or 8: rows of background colour sets and spaces, each
// ended by an attribute reset, divided by newlines.
std::string palette_cells(const uint8_t* rgb, int width, int height, int columns, int rows, int colours);
