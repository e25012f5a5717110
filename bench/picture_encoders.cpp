// picture_encoders: the terminal's picture encoders on a saved board, for
// measuring them against libchafa and libsixel by hand; never part of the
// test run.
//   picture_encoders sixel|chafa-sixel|kitty|chafa-kitty BOARD.png W H > OUT
//     the board (a mirano-shot PNG) as the viewer's own encoder or as
//     libchafa 1.12 (configured as the viewer used it) encodes it at W x H
//     pixels (libchafa: W/10 x H/20 cells of 10 x 20 pixels)
//   picture_encoders error BOARD.png SHOWN.ppm
//     mean and worst colour distance (RGB, Euclidean) of a decoded image
//     against the board resized to its size, and its number of colours

#include <chafa.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "encode/kitty.h"
#include "encode/scale.h"
#include "encode/sixel.h"

namespace {

struct image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool read_png(const char* path, image* out) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return false;
    png.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(png.width);
    out->height = static_cast<int>(png.height);
    out->rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

bool read_ppm(const char* path, image* out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> out->width >> out->height >> max;
    in.get();
    if (magic != "P6" || max != 255) return false;
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    in.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<long>(out->rgb.size()));
    return static_cast<bool>(in);
}

std::string chafa_encode(const image& board, int width, int height, ChafaPixelMode mode) {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, width / 10, height / 20);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(config, mode);
    chafa_canvas_config_set_cell_geometry(config, 10, 20);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, board.rgb.data(), board.width, board.height,
                                 board.width * 3);
    const char* env[] = {mode == CHAFA_PIXEL_MODE_KITTY ? "TERM=xterm-kitty" : "TERM=mlterm", nullptr};
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), const_cast<gchar**>(env));
    GString* out = chafa_canvas_print(canvas, info);
    std::string text(out->str, out->len);
    g_string_free(out, TRUE);
    chafa_term_info_unref(info);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    return text;
}

int error(const image& board, const image& shown) {
    std::vector<uint8_t> want = resize_picture(board.rgb.data(), board.width, board.height, shown.width,
                                               shown.height, false);
    double sum = 0;
    double worst = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < want.size(); i += 3) {
        double d = 0;
        for (int c = 0; c < 3; ++c) {
            double e = static_cast<double>(want[i + c]) - shown.rgb[i + c];
            d += e * e;
        }
        d = std::sqrt(d);
        sum += d;
        worst = std::max(worst, d);
        colours.insert((static_cast<uint32_t>(shown.rgb[i]) << 16) | (shown.rgb[i + 1] << 8) | shown.rgb[i + 2]);
    }
    std::printf("mean %.2f worst %.1f colours %zu\n", sum / (want.size() / 3), worst, colours.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: picture_encoders sixel|chafa-sixel|kitty|chafa-kitty BOARD.png W H\n"
                             "       picture_encoders error BOARD.png SHOWN.ppm\n");
        return 2;
    }
    std::string what = argv[1];
    image board;
    if (!read_png(argv[2], &board)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    if (what == "error") {
        image shown;
        if (!read_ppm(argv[3], &shown)) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        return error(board, shown);
    }
    if (argc < 5) return 2;
    int width = std::atoi(argv[3]);
    int height = std::atoi(argv[4]);
    auto start = std::chrono::steady_clock::now();
    std::string out;
    if (what == "sixel") {
        sixel_palette palette = choose_sixel_palette(board.rgb.data(), board.width, board.height);
        std::vector<uint8_t> picture =
            resize_picture(board.rgb.data(), board.width, board.height, width, height, palette.exact);
        out = encode_sixel(picture.data(), width, height, palette);
    } else if (what == "kitty") {
        // The viewer sends the board at its own size; the terminal scales it.
        out = kitty_transmit(board.rgb.data(), board.width, board.height, 1) + kitty_place(1, width / 10, height / 20);
    } else if (what == "chafa-sixel") {
        out = chafa_encode(board, width, height, CHAFA_PIXEL_MODE_SIXELS);
    } else if (what == "chafa-kitty") {
        out = chafa_encode(board, width, height, CHAFA_PIXEL_MODE_KITTY);
    } else {
        return 2;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fprintf(stderr, "%s: %zu bytes in %.1f ms\n", what.c_str(), out.size(), ms);
    return 0;
}
