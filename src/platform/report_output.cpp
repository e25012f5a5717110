// Standard output as the way out of the report (report_output.h).

#include "platform/report_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int report_output_error = 0;

void report_output_start() {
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
