// mirano-portlog LOG [options] file
// Runs the viewer exactly as mirano does, with no terminal (the console of
// console_none.cpp: the key wait is answered with ESC), and writes every
// port write of the run to LOG, one line each: "b PORT VALUE" for out_byte,
// "w PORT VALUE" for out_word, in hexadecimal, followed by the exit code. The equivalence checks compare
// these logs between two builds, so they see the exact port sequence and
// not only the picture it leaves.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/pixel.h"
#include "main/run.h"
#include "platform/platform.h"

namespace {

FILE* log_file = nullptr;

}  // namespace

void out_byte(uint16_t port, uint8_t value) { std::fprintf(log_file, "b %X %X\n", port, value); }
void out_word(uint16_t port, uint16_t value) { std::fprintf(log_file, "w %X %X\n", port, value); }
// A run of pixels is logged as the writes it stands for.
void out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r, const uint8_t* g,
                const uint8_t* b, ptrdiff_t stride) {
    out_pixels_one_by_one(row, rows, column, count, r, g, b, stride);
}

void platform_exit(int code) {
    std::fflush(stdout);
    std::fprintf(log_file, "exit %d\n", code);
    std::fclose(log_file);
    std::exit(code);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mirano-portlog LOG [options] file\n");
        return 2;
    }
    log_file = std::fopen(argv[1], "w");
    if (log_file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    static char buffer[1 << 16];
    std::setvbuf(log_file, buffer, _IOFBF, sizeof buffer);
    std::vector<char*> viewer_args;
    viewer_args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i) viewer_args.push_back(argv[i]);
    viewer_args.push_back(nullptr);
    run_viewer(static_cast<int>(viewer_args.size()) - 1, viewer_args.data());
}
