// The desktop platform of mirano-window: the board's picture in a window of
// its own, pixel for pixel, while the text, the bell and the terminal's keys
// stay exactly as mirano has them. Every call here that has no window to
// serve is handed to the terminal's console (terminal/console.h), so a run
// without a display is a run of mirano.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/report_output.h"
#include "sim_board/sim_board.h"
#include "terminal/console.h"
#include "terminal/text.h"
#include "terminal/tty.h"
#include "text/report_text.h"
#include "window/text_plane.h"
#include "window/window_child.h"

namespace {

// The window's process says within this time whether its window is open;
// when it does not (a display that accepts the connection and never
// answers), the terminal takes the board.
constexpr int OPEN_TIMEOUT_MS = 10000;
constexpr int KEY_QUEUE_SIZE = 64;
// The window's process ends within this time of its last word, or of the
// viewer's closing its channel.
constexpr int CHILD_END_MS = 2000;

enum window_status {
    WINDOW_NOT_STARTED,  // the board has not been switched on yet
    WINDOW_STARTING,     // the child is opening the window
    WINDOW_OPEN,
    WINDOW_NONE,  // no window: the terminal is the screen
};

window_status status = WINDOW_NOT_STARTED;
window_shared* shared = nullptr;
uint32_t back_frame = 0;
// Rows or text have been written since the last frame was offered.
bool frame_behind = false;
// The PC-9801's text screen: everything the viewer writes to the console,
// from its first byte; shown over the board unless the viewer hides it.
text_plane text_screen;  // zero: empty, the cursor at the top left
bool text_hidden = false;
int text_setting = -1;  // MIRANO_WINDOW_TEXT: 1 on, 0 off, -1 not read yet
int channel = -1;  // the socket to the window's process
pid_t child = -1;
// Keys pressed in the window, not yet read.
int16_t keys[KEY_QUEUE_SIZE];
int key_count = 0;
// The bytes of an event that has not fully arrived.
std::string partial_event;

bool window_running() { return status == WINDOW_STARTING || status == WINDOW_OPEN; }

void give_board_to_terminal(const char* why) {
    std::fprintf(stderr, "mirano-window: %s; the terminal shows the board\n", why);
    status = WINDOW_NONE;
    if (channel >= 0) close(channel);
    channel = -1;
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    child = -1;
}

// The window's process, once it has ended or is about to (its last word
// said, or its channel closed): reaped here at once, not left to whoever
// inherits it. Its wait status, or -1 when it did not end within wait_ms.
int reap_child(int wait_ms) {
    if (child <= 0) return -1;
    constexpr int STEP_MS = 5;
    for (int waited = 0;; waited += STEP_MS) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            child = -1;
            return status;
        }
        if (done < 0 && errno != EINTR) {
            child = -1;
            return -1;
        }
        if (waited >= wait_ms) return -1;
        poll(nullptr, 0, STEP_MS);
    }
}

// The window was closed, or Ctrl-C typed in it: the run ends as Ctrl-C ends
// it in the terminal, through the terminal's own handler when it has one.
[[noreturn]] void end_as_interrupted() {
    reap_child(CHILD_END_MS);
    raise(SIGINT);
    // SIGINT ignored or blocked, as in a background job: end all the same.
    tty_restore();
    tty_raise_default(SIGINT);
    _exit(128 + SIGINT);
}

void queue_key(uint8_t code) {
    if (key_count < KEY_QUEUE_SIZE) keys[key_count++] = code;
}

int16_t take_key() {
    int16_t key = keys[0];
    --key_count;
    std::memmove(keys, keys + 1, static_cast<size_t>(key_count) * sizeof keys[0]);
    return key;
}

void handle_events() {
    size_t used = 0;
    while (used < partial_event.size()) {
        char kind = partial_event[used];
        if (kind == EVENT_OPENED) {
            status = WINDOW_OPEN;
            ++used;
        } else if (kind == EVENT_KEY) {
            if (used + 2 > partial_event.size()) break;
            queue_key(static_cast<uint8_t>(partial_event[used + 1]));
            used += 2;
        } else if (kind == EVENT_FAILED) {
            size_t end = partial_event.find('\n', used);
            if (end == std::string::npos) break;
            std::string why = partial_event.substr(used + 1, end - used - 1);
            partial_event.clear();
            give_board_to_terminal(why.c_str());
            return;
        } else if (kind == EVENT_INTERRUPT) {
            end_as_interrupted();
        } else {
            ++used;
        }
    }
    partial_event.erase(0, used);
}

