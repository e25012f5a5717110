// Standard output as the way out of the report (report_output.h).

#include "platform/report_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

int report_output_error = 0;

namespace {

// A reader that closed its pipe wanted no more, which is no failure, and
// whether it went before a write or after the last one is a matter of
// timing: a write then fails with EPIPE (noted as any failure) instead of
// ending the run by SIGPIPE, so the exit code is the run's own either way.
// A handler that does nothing rather than SIG_IGN, so that the programs the
// run starts (tmux, asked for its client) get the default action back.
void on_closed_reader(int) {}

}  // namespace

void report_output_start() {
    struct sigaction pipe_action;
    if (sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && !(pipe_action.sa_flags & SA_SIGINFO) &&
        pipe_action.sa_handler == SIG_DFL) {
        pipe_action.sa_handler = on_closed_reader;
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

void report_output_note_failure() {
    if (report_output_error == 0) report_output_error = errno != 0 ? errno : EIO;
}

void report_output_flush() {
    if (std::fflush(stdout) != 0) report_output_note_failure();
}

bool report_output_before_wait(int fd) {
    pollfd p = {fd, POLLIN, 0};
    if (fd < 0 || poll(&p, 1, 0) != 0) return false;
    report_output_flush();
    return true;
}

int report_output_exit_code(int code) {
    report_output_flush();
    if (std::ferror(stdout) && report_output_error == 0) report_output_error = EIO;
    if (report_output_error == 0 || report_output_error == EPIPE) return code;
    std::fprintf(stderr, "%s: cannot write the report: %s\n", program_invocation_short_name,
                 std::strerror(report_output_error));
    return code == 0 ? EXIT_OUTPUT_FAILED : code;
}
