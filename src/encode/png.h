// PNG files of RGB pictures (three bytes a pixel, rows from the top), made
// by libpng: the one PNG encoder of every program, for mirano-shot's files
// and for the pictures sent to terminals that take PNG.
#pragma once

#include <cstdint>
#include <string>

// What a picture is encoded for: a file is made as small as libpng's
// defaults make it; a picture on its way to a terminal is on the path from
// the last pixel to the screen, so it is compressed at deflate's fastest
// level, which keeps PNG's row filters and nearly all of their gain.
enum png_purpose { PNG_FOR_FILE, PNG_FOR_TERMINAL };

// The PNG file of the picture, appended to *out; false (and *out as it was)
// when libpng fails.
bool encode_png(const uint8_t* rgb, int width, int height, png_purpose purpose, std::string* out);

// nullptr when libpng is there to make PNG files; otherwise why it is not
// (the loader's reason: "libpng16.so.16: cannot open shared object file...").
const char* png_library_problem();
