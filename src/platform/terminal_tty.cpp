// The controlling terminal. Everything here that the signal handlers touch
// is a plain flag or a system call, so the terminal can be handed back from
// inside a handler as well as at the normal end.

#include "platform/terminal_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char ENTER_PICTURE_SCREEN[] = "\033[?1049h\033[?25l";
constexpr char LEAVE_PICTURE_SCREEN[] = "\033[0m\033[?25h\033[?1049l";

bool started = false;
int terminal = -1;
bool keys_interactive = false;
termios saved_modes;
volatile sig_atomic_t modes_changed = 0;
volatile sig_atomic_t picture_screen = 0;
volatile sig_atomic_t picture_screens_entered = 0;
volatile sig_atomic_t resized = 0;

// Raw write, usable from a signal handler.
void write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Keys arrive one by one without echo, so that keys pressed while the
// picture is decoded neither appear on the screen nor wait for Enter.
// ISIG stays on: Ctrl-C and Ctrl-\ keep ending the program.
void set_raw_modes() {
    if (terminal < 0 || !modes_changed) return;
    termios raw = saved_modes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &raw);
}

void install_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Ends the run the way the signal would have, but with the terminal as the
// user had it: hand it back, then let the default action take place.
void on_fatal_signal(int sig) {
    tty_restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-Z: the shell gets its terminal while the viewer is stopped; on
// resumption the picture screen comes back and is redrawn.
void on_stop_signal(int sig) {
    int was_picture = picture_screen;
    int saved_errno = errno;
    tty_restore();
    picture_screen = was_picture;  // remembered for the return
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Running again.
    install_handler(sig, on_stop_signal, 0);
    if (terminal >= 0 && tcgetattr(terminal, &saved_modes) == 0) {
        modes_changed = 1;
        set_raw_modes();
    }
    if (picture_screen && terminal >= 0) {
        write_all(terminal, ENTER_PICTURE_SCREEN, sizeof ENTER_PICTURE_SCREEN - 1);
        picture_screens_entered = picture_screens_entered + 1;
        resized = 1;
    }
    errno = saved_errno;
}

void on_resize(int) { resized = 1; }

void install_signal_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) install_handler(sig, on_fatal_signal, 0);
    install_handler(SIGTSTP, on_stop_signal, 0);
    // No SA_RESTART: a resize interrupts the key wait so that it redraws.
    install_handler(SIGWINCH, on_resize, 0);
}

void restore_at_exit() { tty_restore(); }

int open_terminal() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // No controlling terminal, but a terminal on a standard stream.
    if (isatty(STDIN_FILENO)) return STDIN_FILENO;
    if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
    return -1;
}

}  // namespace

void tty_start() {
    if (started) return;
    started = true;
    keys_interactive = isatty(STDIN_FILENO) != 0;
    // With both streams redirected the run is not interactive (scripts,
    // test suites): the terminal it may have is left alone.
    if (!keys_interactive && !isatty(STDOUT_FILENO)) return;
    terminal = open_terminal();
    if (terminal < 0) return;
    if (tcgetattr(terminal, &saved_modes) == 0) modes_changed = 1;
    install_signal_handlers();
    std::atexit(restore_at_exit);
    set_raw_modes();
}

int tty_fd() { return terminal; }

bool tty_keys_interactive() { return keys_interactive; }

void tty_write(const char* bytes, size_t length) {
    if (terminal < 0) return;
    // Text that went to standard output earlier must reach the screen first.
    std::fflush(stdout);
    write_all(terminal, bytes, length);
}

void tty_write_text(const char* text) { tty_write(text, std::strlen(text)); }

int tty_read_byte(int fd, int timeout_ms) {
    pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return -1;
    unsigned char byte = 0;
    ssize_t n = read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    return -2;
}

void tty_drain(int fd, int quiet_ms) {
    while (tty_read_byte(fd, quiet_ms) >= 0) {
    }
}

void tty_enter_picture_screen() {
    if (terminal < 0 || picture_screen) return;
    tty_write(ENTER_PICTURE_SCREEN, sizeof ENTER_PICTURE_SCREEN - 1);
    picture_screen = 1;
    picture_screens_entered = picture_screens_entered + 1;
}

void tty_leave_picture_screen() {
    if (terminal < 0 || !picture_screen) return;
    tty_write(LEAVE_PICTURE_SCREEN, sizeof LEAVE_PICTURE_SCREEN - 1);
    picture_screen = 0;
}

bool tty_in_picture_screen() { return picture_screen != 0; }

int tty_picture_screens_entered() { return picture_screens_entered; }

bool tty_take_resize() {
    bool was = resized != 0;
    resized = 0;
    return was;
}

void tty_restore() {
    if (terminal < 0) return;
    if (picture_screen) {
        write_all(terminal, LEAVE_PICTURE_SCREEN, sizeof LEAVE_PICTURE_SCREEN - 1);
        picture_screen = 0;
    }
    if (modes_changed) {
        // TCSAFLUSH drops what is still unread: keys typed during decoding
        // and the tail of a key sequence never reach the shell.
        tcsetattr(terminal, TCSAFLUSH, &saved_modes);
        modes_changed = 0;
    }
}
