#include "platform/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim_board.h"

namespace {

bool encode(FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, SCREEN_WIDTH, SCREEN_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint8_t* picture = sim_board_picture();
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        png_write_row(png, const_cast<png_bytep>(picture + static_cast<size_t>(y) * SCREEN_WIDTH * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_board_png(const char* path) {
    std::string temporary = std::string(path) + ".part-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // mkstemp makes the file private; the picture gets the permissions of
    // any file the user creates.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    bool ok = file != nullptr && encode(file);
    if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    else close(fd);
    if (ok && std::rename(temporary.c_str(), path) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(errno));
        std::remove(temporary.c_str());
    }
    return ok;
}
