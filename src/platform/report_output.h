// Standard output as the way out of the report, shared by every program's
// platform: a report that cannot be written (a full disk, a device error, a
// closed standard output) is not lost in silence but ends the run with a
// line on standard error and an exit code of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Exit code of every program whose output could not be written: the report
// on standard output, or mirano-shot's picture. Apart from the viewer's own
// codes (0-4), so a script can tell the two apart.
constexpr int EXIT_OUTPUT_FAILED = 5;

// The reason the first write to standard output failed, or 0.
inline int report_output_error = 0;

// Called before the program opens any file. A closed standard output gets
// /dev/null in its place: otherwise the next file opened (the JPEG, the
// terminal) would become standard output.
inline void report_output_start() {
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    report_output_error = EBADF;
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDOUT_FILENO) {
        dup2(fd, STDOUT_FILENO);
        if (fd > STDERR_FILENO) close(fd);
    }
}

// After a write or flush of standard output that failed; the first reason
// is the one reported.
inline void report_output_note_failure() {
    if (report_output_error == 0) report_output_error = errno != 0 ? errno : EIO;
}

inline void report_output_flush() {
    if (std::fflush(stdout) != 0) report_output_note_failure();
}

// Before a read of the input (descriptor fd) that may wait: when the input
// holds nothing yet (a pipe, a slow device; a regular file always holds
// its bytes), the report so far goes out, so that its reader sees each
// line as soon as the bytes behind it have come. True when the read waits.
inline bool report_output_before_wait(int fd) {
    pollfd p = {fd, POLLIN, 0};
    if (fd < 0 || poll(&p, 1, 0) != 0) return false;
    report_output_flush();
    return true;
}

// The exit code for a run that ends with `code`, standard output flushed.
// A report that could not be written is said on standard error; a run that
// would have ended in success then ends with EXIT_OUTPUT_FAILED, while a
// run that failed keeps the code of its failure, which says more. A reader
// that closed its pipe wanted no more, which is no failure (and with
// SIGPIPE at its default the run never gets here).
inline int report_output_exit_code(int code) {
    report_output_flush();
    if (std::ferror(stdout) && report_output_error == 0) report_output_error = EIO;
    if (report_output_error == 0 || report_output_error == EPIPE) return code;
    std::fprintf(stderr, "%s: cannot write the report: %s\n", program_invocation_short_name,
                 std::strerror(report_output_error));
    return code == 0 ? EXIT_OUTPUT_FAILED : code;
}
