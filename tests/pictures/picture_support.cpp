/*
 * Builds the two sides of a screen comparison and scores them. One side is the board's own pixels;
 * the other starts as a decoded picture, optionally halved, which place and placed lay onto a
 * black screen. The covered flags that set leaves behind tell compare which pixels belong to the
 * picture and which must have stayed black.
 */
#include "picture_support.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim_board/sim_board.h"
#include "run_process.h"

void screen_image::set(int row, int column, const uint8_t* p) {
    if (row < 0 || row >= SCREEN_HEIGHT || column < 0 || column >= SCREEN_WIDTH) return;
    const size_t k = static_cast<size_t>(row) * SCREEN_WIDTH + column;
    for (int c = 0; c < 3; ++c) rgb[k * 3 + c] = p[c];
    // Marked even when the colour is black, so compare still scores a black picture pixel as
    // picture.
    covered[k] = true;
}

std::vector<uint8_t> board_picture() {
    const uint8_t* p = sim_board_picture();
    return std::vector<uint8_t>(p, p + SCREEN_WIDTH * SCREEN_HEIGHT * 3);
}

bool read_png(const std::string& path, rgb_image* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Set before PNG_IMAGE_SIZE, which computes the buffer size from the format; the finishing
    // call then converts to it.
    png.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->pixels.assign(PNG_IMAGE_SIZE(png), 0);
    const bool ok = png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

placement place(int displayed_width, int offset, int round_to) {
    placement at{displayed_width < SCREEN_WIDTH ? (SCREEN_WIDTH - displayed_width) / 2 : 0, 0};
    if (displayed_width > SCREEN_WIDTH) {
        // A negative or too large offset selects the last full screen of columns.
        at.first_column = offset < 0 || offset > displayed_width - SCREEN_WIDTH ? displayed_width - SCREEN_WIDTH : offset;
        // Rounds down after clamping, so the right edge can be lost: width 1000, offset 500 and
        // round_to 16 give 360, then 352, showing columns 352 to 991.
        at.first_column -= at.first_column % round_to;
    }
    return at;
}

screen_image placed(const rgb_image& src, placement at) {
    screen_image s;
    for (int y = 0; y < src.height && y < SCREEN_HEIGHT; ++y)
        for (int j = 0; at.first_column + j < src.width && at.screen_x + j < SCREEN_WIDTH; ++j)
            s.set(y, at.screen_x + j, &src.pixels[(static_cast<size_t>(y) * src.width + at.first_column + j) * 3]);
    return s;
}

rgb_image halved(const rgb_image& src) {
    rgb_image h{src.width / 2, src.height / 2, {}};
    h.pixels.resize(static_cast<size_t>(h.width) * h.height * 3);
    auto at = [&src](int y, int x, int c) { return src.pixels[(static_cast<size_t>(y) * src.width + x) * 3 + c]; };
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            for (int c = 0; c < 3; ++c)
                h.pixels[(static_cast<size_t>(y) * h.width + x) * 3 + c] = static_cast<uint8_t>(
                    (at(2 * y, 2 * x, c) + at(2 * y, 2 * x + 1, c) + at(2 * y + 1, 2 * x, c) + at(2 * y + 1, 2 * x + 1, c)) / 4);
    return h;
}

difference compare(const std::vector<uint8_t>& got, const screen_image& expected) {
    difference d{0, 0, 0};
    double squared = 0;
    long samples = 0;
    for (size_t k = 0; k < expected.covered.size(); ++k) {
        // Pixels outside the picture are only counted when not black; they never dilute the PSNR.
        if (!expected.covered[k]) {
            if (got[k * 3] != 0 || got[k * 3 + 1] != 0 || got[k * 3 + 2] != 0) ++d.uncovered_wrong;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const int e = std::abs(static_cast<int>(got[k * 3 + c]) - static_cast<int>(expected.rgb[k * 3 + c]));
            if (e > d.max_diff) d.max_diff = e;
            squared += static_cast<double>(e) * e;
            ++samples;
        }
    }
    // Zero error would divide by zero, so it scores 99. If every covered channel is off by 1,
    // squared equals samples and the result is about 48.1 dB.
    d.psnr = squared == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squared);
    return d;
}

bool decode_grey_with_djpeg(const std::string& jpeg, rgb_image* image) {
    const std::string pgm = jpeg + ".grey.pgm";
    process_result r = run_process(MIRANO_DJPEG, {"-dct", "int", "-nosmooth", "-grayscale", "-pnm", "-outfile", pgm, jpeg});
    if (r.exit_code != 0) return false;
    FILE* f = std::fopen(pgm.c_str(), "rb");
    if (f == nullptr) return false;
    int w = 0, h = 0, maxval = 0;
    // The fgetc takes the single whitespace byte after maxval. A trailing space in the format
    // could also swallow first samples whose values look like whitespace.
    bool ok = std::fscanf(f, "P5 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    ok = ok && std::fread(grey.data(), 1, grey.size(), f) == grey.size();
    std::fclose(f);
    if (!ok) return false;
    image->width = w;
    image->height = h;
    image->pixels.resize(grey.size() * 3);
    for (size_t k = 0; k < grey.size(); ++k) image->pixels[k * 3] = image->pixels[k * 3 + 1] = image->pixels[k * 3 + 2] = grey[k];
    return true;
}
