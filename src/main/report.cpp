/*
 * Formats messages for the console and ends runs through platform_exit. A failure writes its
 * message before stopping, because the exit may not return.
 */
#include "main/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

void say_va(const char* format, va_list args) {
    // A comment can be 4096 bytes; most lines are far shorter.
    char local[512];
    // The first vsnprintf uses up args, so a second formatting needs its own copy.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(local, sizeof local, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminator: 511 characters still fit, 512 take the heap path.
    if (static_cast<size_t>(n) < sizeof local) {
        console_write_text(local, static_cast<size_t>(n));
    } else {
        char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        // Without memory the message is dropped, but fail still stops the run.
        if (big != nullptr) {
            std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
            console_write_text(big, static_cast<size_t>(n));
            std::free(big);
        }
    }
    va_end(again);
}

}  // namespace

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say_va(format, args);
    va_end(args);
}

void stop_run(int code) {
    platform_exit(code);
}

void fail(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    say_va(format, args);
    va_end(args);
    stop_run(code);
}
