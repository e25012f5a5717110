/*
 * Runs one program in a forked child with its standard streams redirected, and returns its output
 * and how it ended. Between fork and execv the child connects its streams, with set_up_output
 * choosing the target of descriptor 1, then adjusts environment, signals, session and directory.
 * The parent meanwhile feeds stdin, polls both output pipes until each reaches end of file or the
 * time is up, and reaps the child. Trouble in the child reaches the caller as an exit code: 126
 * when its output or directory cannot be set up, 127 when execv fails.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// In the child, before exec: standard output as the setup asks.
void set_up_output(const process_setup& setup, int out_pipe_write) {
    int fd = -1;
    switch (setup.output) {
        case output_to::PIPE:
            dup2(out_pipe_write, 1);
            return;
        // From here on descriptor 1 is not the out pipe, so once the child closes its copies the
        // parent reads end of file there and result.out stays empty.
        case output_to::FILE:
            fd = open(setup.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case output_to::FULL_DEVICE:
            fd = open("/dev/full", O_WRONLY);
            break;
        case output_to::CLOSED:
            close(1);
            return;
        case output_to::GONE_READER: {
            int gone[2];
            if (pipe(gone) != 0) _exit(126);
            close(gone[0]);
            fd = gone[1];
            break;
        }
    }
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    close(fd);
}

}  // namespace

process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& stdin_bytes, const std::string& cwd, int timeout_seconds,
                           const process_setup& setup) {
    // Also the answer when a pipe cannot be made: exit code -1 with signal 0, whereas a child
    // ended by a signal has that signal filled in.
    process_result result{"", "", -1, 0};
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;

    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change from here until execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(err_pipe[1], 2);
        set_up_output(setup, out_pipe[1]);
        // A child that kept in_pipe[1] would never see the end of its own input. Numbers up to 2
        // are spared because they are the streams themselves.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            if (fd > 2) close(fd);
        }
        // Set before the caller's entries, so that an LC_ALL among those wins.
        if (setup.c_locale) setenv("LC_ALL", "C", 1);
        for (const std::string& e : setup.environment) putenv(const_cast<char*>(e.c_str()));
        // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE after its
        // first call here, so the default has to be restored explicitly.
        signal(SIGPIPE, setup.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        // No controlling terminal: the viewer must run as it does under cron.
        setsid();
        // Comes before execv, so a relative program path is looked up from cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held a write end, its reads below would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Feed stdin fully (answers are small), then close it.
    size_t written = 0;
    // A child that exits without reading its input then makes write fail, which ends the loop,
    // instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    while (written < stdin_bytes.size()) {
        ssize_t n = write(in_pipe[1], stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(in_pipe[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buffer[65536];
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked before poll, which would take a negative timeout as waiting forever. After the
        // kill, waitpid reports SIGKILL and exit_code stays -1.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        int r = poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
