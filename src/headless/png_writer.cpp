#include "headless/png_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encode/png.h"
#include "sim_board/sim_board.h"

namespace {

bool encode(FILE* file) {
    std::string png;
    if (!encode_png(sim_board_picture(), SCREEN_WIDTH, SCREEN_HEIGHT, PNG_FOR_FILE, &png)) return false;
    return std::fwrite(png.data(), 1, png.size(), file) == png.size();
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
// a device node. *old_mode is the permission bits of the file replaced, or
// -1 for a new file.
bool picture_target(const char* path, std::string* target, int* old_mode) {
    *target = path;
    *old_mode = -1;
    for (int links = 0;; ++links) {
        struct stat info;
        if (lstat(target->c_str(), &info) != 0) {
            if (errno == ENOENT) return true;  // a new file
            std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(errno));
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            *old_mode = static_cast<int>(info.st_mode & 0777);
            return true;
        }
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
    int old_mode = -1;
    if (!picture_target(path, &target, &old_mode)) return false;
    // Without libpng no file is made at all, and the reason is the library.
    if (const char* problem = png_library_problem()) {
        std::fprintf(stderr, "mirano-shot: cannot write %s: libpng is missing (%s)\n", path, problem);
        return false;
    }
    std::string temporary = target + ".part-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "mirano-shot: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // mkstemp makes the file private. A picture that replaces a file keeps
    // that file's permissions, as writing into it would; a new one gets the
    // permissions of any file the user creates.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, old_mode >= 0 ? static_cast<mode_t>(old_mode) : 0666 & ~mask);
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