// Takes what the window's process has said, waiting at most timeout_ms for
// the first byte (0: not at all).
void read_events(int timeout_ms) {
    if (channel < 0) return;
    if (timeout_ms != 0) {
        pollfd p = {channel, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return;
    }
    char bytes[256];
    while (channel >= 0) {
        ssize_t n = recv(channel, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            partial_event.append(bytes, static_cast<size_t>(n));
            handle_events();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The window's process is gone without a word, which a close by
        // the user never is (that is said first): it failed in the window
        // system's library (SDL's Wayland keyboard code can crash on a
        // keymap it is sent). The terminal takes the board, and the run
        // goes on there.
        const int ended = reap_child(CHILD_END_MS);
        std::string why = "the window's process ended";
        if (ended != -1 && WIFSIGNALED(ended)) why += " by signal " + std::to_string(WTERMSIG(ended));
        else if (ended != -1 && WIFEXITED(ended)) why += " with exit code " + std::to_string(WEXITSTATUS(ended));
        give_board_to_terminal(why.c_str());
        return;
    }
}

// The window's first answer: open, or not possible.
void wait_until_opened() {
    int left = OPEN_TIMEOUT_MS;
    constexpr int STEP_MS = 100;
    while (status == WINDOW_STARTING && left > 0) {
        read_events(STEP_MS);
        left -= STEP_MS;
    }
    if (status == WINDOW_STARTING) give_board_to_terminal("the window did not open in time");
}

void send_command(char command) {
    while (send(channel, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

void send_text_command(char command, const std::string& text) {
    std::string message = command + text + '\0';
    const char* bytes = message.data();
    size_t left = message.size();
    while (left > 0) {
        ssize_t n = send(channel, bytes, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

// What the board displays now, handed to the window.
// MIRANO_WINDOW_TEXT=off: the board alone, without the text screen.
bool text_plane_chosen() {
    if (text_setting < 0) {
        const char* text = std::getenv("MIRANO_WINDOW_TEXT");
        text_setting = 1;
        if (text != nullptr && std::strcmp(text, "off") == 0) text_setting = 0;
        else if (text != nullptr && text[0] != '\0' && std::strcmp(text, "on") != 0)
            std::fprintf(stderr, "mirano-window: MIRANO_WINDOW_TEXT=%s is neither on nor off; on\n", text);
    }
    return text_setting == 1;
}

void push_frame() {
    frame_behind = false;
    window_frame& frame = shared->frames[back_frame];
    frame.display_on = sim_board_display_on() ? 1 : 0;
    if (frame.display_on) std::memcpy(frame.picture, sim_board_picture(), sizeof frame.picture);
    frame.text_on = !text_hidden && text_plane_chosen() ? 1 : 0;
    if (frame.text_on) {
        std::memcpy(frame.text, text_screen.cells, sizeof frame.text);
        frame.cursor_row = text_screen.row;
        frame.cursor_column = text_screen.column;
    }
    back_frame = shared->middle.exchange(back_frame | FRAME_FRESH, std::memory_order_acq_rel) & 3;
    send_command(COMMAND_FRAME);
}

// The name of the picture, for the window's title. The window knows the run
// only through the platform's calls, so it takes the name from the viewer's
// own report of it, the "file name" line, on its way to the console.
std::string reported_name;

// The last line of text the viewer wrote: at an error, its message.
std::string last_message;

void note_last_message(const char* text, size_t length) {
    std::string line(text, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t newline = line.rfind('\n');
    if (newline != std::string::npos) line.erase(0, newline + 1);
    if (!line.empty()) last_message = line;
}

void note_reported_name(const char* text, size_t length) {
    if (status != WINDOW_NOT_STARTED || !reported_name.empty()) return;
    quoted_span span;
    if (!text_quoted_part(std::string_view(text, length), &span) || span.kind != QUOTED_NAME) return;
    reported_name.assign(text + span.start, span.length);
}

// A file name for the window system, which reads UTF-8: the bytes the user
// typed are UTF-8 on most systems, Shift-JIS on some; anything else is
// shown with its stray bytes replaced.
std::string name_for_window(const std::string& bytes) {
    std::string converted;
    if (text_valid_utf8(bytes)) return bytes;
    if (text_shift_jis_to_utf8(bytes, &converted)) return converted;
    return text_utf8_repaired(bytes);
}

// The viewer's own text, which is Shift-JIS, for the window system.
std::string message_for_window(const std::string& bytes) {
    std::string converted;
    if (text_shift_jis_to_utf8(bytes, &converted)) return converted;
    return text_utf8_repaired(bytes);
}

// MIRANO_WINDOW_TITLE: the picture's name as its launcher knows it, which
// may differ from the path the viewer was given (mirano-open hands it a
// descriptor of the file), and which the window has even when the file
// cannot be opened and the viewer reports no name.
std::string launcher_title() {
    const char* title = std::getenv("MIRANO_WINDOW_TITLE");
    return title != nullptr ? title : "";
}

bool picture_named() { return !launcher_title().empty() || !reported_name.empty(); }

std::string picture_title() {
    if (!launcher_title().empty()) return name_for_window(launcher_title());
    if (reported_name.empty()) return "mirano-window";
    size_t slash = reported_name.rfind('/');
    return name_for_window(slash == std::string::npos ? reported_name : reported_name.substr(slash + 1));
}

// MIRANO_WINDOW_ASPECT: 1:1 (the default) shows the board's pixels square,
// 4:3 as the PC-9801's monitor showed them. The viewer's own configuration
// stays the command line; this setting is the window's, like its size.
bool monitor_aspect_chosen() {
    const char* aspect = std::getenv("MIRANO_WINDOW_ASPECT");
    if (aspect == nullptr || aspect[0] == '\0' || std::strcmp(aspect, "1:1") == 0) return false;
    if (std::strcmp(aspect, "4:3") == 0) return true;
    std::fprintf(stderr, "mirano-window: MIRANO_WINDOW_ASPECT=%s is neither 1:1 nor 4:3; square pixels\n", aspect);
    return false;
}

// A run with no terminal, as from a desktop's menu or file manager: the
// window is all the user sees of it.
bool no_terminal() { return isatty(STDIN_FILENO) == 0 && isatty(STDOUT_FILENO) == 0; }

// Standard input that has no keys to give in a run without a terminal:
// closed, or a device that is no terminal (a desktop starts programs on
// /dev/null). The window's keys are then the only ones, where a terminal
// console would end its wait at once. From a terminal, /dev/null is an
// empty answer file, as for mirano: its end is the key.
bool input_without_keys() {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return true;
    return S_ISCHR(st.st_mode) && isatty(STDIN_FILENO) == 0 && isatty(STDOUT_FILENO) == 0;
}

void start_window(const std::string& title) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0')) {
        give_board_to_terminal("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return;
    }
    void* memory = mmap(nullptr, sizeof(window_shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        give_board_to_terminal(std::strerror(errno));
        return;
    }
    shared = static_cast<window_shared*>(memory);
    shared->middle.store(1);
    back_frame = 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        give_board_to_terminal(std::strerror(errno));
        return;
    }
    bool monitor_aspect = monitor_aspect_chosen();
    // Both settings are said at once, whatever the first frame shows.
    text_plane_chosen();
    // Text still in the buffer is the viewer's alone.
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        window_child_run(shared, ends[1], title.c_str(), monitor_aspect);
    }
    close(ends[1]);
    channel = ends[0];
    if (pid < 0) {
        give_board_to_terminal(std::strerror(errno));
        return;
    }
    child = pid;
    status = WINDOW_STARTING;
}

// Called whenever the board's display is switched.
void display_switched() {
    if (status == WINDOW_NOT_STARTED) {
        if (sim_board_display_on()) start_window(picture_title());
        return;
    }
    if (window_running()) push_frame();
}

// Once per MCU row: a frame when the window is ready for one, and its news.
void serve_window() {
    if (!window_running()) return;
    if (shared->wanted.load(std::memory_order_relaxed) != 0 && shared->wanted.exchange(0) != 0) push_frame();
    read_events(0);
}

[[noreturn]] void finish_terminal(int code) {
    tty_start();
    text_finish();
    tty_leave_picture_screen();
    tty_restore();
    std::exit(report_output_exit_code(code));
}

}  // namespace

void out_byte(uint16_t port, uint8_t value) {
    sim_board_out_byte(port, value);
    if (port == PORT_DISPLAY) display_switched();
}

void out_word(uint16_t port, uint16_t value) {
    sim_board_out_word(port, value);
    if (port == PORT_Y) frame_behind = true;
    if (port == PORT_DISPLAY) display_switched();
}

// Frames are offered once per MCU row when the window asks for one; a read
// that waits for more input (a pipe, a terminal) would hold back the rows
// and the text written since, for as long as it waits, so they are handed
// over first, with the report's lines. A file that holds its bytes is not
// waited for.
void platform_input_may_wait(int fd) {
    if (report_output_before_wait(fd) && window_running() && frame_behind) push_frame();
}

// Pixels never switch the display: straight to the board.
void out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r, const uint8_t* g,
                const uint8_t* b, ptrdiff_t stride) {
    sim_board_out_pixels(row, rows, column, count, r, g, b, stride);
    frame_behind = true;
}

int16_t console_key_waiting() {
    serve_window();
    if (key_count > 0) return 1;
    return terminal_console_key_waiting();
}

// A key from the window or from the terminal, whichever comes first; a
// prepared answer on standard input counts as the terminal's.
int16_t console_read_key() {
    if (!window_running()) return terminal_console_read_key();
    tty_start();
    while (true) {
        if (key_count > 0) return take_key();
        if (!window_running()) return terminal_console_read_key();
        // A key the terminal has already taken from its input (asked
        // whether one is waiting) is read from there, not from stdin.
        if (terminal_console_key_waiting() != 0) return terminal_console_read_key();
        pollfd p[2] = {{input_without_keys() ? -1 : STDIN_FILENO, POLLIN, 0}, {channel, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) read_events(0);
        if (key_count > 0 || p[0].revents == 0) continue;
        // From a terminal, only what makes a key (late answers to the
        // terminal's queries do not): the loop takes it above.
        if (!tty_keys_interactive()) return terminal_console_read_key();
    }
}

void console_put_char(int16_t c) {
    text_plane_put(text_screen, static_cast<uint8_t>(c));
    frame_behind = true;
    serve_window();
    terminal_console_put_char(c);
}

void console_write_text(const char* text, size_t length) {
    note_reported_name(text, length);
    note_last_message(text, length);
    for (size_t i = 0; i < length; ++i) text_plane_put(text_screen, static_cast<uint8_t>(text[i]));
    frame_behind = true;
    serve_window();
    terminal_console_write_text(text, length);
}

// The window is the board's monitor: the terminal keeps its text.
void text_display_off() {
    if (status == WINDOW_STARTING) wait_until_opened();
    if (status != WINDOW_OPEN) {
        terminal_text_display_off();
        return;
    }
    tty_start();
    text_hidden = true;
    push_frame();
}

void text_display_on() {
    text_hidden = false;
    if (status == WINDOW_OPEN) push_frame();
    terminal_text_display_on();
}

// Without a terminal the window is kept until a key in it, and a file the
// viewer refused (exit codes 2 to 4) says why in the window's title, over
// whatever the board then shows: no one would see the message otherwise.
void platform_exit(int code) {
    const bool desktop = no_terminal();
    const bool refused = desktop && code >= 2 && code <= 4 && !last_message.empty();
    if (refused && status == WINDOW_NOT_STARTED) start_window(picture_title());
    if (!window_running()) terminal_platform_exit(code);
    if (sim_board_display_on() || refused) {
        // The board keeps its picture after the run: the window's process
        // holds it open, or the terminal shows it when there is no window.
        if (status == WINDOW_STARTING) wait_until_opened();
        if (status != WINDOW_OPEN) terminal_platform_exit(code);
        push_frame();
        if (refused) {
            std::string title = message_for_window(last_message);
            if (picture_named()) title = picture_title() + ": " + title;
            send_text_command(COMMAND_TITLE, title);
        }
        send_command(desktop ? COMMAND_KEEP_UNTIL_KEY : COMMAND_KEEP);
    } else {
        // The window closes with the run: its process ends as its channel
        // closes, and is reaped before the viewer returns.
        close(channel);
        channel = -1;
        reap_child(CHILD_END_MS);
    }
    finish_terminal(code);
}
