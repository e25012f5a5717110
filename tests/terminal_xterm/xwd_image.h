// Screenshots taken with xwd, read back as plain RGB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue; row after row
};

struct rgb_pixel {
    int r, g, b;
};

// Reads an XWD file of a true-colour window (what xwd writes for a 24-bit
// Xvfb screen). On failure returns false and says why in *error.
bool read_xwd(const std::string& path, rgb_image* image, std::string* error);

rgb_pixel pixel_at(const rgb_image& image, int x, int y);
