// The terminal's capabilities asked. Each round of queries ends with a
// request for the primary device attributes (DA1, CSI c): every terminal
// answers it, and answers in order, so its reply ends the wait for the
// others. Which queries go, and what their answers mean, is the model's;
// here they are sent and read (through tty.cpp), tmux is asked as a
// program and the X server for the terminal's window.

#include "terminal/query.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "terminal/terminal_state.h"
#include "terminal/text.h"
#include "terminal/tty.h"

namespace {

// A terminal on this machine answers within a few milliseconds; this is
// what a terminal that never answers (a bare pty, `script`) costs.
constexpr int FIRST_ROUND_MS = 150;
// A terminal that has answered once is known to answer.
constexpr int LATER_ROUND_MS = 1000;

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

x_window_size x_window_geometry(unsigned long window) {
    x_window_size size;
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

// What tmux reports of the pane and its client: tmux is asked, as a program.
std::string tmux_report() {
    std::string out;
    return tty_program_output({"tmux", "display-message", "-p", TMUX_REPORT_FORMAT}, &out) ? out : "";
}

void learn() {
    tty_environment();
    terminal_state.environment.reads_utf8 = text_terminal_reads_utf8();
    const terminal_environment& environment = terminal_state.environment;
    window_size ws = tty_window_size();
    terminal_answers answers;
    if (tty_fd() >= 0) {
        answers.first = tty_ask(first_queries(environment, ws), FIRST_ROUND_MS, &answers.first_complete);
        if (answers.first_complete && wants_tmux_report(environment)) answers.tmux_report = tmux_report();
        std::string outer = outer_queries(environment, answers);
        if (!outer.empty()) answers.outer = tty_ask(outer, FIRST_ROUND_MS, &answers.outer_complete);
        std::string second = second_queries(environment, ws, answers);
        bool complete = false;
        if (!second.empty()) answers.second = tty_ask(second, LATER_ROUND_MS, &complete);
        if (wants_x_window(environment, ws, answers)) {
            x_window_size window = x_window_geometry(environment.window_id);
            answers.x_window_width = window.width;
            answers.x_window_height = window.height;
        }
    }
    terminal_state.model = decide_terminal(environment, ws, answers);
}

}  // namespace

const terminal_model& terminal_capabilities() {
    if (terminal_first_time(STEP_TERMINAL_ASKED)) learn();
    return terminal_state.model;
}

terminal_model measure_terminal() {
    const terminal_model& m = terminal_capabilities();
    return resize_terminal(m, tty_window_size());
}
