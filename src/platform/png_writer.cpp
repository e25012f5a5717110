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

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

// Where the picture goes for OUT: OUT itself when it is a regular file or
// does not exist; through a symbolic link, the file it leads to, as a shell
// redirection would write it. Anything else (a directory, a named pipe, a
// device, a socket) is refused with a message: replacing it by renaming a
// new file over it would be a surprise, and run as root it could replace
// a device node.
bool picture_target(const char* path, std::string* target) {
    *target = path;
    for (int links = 0;; ++links) {
        struct stat info;
        if (lstat(target->c_str(), &info) != 0) {
            if (errno == ENOENT) return true;  // a new file
            std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(errno));
            return false;
        }
        if (S_ISREG(info.st_mode)) return true;
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "mirano-shot: %s is %s, not a file; no picture saved\n", path, kind_of(info.st_mode));
            return false;
        }
        if (links == 40) {
            std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(ELOOP));
            return false;
        }
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(target->c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(n < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        link.resize(static_cast<size_t>(n));
        // A relative link is read from the folder the link is in.
        const size_t slash = target->rfind('/');
        if (link[0] != '/' && slash != std::string::npos) link = target->substr(0, slash + 1) + link;
        *target = link;
    }
}

}  // namespace

bool write_board_png(const char* path) {
    std::string target;
    if (!picture_target(path, &target)) return false;
    std::string temporary = target + ".part-XXXXXX";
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
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(errno));
        std::remove(temporary.c_str());
    }
    return ok;
}
