// Screens to compare: what the board shows, and what an independent
// decoder's output looks like once placed the way an output mode places it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board_ports.h"
#include "fixtures.h"

// A 640 x 400 RGB screen and which of its pixels the picture covers.
struct screen_image {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(SCREEN_WIDTH * SCREEN_HEIGHT * 3, 0);
    std::vector<bool> covered = std::vector<bool>(SCREEN_WIDTH * SCREEN_HEIGHT, false);
    void set(int row, int column, const uint8_t* p);
};

// The simulated board's picture now.
std::vector<uint8_t> board_picture();

// An 8-bit RGB (or grey, widened to RGB) PNG file.
bool read_png(const std::string& path, rgb_image* image);

// Where a mode puts a picture: the displayed width, screen_x and the first
// column shown, normalised from -o the way the board does it.
struct placement {
    int screen_x;
    int first_column;
};
placement place(int displayed_width, int offset, int round_to);

// src's columns from first_column on at screen_x on, rows from 0, cropped
// to the screen.
screen_image placed(const rgb_image& src, placement at);
// Each 2x2 cell's per-channel average, truncating; an odd last row or
// column is dropped.
rgb_image halved(const rgb_image& src);

struct difference {
    double psnr;          // over the covered pixels, all three channels
    int max_diff;         // largest channel difference over the covered pixels
    long uncovered_wrong; // uncovered pixels of `got` that are not black
};
difference compare(const std::vector<uint8_t>& got, const screen_image& expected);

// djpeg -dct int -nosmooth -grayscale, widened to RGB (R = G = B).
bool decode_grey_with_djpeg(const std::string& jpeg, rgb_image* image);
