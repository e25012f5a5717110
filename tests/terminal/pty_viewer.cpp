/*
 * Runs the viewer as a forked child on a new pty and plays the terminal from the master end. After
 * start_pty_viewer, pty_read does the main work: it moves output into sent, answers device
 * attribute queries and notices the child's end, and pty_read_until and pty_finish loop over it.
 * Queries therefore get an answer only while one of these three runs. The child is reaped once,
 * its status kept in wait_status, where -1 means not yet reaped. pty_close comes last, since it
 * gives up both descriptors.
 */
#include "pty_viewer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

// One copy for the whole process, overwritten by each start, so pty_modes_as_before compares with
// the latest start.
termios modes_at_start;

}  // namespace

void forget_the_terminal_environment() {
    for (const char* name : {"TMUX", "STY", "COLORTERM", "VTE_VERSION", "KONSOLE_VERSION", "TERM_PROGRAM",
                             "KITTY_WINDOW_ID", "XTERM_VERSION", "WINDOWID", "DISPLAY", "WAYLAND_DISPLAY"}) {
        unsetenv(name);
    }
}

void exec_viewer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(MIRANO_EXE)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MIRANO_EXE, argv.data());
    // Reached only if execv failed; _exit keeps the child from running the parent's exit handlers
    // or flushing its copied stdio buffers.
    _exit(127);
}

long long pty_clock_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

pty_viewer start_pty_viewer(int columns, int rows, const std::string& dir, const std::vector<std::string>& arguments,
                            const std::string& attributes_answer, const std::vector<std::string>& environment) {
    pty_viewer v;
    v.attributes_answer = attributes_answer;
    winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&v.master, &v.terminal, nullptr, nullptr, &ws) != 0) return v;
    // Taken before the fork, so the viewer cannot have changed the modes yet.
    tcgetattr(v.terminal, &modes_at_start);
    v.pid = fork();
    if (v.pid == 0) {
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY; as
        // controlling terminal the pty can deliver SIGINT and SIGWINCH.
        setsid();
        ioctl(v.terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(v.terminal, fd);
        close(v.terminal);
        close(v.master);
        if (chdir(dir.c_str()) != 0) _exit(126);
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Ignored signals and the signal mask survive exec, so both are reset here.
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Must precede the setenv calls, as COLORTERM is among the names removed.
        forget_the_terminal_environment();
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        // The sanitizers' own handlers would end a run by SIGSEGV, SIGBUS
        // or SIGFPE with a report instead of by the signal.
        setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0", 1);
        setenv("UBSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0", 1);
        // putenv keeps the pointer, and the strings live until exec; coming last, these entries
        // override the settings above.
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        exec_viewer(arguments);
    }
    // This process keeps the terminal end open, so a blocking read of a drained master would hang
    // instead of ending the loops in pty_read.
    fcntl(v.master, F_SETFL, fcntl(v.master, F_GETFL) | O_NONBLOCK);
    return v;
}

bool pty_viewer_running(pty_viewer& v) {
    if (v.wait_status != -1) return false;
    int status = 0;
    if (waitpid(v.pid, &status, WNOHANG) == v.pid) {
        v.wait_status = status;
        return false;
    }
    return true;
}

