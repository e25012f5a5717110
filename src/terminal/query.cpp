// The terminal's capabilities. Each round of queries ends with a request
// for the primary device attributes (DA1, CSI c): every terminal answers
// it, and answers in order, so its reply ends the wait for the others.
// Only CSI requests go to a terminal not yet known (a terminal parses and
// drops the CSI requests it lacks); the string requests (DCS, APC), which
// some terminals print or take as a title, go only to terminals whose
// first answers show they understand them.

#include "terminal/query.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/text.h"
#include "terminal/tty.h"

namespace {

constexpr char ESC = '\033';
// A terminal on this machine answers within a few milliseconds; this is
// what a terminal that never answers (a bare pty, `script`) costs.
constexpr int FIRST_ROUND_MS = 150;
// A terminal that has answered once is known to answer.
constexpr int LATER_ROUND_MS = 1000;
// An answer that has begun is read to its end even after the time is up,
// so that no half of it is taken for keys.
constexpr int ANSWER_GAP_MS = 50;

constexpr char ASK_ATTRIBUTES[] = "\033[c";
constexpr char ASK_VERSION[] = "\033[>0q";                     // XTVERSION
constexpr char ASK_CURSOR[] = "\033[6n";                       // CPR
constexpr char ASK_CELL_SIZE[] = "\033[16t\033[14t";           // cell, then text area, in pixels
constexpr char ASK_SIXEL_GEOMETRY[] = "\033[?2;1;0S\033[?2;4;0S";  // XTSMGRAPHICS: now, most
// A one-pixel query image that the terminal does not keep.
constexpr char ASK_KITTY[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
// A direct colour set, read back with DECRQSS, and reset: a terminal that
// keeps it as direct colour has true colour.
constexpr char ASK_DIRECT_COLOUR[] = "\033[38;2;1;2;3m\033P$qm\033\\\033[0m";

// The cell size taken when the terminal tells none (see measure_terminal).
constexpr int FALLBACK_CELL_WIDTH = 10;
constexpr int FALLBACK_CELL_HEIGHT = 21;
constexpr int FALLBACK_MULTIPLEXED_CELL_WIDTH = 9;
constexpr int FALLBACK_MULTIPLEXED_CELL_HEIGHT = 18;

terminal_caps caps;
bool asked = false;

// The length of the escape sequence at the start of s: 0 while it is
// incomplete, -1 when s does not begin with one.
int sequence_length(const std::string& s) {
    if (s.empty() || s[0] != ESC) return -1;
    if (s.size() < 2) return 0;
    if (s[1] == '[') {
        for (size_t i = 2; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x40 && c <= 0x7E) return static_cast<int>(i + 1);
            if (c < 0x20 || c > 0x3F) return -1;
        }
        return 0;
    }
    if (s[1] == 'P' || s[1] == '_') {
        size_t end = s.find("\033\\", 2);
        return end == std::string::npos ? 0 : static_cast<int>(end + 2);
    }
    return -1;
}

bool is_csi(const std::string& s, char marker, char final) {
    return s.size() >= 4 && s[1] == '[' && s[2] == marker && s.back() == final;
}

bool is_attributes(const std::string& s) { return is_csi(s, '?', 'c'); }

// The numbers of a CSI answer, from after its marker to its final byte.
std::vector<int> numbers(const std::string& s, size_t from) {
    std::vector<int> list;
    int value = 0;
    bool any = false;
    for (size_t i = from; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            any = true;
            if (value > 100000) value = 100000;
        } else {
            list.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    list.push_back(any ? value : 0);
    return list;
}

// Sends one round of queries and collects the answers until the one to
// DA1; false when it did not come in time.
bool ask(const std::string& queries, int timeout_ms, std::vector<std::string>* answers) {
    tty_write(queries.data(), queries.size());
    int fd = tty_fd();
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string pending;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        bool started = !pending.empty();
        if (left <= 0 && !started) return false;
        int byte = tty_read_byte(fd, started ? std::max<int>(static_cast<int>(left), ANSWER_GAP_MS)
                                             : static_cast<int>(left));
        if (byte == -2) return false;
        if (byte == -1) {
            if (started && clock::now() >= deadline) return false;
            continue;
        }
        pending += static_cast<char>(byte);
        // Anything else (a key typed meanwhile) is dropped, as keys typed
        // during decoding are.
        int length = sequence_length(pending);
        if (length < 0) {
            pending.clear();
            continue;
        }
        if (length == 0) continue;
        answers->push_back(pending);
        pending.clear();
        if (is_attributes(answers->back())) return true;
    }
}

bool environment_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

bool term_ends(const char* suffix) {
    const char* term = std::getenv("TERM");
    if (term == nullptr) return false;
    size_t n = std::strlen(term), k = std::strlen(suffix);
    return n >= k && std::strcmp(term + n - k, suffix) == 0;
}

// tmux and GNU screen draw no sixel or kitty images here, and would show
// a string request as a title or status line.
bool inside_multiplexer() {
    return environment_has("TMUX") || environment_has("STY") || term_begins("screen") || term_begins("tmux");
}

// tmux passes its client's pixels on, and where the client has none (VTE)
// it makes up cells of 16 x 32 pixels, which are no terminal's.
bool real_pixels(const winsize& ws) {
    if (ws.ws_xpixel == 0 || ws.ws_ypixel == 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    return !(environment_has("TMUX") && ws.ws_xpixel == 16 * ws.ws_col && ws.ws_ypixel == 32 * ws.ws_row);
}

bool window_has_pixels() {
    winsize ws;
    return ioctl(tty_fd(), TIOCGWINSZ, &ws) == 0 && real_pixels(ws);
}

// tmux's made-up cells, in an answer to CSI 16 t or 14 t.
bool made_up_by_tmux(int height, int width, int rows, int columns) {
    return environment_has("TMUX") && height == 32 * rows && width == 16 * columns;
}

struct first_answers {
    bool sixel = false;
    std::string version;  // XTVERSION's name and version, e.g. "XTerm(379)"
};

void take_answers(const std::vector<std::string>& answers, first_answers* first, int* sixel_now_width,
                  int* sixel_now_height) {
    winsize ws;
    bool have_size = ioctl(tty_fd(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
    int geometry_answers = 0;
    for (const std::string& a : answers) {
        if (is_attributes(a)) {
            std::vector<int> list = numbers(a, 3);
            for (size_t i = 1; i < list.size(); ++i) {
                if (list[i] == 4) first->sixel = true;
            }
        } else if (a.size() > 2 && a[1] == '[' && a.back() == 't') {
            std::vector<int> list = numbers(a, 2);
            if (list.size() != 3) continue;
            if (list[0] == 6 && list[1] > 0 && list[2] > 0 && !made_up_by_tmux(list[1], list[2], 1, 1)) {
                caps.cell_height = list[1];
                caps.cell_width = list[2];
            } else if (list[0] == 4 && caps.cell_width == 0 && have_size && list[1] > 0 && list[2] > 0 &&
                       !made_up_by_tmux(list[1], list[2], ws.ws_row, ws.ws_col)) {
                caps.cell_height = list[1] / ws.ws_row;
                caps.cell_width = list[2] / ws.ws_col;
            }
        } else if (is_csi(a, '?', 'S')) {
            // Status 0 is success; the first answer is the geometry now,
            // the second the most the terminal allows.
            std::vector<int> list = numbers(a, 3);
            if (list.size() != 4 || list[0] != 2) continue;
            ++geometry_answers;
            if (list[1] != 0) continue;
            if (geometry_answers == 1) {
                *sixel_now_width = list[2];
                *sixel_now_height = list[3];
            } else {
                caps.sixel_max_width = list[2];
                caps.sixel_max_height = list[3];
            }
        } else if (a.compare(0, 4, "\033P>|") == 0) {
            first->version = a.substr(4, a.size() - 6);
        } else if (a.compare(0, 4, "\033P1$") == 0) {
            if (a.find("38:2") != std::string::npos || a.find("38;2") != std::string::npos) caps.truecolour = true;
        } else if (a.compare(0, 3, "\033_G") == 0) {
            if (a.find(";OK") != std::string::npos) caps.kitty = true;
        }
    }
}

bool version_names(const first_answers& first, const char* name) {
    return first.version.compare(0, std::strlen(name), name) == 0;
}

// The terminal's window under X11, which many terminals name in WINDOWID:
// its size over the cells it holds gives their size where the terminal does
// not tell it. libX11 is loaded only for this, when it is needed.
struct x_window_size {
    unsigned width = 0;
    unsigned height = 0;
};

// An X request about a window that has gone must not end the run, as
// Xlib's own handler would.
int ignore_x_error(void*, void*) { return 0; }

x_window_size x_window_geometry() {
    x_window_size size;
    const char* id_text = std::getenv("WINDOWID");
    if (id_text == nullptr || !environment_has("DISPLAY")) return size;
    char* end = nullptr;
    unsigned long window = std::strtoul(id_text, &end, 0);
    if (window == 0 || end == id_text || *end != '\0') return size;
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return size;
    using open_display = void* (*)(const char*);
    using close_display = int (*)(void*);
    using error_handler = int (*)(void*, void*);
    using set_error_handler = error_handler (*)(error_handler);
    using get_geometry = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*,
                                 unsigned*);
    auto x_open = reinterpret_cast<open_display>(dlsym(library, "XOpenDisplay"));
    auto x_close = reinterpret_cast<close_display>(dlsym(library, "XCloseDisplay"));
    auto x_handler = reinterpret_cast<set_error_handler>(dlsym(library, "XSetErrorHandler"));
    auto x_geometry = reinterpret_cast<get_geometry>(dlsym(library, "XGetGeometry"));
    if (x_open != nullptr && x_close != nullptr && x_handler != nullptr && x_geometry != nullptr) {
        void* display = x_open(nullptr);
        if (display != nullptr) {
            error_handler previous = x_handler(ignore_x_error);
            unsigned long root = 0;
            int x = 0, y = 0;
            unsigned width = 0, height = 0, border = 0, depth = 0;
            if (x_geometry(display, window, &root, &x, &y, &width, &height, &border, &depth) != 0) {
                size.width = width;
                size.height = height;
            }
            x_handler(previous);
            x_close(display);
        }
    }
    // libX11 stays mapped: unloading it while its atexit work is
    // registered is not safe.
    return size;
}

// The size in cells of the terminal tmux draws on (its client), which holds
// the pane and tmux's status line: tmux is asked, as a program.
bool tmux_client_cells(int* columns, int* rows) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "tmux";
    char command[] = "display-message";
    char print[] = "-p";
    char format[] = "#{client_width} #{client_height}";
    char* argv[] = {program, command, print, format, nullptr};
    pid_t pid = 0;
    bool spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    std::string out;
    if (spawned) {
        char buffer[64];
        ssize_t n = 0;
        while ((n = read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 && out.size() < 256) out.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        spawned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(channel[0]);
    return spawned && std::sscanf(out.c_str(), "%d %d", columns, rows) == 2 && *columns > 0 && *rows > 0;
}

void learn_cell_size_from_window() {
    x_window_size window = x_window_geometry();
    if (window.width == 0 || window.height == 0) return;
    winsize ws;
    if (ioctl(tty_fd(), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
    int columns = ws.ws_col;
    int rows = ws.ws_row;
    if (environment_has("TMUX") && !tmux_client_cells(&columns, &rows)) return;
    // A few pixels of border or padding are lost in the division.
    int width = static_cast<int>(window.width) / columns;
    int height = static_cast<int>(window.height) / rows;
    if (width > 0 && height > 0) {
        caps.cell_width = width;
        caps.cell_height = height;
    }
}

void learn() {
    caps.unicode_symbols = text_terminal_reads_utf8();
    // What the environment tells needs no question.
    caps.kitty = term_begins("xterm-kitty") || environment_has("KITTY_WINDOW_ID");
    caps.truecolour = environment_is("COLORTERM", "truecolor") || environment_is("COLORTERM", "24bit") ||
                      term_ends("-direct") || caps.kitty;
    if (tty_fd() < 0) return;
    bool pixels = window_has_pixels();
    bool multiplexer = inside_multiplexer();
    if (multiplexer && pixels) return;

    std::string first_round;
    if (!multiplexer) first_round += ASK_VERSION;
    if (!pixels) first_round += ASK_CELL_SIZE;
    first_round += ASK_ATTRIBUTES;
    std::vector<std::string> answers;
    first_answers first;
    int now_width = 0, now_height = 0;
    bool answered = ask(first_round, FIRST_ROUND_MS, &answers);
    take_answers(answers, &first, &now_width, &now_height);
    if (!answered || multiplexer) return;

    std::string second_round;
    if (first.sixel) second_round += ASK_SIXEL_GEOMETRY;
    bool kitty_possible = version_names(first, "kitty") || version_names(first, "WezTerm") ||
                          version_names(first, "Konsole") || version_names(first, "ghostty") ||
                          environment_has("KONSOLE_VERSION") || environment_is("TERM_PROGRAM", "WezTerm");
    if (kitty_possible && !caps.kitty) second_round += ASK_KITTY;
    bool xterm = version_names(first, "XTerm") || environment_has("XTERM_VERSION");
    if (xterm && !caps.truecolour) second_round += ASK_DIRECT_COLOUR;
    if (second_round.empty()) {
        caps.sixel = first.sixel;
        return;
    }
    answers.clear();
    ask(second_round + ASK_ATTRIBUTES, LATER_ROUND_MS, &answers);
    take_answers(answers, &first, &now_width, &now_height);
    caps.sixel = first.sixel;
    if (caps.sixel_max_width == 0) {
        caps.sixel_max_width = now_width;
        caps.sixel_max_height = now_height;
    }
}

}  // namespace

const terminal_caps& terminal_capabilities() {
    if (!asked) {
        asked = true;
        learn();
        if (caps.cell_width == 0 && tty_fd() >= 0 && !window_has_pixels()) learn_cell_size_from_window();
    }
    return caps;
}

terminal_size measure_terminal() {
    terminal_size size = {80, 24, 0, 0};
    winsize ws;
    if (ioctl(tty_fd(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
        if (real_pixels(ws)) {
            size.cell_width = ws.ws_xpixel / ws.ws_col;
            size.cell_height = ws.ws_ypixel / ws.ws_row;
            return size;
        }
    }
    const terminal_caps& c = terminal_capabilities();
    size.cell_width = c.cell_width;
    size.cell_height = c.cell_height;
    if (size.cell_width == 0 || size.cell_height == 0) {
        // Nothing tells: the shape of the cells of the terminals that keep
        // it to themselves. Inside a multiplexer these are VTE's with its
        // usual font (9 x 18 pixels); elsewhere qterminal's (10 x 21).
        bool multiplexer = inside_multiplexer();
        size.cell_width = multiplexer ? FALLBACK_MULTIPLEXED_CELL_WIDTH : FALLBACK_CELL_WIDTH;
        size.cell_height = multiplexer ? FALLBACK_MULTIPLEXED_CELL_HEIGHT : FALLBACK_CELL_HEIGHT;
    }
    return size;
}

int terminal_cursor_row() {
    if (tty_fd() < 0) return 0;
    std::vector<std::string> answers;
    ask(std::string(ASK_CURSOR) + ASK_ATTRIBUTES, LATER_ROUND_MS, &answers);
    for (const std::string& a : answers) {
        if (a.size() > 3 && a[1] == '[' && a.back() == 'R') {
            std::vector<int> list = numbers(a, 2);
            if (list.size() == 2 && list[0] > 0) return list[0];
        }
    }
    return 0;
}

int terminal_answer_length(const char* bytes, int length) {
    std::string s(bytes, static_cast<size_t>(length));
    int n = sequence_length(s);
    if (n <= 0) return 0;
    std::string a = s.substr(0, static_cast<size_t>(n));
    if (is_csi(a, '?', 'c') || is_csi(a, '?', 'S')) return n;
    if (a[1] == '[' && a.back() == 't' && a.size() > 3 && a[2] >= '0' && a[2] <= '9') return n;
    if (a[1] == 'P' || a[1] == '_') return n;
    return 0;
}

bool environment_has(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

bool term_begins(const char* prefix) {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strncmp(term, prefix, std::strlen(prefix)) == 0;
}
