// Standard output as the way out of the report, shared by every program's
// platform: a report that cannot be written (a full disk, a device error, a
// closed standard output) is not lost in silence but ends the run with a
// line on standard error and an exit code of its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

// Exit code of every program whose output could not be written: the report
// on standard output, or mirano-shot's picture. Apart from the viewer's own
// codes (0-4), so a script can tell the two apart.
constexpr int EXIT_OUTPUT_FAILED = 5;

// The reason the first write to standard output failed, or 0.
inline int report_output_error = 0;

// A reader that closed its pipe wanted no more, which is no failure, and
// whether it went before a write or after the last one is a matter of
// timing: a write then fails with EPIPE (noted below) instead of ending the
// run by SIGPIPE, so the exit code is the run's own either way. A handler
// that does nothing rather than SIG_IGN, so that the programs the run starts
// (tmux, asked for its client) get the default action back.
inline void report_output_on_closed_reader(int) {}

// Called before the program opens any file. A closed standard output gets
// /dev/null in its place: otherwise the next file opened (the JPEG, the
// terminal) would become standard output.
inline void report_output_start() {
    struct sigaction pipe_action;
    if (sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && !(pipe_action.sa_flags & SA_SIGINFO) &&
        pipe_action.sa_handler == SIG_DFL) {
        pipe_action.sa_handler = report_output_on_closed_reader;
        pipe_action.sa_flags = SA_RESTART;
        sigemptyset(&pipe_action.sa_mask);
        sigaction(SIGPIPE, &pipe_action, nullptr);
    }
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

// The exit code for a run that ends with `code`, standard output flushed.
// A report that could not be written is said on standard error; a run that
// would have ended in success then ends with EXIT_OUTPUT_FAILED, while a
// run that failed keeps the code of its failure, which says more. A reader
// that closed its pipe wanted no more, which is no failure.
inline int report_output_exit_code(int code) {
    report_output_flush();
    if (std::ferror(stdout) && report_output_error == 0) report_output_error = EIO;
    if (report_output_error == 0 || report_output_error == EPIPE) return code;
    std::fprintf(stderr, "%s: cannot write the report: %s\n", program_invocation_short_name,
                 std::strerror(report_output_error));
    return code == 0 ? EXIT_OUTPUT_FAILED : code;
}