bool pty_read(pty_viewer& v, int ms, size_t max_bytes) {
    long long until = pty_clock_ms() + ms;
    size_t taken = 0;
    while (true) {
        // Sampled before reading: if the viewer has already ended here, the drain below finds all
        // its output.
        bool running = pty_viewer_running(v);
        long long left = until - pty_clock_ms();
        pollfd p = {v.master, POLLIN, 0};
        // Waits at most 20 ms at a time so that the viewer's end is noticed; the lower bound
        // avoids a negative timeout, which poll takes as endless.
        if (taken < max_bytes && poll(&p, 1, static_cast<int>(std::clamp(left, 0LL, 20LL))) > 0) {
            char buffer[65536];
            size_t want = std::min(sizeof buffer, max_bytes - taken);
            ssize_t n = read(v.master, buffer, want);
            if (n > 0) {
                v.sent.append(buffer, static_cast<size_t>(n));
                taken += static_cast<size_t>(n);
            }
        } else if (taken >= max_bytes) {
            // Sleeps because unread output would make poll return at once.
            usleep(static_cast<useconds_t>(std::clamp(left, 0LL, 20LL) * 1000));
        }
        // Searches sent rather than the new bytes, so a query split between two reads is found;
        // one at offset 10 moves asked_up_to to 13.
        size_t ask = v.sent.find("\033[c", v.asked_up_to);
        if (ask != std::string::npos) {
            v.asked_up_to = ask + 3;
            if (!v.attributes_answer.empty()) pty_send(v, v.attributes_answer);
        }
        if (!running) {
            // What the viewer wrote before it ended is all there now.
            char buffer[65536];
            ssize_t n = 0;
            while (taken < max_bytes && (n = read(v.master, buffer, sizeof buffer)) > 0) {
                v.sent.append(buffer, static_cast<size_t>(n));
                taken += static_cast<size_t>(n);
            }
            return false;
        }
        if (pty_clock_ms() >= until) return true;
    }
}

bool pty_read_until(pty_viewer& v, const std::string& text, size_t from, int ms) {
    long long until = pty_clock_ms() + ms;
    while (v.sent.find(text, from) == std::string::npos) {
        // Searches once more, since the last read may have brought the text.
        if (!pty_read(v, 20) || pty_clock_ms() >= until) return v.sent.find(text, from) != std::string::npos;
    }
    return true;
}

void pty_send(pty_viewer& v, const std::string& bytes) {
    ssize_t n = write(v.master, bytes.data(), bytes.size());
    (void)n;
}

void pty_resize(pty_viewer& v, int columns, int rows) {
    winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(v.master, TIOCSWINSZ, &ws);
}

// The result is a raw wait status: exit code 3 gives 768, death by SIGTERM 15.
int pty_finish(pty_viewer& v, int ms) {
    long long until = pty_clock_ms() + ms;
    while (pty_read(v, 50) && pty_clock_ms() < until) {
    }
    if (pty_viewer_running(v)) {
        kill(v.pid, SIGKILL);
        int status = 0;
        waitpid(v.pid, &status, 0);
        v.wait_status = status;
        return -1;
    }
    // Collects output of a viewer that ended after the loop's last read.
    pty_read(v, 50);
    return v.wait_status;
}

std::string pty_unread_input(const pty_viewer& v) {
    // In canonical mode the kernel counts only whole lines: the modes are
    // made raw for the look, and put back.
    termios modes;
    if (tcgetattr(v.terminal, &modes) != 0) return "?";
    termios raw = modes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With VMIN and VTIME both 0, read returns 0 on an empty queue, which ends the loop; the bytes
    // read are consumed.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(v.terminal, TCSANOW, &raw);
    std::string unread;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(v.terminal, buffer, sizeof buffer)) > 0) unread.append(buffer, static_cast<size_t>(n));
    tcsetattr(v.terminal, TCSANOW, &modes);
    return unread;
}

bool pty_modes_as_before(const pty_viewer& v) {
    termios now;
    if (tcgetattr(v.terminal, &now) != 0) return false;
    return now.c_iflag == modes_at_start.c_iflag && now.c_oflag == modes_at_start.c_oflag &&
           now.c_lflag == modes_at_start.c_lflag && now.c_cc[VMIN] == modes_at_start.c_cc[VMIN];
}

void pty_close(pty_viewer& v) {
    if (pty_viewer_running(v)) {
        kill(v.pid, SIGKILL);
        int status = 0;
        waitpid(v.pid, &status, 0);
        v.wait_status = status;
    }
    if (v.master >= 0) close(v.master);
    if (v.terminal >= 0) close(v.terminal);
    v.master = v.terminal = -1;
}
