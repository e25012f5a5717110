// The controlling terminal. Everything here that the signal handlers touch
// is a plain flag or a system call, so the terminal can be handed back from
// inside a handler as well as at the normal end.

#include "terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include <string>
#include <vector>

#include "platform/report_output.h"
#include "terminal/terminal_state.h"

namespace {

constexpr char ENTER_PICTURE_SCREEN[] = "\033[?1049h\033[?25l";
constexpr char LEAVE_PICTURE_SCREEN[] = "\033[0m\033[?25h\033[?1049l";
// Without an alternate screen the picture is drawn over the text, which is
// written again afterwards.
constexpr char ENTER_PICTURE_IN_PLACE[] = "\033[?25l";
constexpr char LEAVE_PICTURE_IN_PLACE[] = "\033[0m\033[H\033[2J";
constexpr char CURSOR_ON[] = "\033[?25h";

// What a picture is written in: a terminal takes so much in a few
// milliseconds, so a key or a resize between two pieces is seen at once.
constexpr size_t PICTURE_PIECE = 4096;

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

void note_resize() {
    terminal_state.resized = 1;
    if (terminal_state.resize_pipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(terminal_state.resize_pipe[1], &byte, 1);
        (void)ignored;  // a full pipe already says so
    }
}

// Keys arrive one by one without echo, so that keys pressed while the
// picture is decoded neither appear on the screen nor wait for Enter.
// ISIG stays on: Ctrl-C and Ctrl-\ keep ending the program.
void set_raw_modes() {
    if (terminal_state.fd < 0 || !terminal_state.modes_changed) return;
    termios raw = terminal_state.saved_modes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal_state.fd, TCSANOW, &raw);
}

// SA_RESTART everywhere: a resize or a return from Ctrl-Z must not cut a
// write to a slow pipe or terminal short. The key wait still sees every
// resize, by the byte the handler puts on the resize pipe.
void install_handler(int sig, void (*handler)(int), struct sigaction* previous = nullptr) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, previous);
}

// Every signal whose default action ends the process, by the user (Ctrl-C,
// kill, timeout), by the kernel (a fault, a limit) or by the program itself
// (abort). Each ends the run with the terminal as the user had it.
constexpr int ENDING_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// A terminal cut off in the middle of a control string (a sixel image, a
// kitty image) or of an escape sequence would swallow the restore: CAN
// cancels a sequence, ST ends a string, and outside both the terminal
// ignores them.
constexpr char CANCEL_SEQUENCE[] = "\030\033\\";

void use_signal_stack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // the run-time's own
    stack_t stack;
    stack.ss_sp = terminal_state.signal_stack;
    stack.ss_size = sizeof terminal_state.signal_stack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

// Ends the run the way the signal would have, but with the terminal as the
// user had it: hand it back, then raise the signal again under its previous
// action, the default one unless a run-time handler (a sanitizer's) came
// before, so that the shell sees the run end by that signal.
void on_ending_signal(int sig) {
    if (terminal_state.fd >= 0 && terminal_state.picture_screen) {
        write_all(terminal_state.fd, CANCEL_SEQUENCE, sizeof CANCEL_SEQUENCE - 1);
    }
    tty_restore();
    if (sig > 0 && sig < SIGNAL_SLOTS) {
        sigaction(sig, &terminal_state.previous_actions[sig], nullptr);
    } else {
        signal(sig, SIG_DFL);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// A signal the run was started with ignored (nohup) stays ignored.
void take_ending_signal(int sig) {
    struct sigaction current;
    if (sig <= 0 || sig >= SIGNAL_SLOTS || sigaction(sig, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
    install_handler(sig, on_ending_signal, &terminal_state.previous_actions[sig]);
}

// Ctrl-Z: the shell gets its terminal while the viewer is stopped; on
// resumption the picture screen comes back and is redrawn.
void on_stop_signal(int sig) {
    int was_picture = terminal_state.picture_screen;
    int saved_errno = errno;
    tty_restore();
    terminal_state.picture_screen = was_picture;  // remembered for the return
    tty_raise_default(sig);
    // Running again.
    install_handler(sig, on_stop_signal);
    if (terminal_state.fd >= 0 && tcgetattr(terminal_state.fd, &terminal_state.saved_modes) == 0) {
        terminal_state.modes_changed = 1;
        set_raw_modes();
    }
    if (terminal_state.picture_screen && terminal_state.fd >= 0) {
        if (terminal_state.alternate_screen) {
            write_all(terminal_state.fd, ENTER_PICTURE_SCREEN, sizeof ENTER_PICTURE_SCREEN - 1);
        } else {
            write_all(terminal_state.fd, ENTER_PICTURE_IN_PLACE, sizeof ENTER_PICTURE_IN_PLACE - 1);
        }
        terminal_state.picture_screens_entered = terminal_state.picture_screens_entered + 1;
        note_resize();
    }
    errno = saved_errno;
}

void on_resize(int) {
    int saved_errno = errno;
    note_resize();
    errno = saved_errno;
}

void install_signal_handlers() {
    use_signal_stack();
    for (int sig : ENDING_SIGNALS) take_ending_signal(sig);
    // The real-time signals end the process too; their numbers are known
    // only at run time.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take_ending_signal(sig);
    install_handler(SIGTSTP, on_stop_signal);
    install_handler(SIGWINCH, on_resize);
}

void restore_at_exit() { tty_restore(); }

// A pipe or a socket on standard output is read by another program, a
// pager for instance, which may use the terminal itself.
bool output_read_by_a_program() {
    struct stat st;
    return fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// An answer that has begun is read to its end within this much of its
// last byte, even after the round's time is up.
constexpr int ANSWER_GAP_MS = 50;

// mlterm, made smaller while the alternate screen is shown, drops the
// empty rows at the bottom of the normal screen, the cursor's row among
// them, and puts the cursor back on the row of the text's last line: its
// row is asked for before.
int ask_cursor_row() {
    bool complete = false;
    return cursor_row(tty_ask(cursor_query(), 1000, &complete));
}

// The last lines of the text that fit the screen above its bottom row.
void write_text_tail() {
    if (!terminal_state.text_on_terminal || terminal_state.text_tail_length == 0) return;
    if (terminal_state.text_tail_changing) return;
    winsize ws;
    int rows = ioctl(terminal_state.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1 ? ws.ws_row : 24;
    size_t start = 0;
    int lines = 0;
    for (size_t i = terminal_state.text_tail_length; i > 0; --i) {
        if (terminal_state.text_tail[i - 1] == '\n' && ++lines == rows) {
            start = i;
            break;
        }
    }
    // A cut-off first line may begin inside a character.
    if (start == 0 && terminal_state.text_tail_cut) {
        const void* newline = std::memchr(terminal_state.text_tail, '\n', terminal_state.text_tail_length);
        if (newline == nullptr) return;
        start = static_cast<size_t>(static_cast<const char*>(newline) - terminal_state.text_tail) + 1;
    }
    write_all(terminal_state.fd, terminal_state.text_tail + start, terminal_state.text_tail_length - start);
}

void leave_picture_screen() {
    if (terminal_state.leaving_length > 0) {
        write_all(terminal_state.fd, terminal_state.leaving_bytes, static_cast<size_t>(terminal_state.leaving_length));
    }
    if (terminal_state.alternate_screen) {
        write_all(terminal_state.fd, LEAVE_PICTURE_SCREEN, sizeof LEAVE_PICTURE_SCREEN - 1);
    } else {
        write_all(terminal_state.fd, LEAVE_PICTURE_IN_PLACE, sizeof LEAVE_PICTURE_IN_PLACE - 1);
        write_text_tail();
        write_all(terminal_state.fd, CURSOR_ON, sizeof CURSOR_ON - 1);
    }
    terminal_state.picture_screen = 0;
}

int open_terminal() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // No controlling terminal, but a terminal on a standard stream.
    if (isatty(STDIN_FILENO)) return STDIN_FILENO;
    if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
    return -1;
}

// GNU screen's copy of its window's text (below).
std::string screen_hardcopy();

}  // namespace

void tty_start() {
    if (!terminal_first_time(STEP_STARTED)) return;
    report_output_start();
    bool input_terminal = isatty(STDIN_FILENO) != 0;
    bool output_terminal = isatty(STDOUT_FILENO) != 0;
    terminal_state.keys_prepared = !input_terminal;
    // With both streams redirected the run is not interactive (scripts,
    // test suites), and with the output going to another program that
    // program may need the terminal (less, more): either way the terminal
    // is left alone.
    if (!input_terminal && !output_terminal) return;
    if (!output_terminal && output_read_by_a_program()) return;
    terminal_state.fd = open_terminal();
    if (terminal_state.fd < 0) return;
    terminal_state.keys_interactive = input_terminal;
    terminal_state.text_on_terminal = output_terminal;
    terminal_state.alternate_screen = has_alternate_screen(tty_environment());
    if (!terminal_state.alternate_screen && output_terminal && tty_environment().screen) {
        terminal_state.screen_text_before = screen_hardcopy();
    }
    if (tcgetattr(terminal_state.fd, &terminal_state.saved_modes) == 0) terminal_state.modes_changed = 1;
    if (pipe2(terminal_state.resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminal_state.resize_pipe[0] = terminal_state.resize_pipe[1] = -1;
    }
    install_signal_handlers();
    std::atexit(restore_at_exit);
    set_raw_modes();
}

int tty_fd() { return terminal_state.fd; }

bool tty_keys_interactive() { return terminal_state.keys_interactive; }

bool tty_keys_prepared() { return terminal_state.keys_prepared; }

void tty_note_text(const char* bytes, size_t length) {
    if (!terminal_state.text_on_terminal || terminal_state.alternate_screen) return;
    terminal_state.text_tail_changing = 1;
    if (length >= sizeof terminal_state.text_tail) {
        std::memcpy(terminal_state.text_tail, bytes + length - sizeof terminal_state.text_tail,
                    sizeof terminal_state.text_tail);
        terminal_state.text_tail_length = sizeof terminal_state.text_tail;
        terminal_state.text_tail_cut = true;
    } else {
        if (terminal_state.text_tail_length + length > sizeof terminal_state.text_tail) {
            size_t drop = terminal_state.text_tail_length + length - sizeof terminal_state.text_tail;
            std::memmove(terminal_state.text_tail, terminal_state.text_tail + drop,
                         terminal_state.text_tail_length - drop);
            terminal_state.text_tail_length -= drop;
            terminal_state.text_tail_cut = true;
        }
        std::memcpy(terminal_state.text_tail + terminal_state.text_tail_length, bytes, length);
        terminal_state.text_tail_length += length;
    }
    terminal_state.text_tail_changing = 0;
}

void tty_write(const char* bytes, size_t length) {
    if (terminal_state.fd < 0) return;
    // Text that went to standard output earlier must reach the screen first.
    report_output_flush();
    write_all(terminal_state.fd, bytes, length);
}

void tty_write_text(const char* text) { tty_write(text, std::strlen(text)); }

const terminal_environment& tty_environment() {
    if (terminal_first_time(STEP_ENVIRONMENT_READ)) {
        terminal_state.environment = read_terminal_environment(environ);
    }
    return terminal_state.environment;
}

window_size tty_window_size() {
    window_size size;
    winsize ws;
    if (terminal_state.fd >= 0 && ioctl(terminal_state.fd, TIOCGWINSZ, &ws) == 0) {
        size.known = true;
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
        size.x_pixels = ws.ws_xpixel;
        size.y_pixels = ws.ws_ypixel;
    }
    return size;
}

std::string tty_ask(const std::string& queries, int timeout_ms, bool* complete) {
    *complete = false;
    std::string answers;
    if (terminal_state.fd < 0 || queries.empty()) return answers;
    tty_write(queries.data(), queries.size());
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string pending;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        bool begun = !pending.empty();
        if (left <= 0 && !begun) return answers;
        int byte = tty_read_byte(terminal_state.fd, begun ? std::max<int>(static_cast<int>(left), ANSWER_GAP_MS)
                                                 : static_cast<int>(left));
        if (byte == -2) return answers;
        if (byte == -1) {
            if (begun && clock::now() >= deadline) return answers;
            continue;
        }
        pending += static_cast<char>(byte);
        answer a = classify_answer(pending.data(), pending.size());
        if (a.kind == ANSWER_INCOMPLETE) continue;
        if (a.kind != ANSWER_NONE) answers += pending;
        // A stray byte before an answer's ESC does not take the answer along.
        pending = a.kind == ANSWER_NONE && pending.size() > 1 && pending.back() == '\033' ? "\033" : "";
        if (a.kind == ANSWER_PRIMARY_ATTRIBUTES) {
            *complete = true;
            return answers;
        }
    }
}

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

namespace {

// GNU screen shows an alternate screen only with "altscreen on", which
// cannot be asked. Its window's text is asked instead (hardcopy), before
// and after the alternate screen is entered: where it is still there,
// screen has none, and the text is what is written back afterwards.

std::string screen_hardcopy() {
    char path[] = "/tmp/mirano-screen-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    const char* session = std::getenv("STY");
    const char* window = std::getenv("WINDOW");
    std::string target = session != nullptr ? session : "";
    std::string window_name = window != nullptr ? window : "";
    std::vector<std::string> words{"screen", "-S", target};
    if (!window_name.empty()) words.insert(words.end(), {"-p", window_name});
    words.insert(words.end(), {"-X", "hardcopy", path});
    std::string out;
    if (!target.empty() && tty_program_output(words, &out)) {
        // screen writes the file after the command has returned.
        for (int wait = 0; wait < 30; ++wait) {
            struct stat st;
            if (stat(path, &st) == 0 && st.st_size > 0) break;
            usleep(10000);
        }
        std::ifstream file(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else {
        out.clear();
    }
    unlink(path);
    return out;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \n\r\t") == std::string::npos; }

// screen's copy of its window holds the low byte of each character (and
// 0xFF for the second half of a wide one): only ASCII is kept, the rest
// marked, so that the columns stay where they were.
std::string readable(const std::string& copy) {
    std::string out;
    for (char c : copy) {
        unsigned char b = static_cast<unsigned char>(c);
        out += b >= 0x80 || (b < 0x20 && c != '\n' && c != '\t') ? '?' : c;
    }
    return out;
}

// The window's text from before the viewer, then the viewer's own (noted
// exactly as it was written), as the text to write back: up to the last
// line that holds anything.
void keep_screen_text() {
    const std::string& before = terminal_state.screen_text_before;
    size_t end = before.find_last_not_of(" \n\r\t");
    if (end == std::string::npos || terminal_state.text_tail_cut) return;
    size_t line_end = before.find('\n', end);
    std::string lines = readable(before.substr(0, line_end == std::string::npos ? before.size() : line_end)) + "\n";
    lines.append(terminal_state.text_tail, terminal_state.text_tail_length);
    size_t room = sizeof terminal_state.text_tail;
    size_t start = lines.size() > room ? lines.size() - room : 0;
    terminal_state.text_tail_changing = 1;
    terminal_state.text_tail_length = lines.size() - start;
    std::memcpy(terminal_state.text_tail, lines.data() + start, terminal_state.text_tail_length);
    terminal_state.text_tail_cut = start > 0;
    terminal_state.text_tail_changing = 0;
}

void try_screen_alternate() {
    std::fflush(stdout);
    report_output_flush();
    std::string before = screen_hardcopy();
    if (before.empty()) return;  // screen not asked: the viewer's text as noted
    tty_write("\033[?1049h", 8);
    bool complete = false;
    tty_ask("\033[c", 1000, &complete);  // screen has taken what came before
    std::string after = complete ? screen_hardcopy() : "";
    if (!blank(before) && blank(after)) {
        terminal_state.alternate_screen = true;
        return;
    }
    tty_write("\033[?1049l", 8);
    if (terminal_state.text_on_terminal) keep_screen_text();
}

}  // namespace

bool tty_program_output(const std::vector<std::string>& words, std::string* out) {
    int channel[2];
    if (words.empty() || pipe2(channel, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& w : copies) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    out->clear();
    if (spawned) {
        char buffer[256];
        ssize_t n = 0;
        while ((n = read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 && out->size() < 65536) out->append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        spawned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(channel[0]);
    return spawned;
}

void tty_enter_picture_screen() {
    if (terminal_state.fd < 0 || terminal_state.picture_screen) return;
    if (!terminal_state.alternate_screen && tty_environment().screen &&
        terminal_first_time(STEP_SCREEN_ALTERNATE_TRIED)) {
        try_screen_alternate();
    }
    if (terminal_state.alternate_screen && loses_cursor_row(tty_environment())) {
        std::fflush(stdout);
        terminal_state.text_cursor_row = ask_cursor_row();
    }
    if (terminal_state.alternate_screen) {
        tty_write(ENTER_PICTURE_SCREEN, sizeof ENTER_PICTURE_SCREEN - 1);
    } else {
        tty_write(ENTER_PICTURE_IN_PLACE, sizeof ENTER_PICTURE_IN_PLACE - 1);
    }
    terminal_state.picture_screen = 1;
    terminal_state.picture_screens_entered = terminal_state.picture_screens_entered + 1;
}

void tty_leave_picture_screen() {
    if (terminal_state.fd < 0 || !terminal_state.picture_screen) return;
    report_output_flush();
    leave_picture_screen();
    // Where the text's cursor row went off the smaller screen, mlterm has
    // put the cursor on the text's last line: one line down is below it,
    // where every other terminal has it.
    winsize ws;
    if (terminal_state.text_cursor_row > 0 && ioctl(terminal_state.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
        terminal_state.text_cursor_row > ws.ws_row) {
        write_all(terminal_state.fd, "\n", 1);
    }
    terminal_state.text_cursor_row = 0;
}

void tty_when_leaving(const std::string& bytes) {
    terminal_state.leaving_length = 0;
    if (bytes.size() >= sizeof terminal_state.leaving_bytes) return;
    std::memcpy(terminal_state.leaving_bytes, bytes.data(), bytes.size());
    terminal_state.leaving_length = static_cast<sig_atomic_t>(bytes.size());
}

bool tty_in_picture_screen() { return terminal_state.picture_screen != 0; }

int tty_picture_screens_entered() { return terminal_state.picture_screens_entered; }

bool tty_take_resize() {
    bool was = terminal_state.resized != 0;
    terminal_state.resized = 0;
    if (terminal_state.resize_pipe[0] >= 0) {
        char bytes[64];
        while (read(terminal_state.resize_pipe[0], bytes, sizeof bytes) > 0) {
        }
    }
    return was;
}

int tty_read_key_byte(int timeout_ms) {
    if (terminal_state.resized) return -1;
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal_state.resize_pipe[0], POLLIN, 0}};
    int ready = poll(p, terminal_state.resize_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return -1;
    return tty_read_byte(STDIN_FILENO, 0);
}

bool tty_write_picture(const char* bytes, size_t length, bool keys_end_it) {
    if (terminal_state.fd < 0) return true;
    report_output_flush();
    bool keys = keys_end_it && terminal_state.keys_interactive;
    while (length > 0) {
        if (terminal_state.resized) return false;
        pollfd p[3] = {{terminal_state.fd, POLLOUT, 0},
                       {terminal_state.resize_pipe[0], POLLIN, 0},
                       {keys ? STDIN_FILENO : -1, POLLIN, 0}};
        int ready = poll(p, 3, -1);
        if (ready < 0 && errno != EINTR) return true;  // nothing to wait for: written as it can be
        if (ready <= 0) continue;
        if (p[1].revents & POLLIN) return false;
        if (p[2].revents & (POLLIN | POLLHUP)) return false;
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
        if (!(p[0].revents & POLLOUT)) continue;
        size_t piece = length < PICTURE_PIECE ? length : PICTURE_PIECE;
        ssize_t n = write(terminal_state.fd, bytes, piece);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return true;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void tty_cancel_sequence() { tty_write(CANCEL_SEQUENCE, sizeof CANCEL_SEQUENCE - 1); }

void tty_raise_default(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void tty_restore() {
    if (terminal_state.fd < 0) return;
    if (terminal_state.picture_screen) leave_picture_screen();
    if (terminal_state.modes_changed) {
        // TCSAFLUSH drops what is still unread: keys typed during decoding
        // and the tail of a key sequence never reach the shell.
        tcsetattr(terminal_state.fd, TCSAFLUSH, &terminal_state.saved_modes);
        terminal_state.modes_changed = 0;
    }
}
