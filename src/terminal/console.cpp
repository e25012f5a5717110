// The terminal as the console: the user's terminal stands in for the
// PC-9801's monitor and keyboard. The text screen is the terminal's normal
// screen; while the viewer hides it, the alternate screen shows what the
// board displays.

#include "terminal/console.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/report_output.h"
#include "sim_board/sim_board.h"
#include "terminal/keys.h"
#include "terminal/picture.h"
#include "terminal/terminal_state.h"
#include "terminal/model.h"
#include "terminal/text.h"
#include "terminal/tty.h"

namespace {

constexpr int KEY_ESC = 27;
constexpr int KEY_BELL = 7;
// What a key read returns at the end of a prepared answer file: Ctrl-Z,
// the MS-DOS end of file, which is not ESC.
constexpr int KEY_END_OF_INPUT = 0x1A;
// A key that sends several bytes (arrows, function keys, Alt-combinations,
// non-ASCII letters) sends them at once; a lone ESC is followed by silence.
constexpr int KEY_SEQUENCE_MS = 50;
// What a mouse click counts as: a key other than ESC.
constexpr int KEY_CLICK = ' ';

// A prepared answer: the next byte of standard input.
int read_answer_byte() {
    unsigned char byte = 0;
    while (true) {
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return KEY_END_OF_INPUT;
    }
}

// The picture fills the screen; the cursor is then parked in the top left
// corner. A terminal made smaller keeps the cursor's row in view, and on
// return to the normal screen xterm would push the text up by as many
// rows as the cursor stood below the new bottom. A drawing cut short by a
// resize is done again by the key wait, at the size the window has then.
void draw_picture_screen() {
    picture_draw_screen();
    tty_write_text("\033[H");
}

// The board drawn again where its picture is not whole: after a change of
// the window's size, or where a redraw was cut short by input that came
// meanwhile and turned out to be no key.
void redraw_picture_screen() {
    if (!tty_in_picture_screen()) return;
    bool resized = tty_take_resize();
    if (!resized && !terminal_state.redraw_owed) return;
    terminal_state.redraw_owed = !picture_redraw_screen();
    tty_write_text("\033[H");
}

// A click is a key once its button comes up, so that the release is not
// left for the shell; a terminal that reports presses only (X10's mode 9)
// or a button held still ends the wait after this long. A button that went
// down before the wait was a key typed ahead: its release is no key.
constexpr int CLICK_MS = 1000;
// How long a key sent in kitty's encoding, or any key once the terminal
// has been seen to send releases, waits for its release.
constexpr int KEY_RELEASE_MS = 1000;

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One burst of bytes from the keys: the first byte within timeout_ms, and
// all that follows it at once. Its length, 0 when nothing came, -1 at the
// end of input. A resize ends the wait for the first byte.
int read_burst(char* bytes, int size, int timeout_ms) {
    int byte = tty_read_key_byte(timeout_ms);
    if (byte == -2) return -1;  // the terminal hung up
    if (byte < 0) return 0;
    int length = 0;
    bytes[length++] = static_cast<char>(byte);
    int next = 0;
    while ((next = tty_read_byte(STDIN_FILENO, KEY_SEQUENCE_MS)) >= 0) {
        if (length < size) bytes[length++] = static_cast<char>(next);
    }
    return length;
}

// After a key in kitty's encoding: its release, read here and dropped.
void read_key_release() {
    long long until = now_ms() + KEY_RELEASE_MS;
    char bytes[256];
    for (long long left = KEY_RELEASE_MS; left > 0; left = until - now_ms()) {
        int length = read_burst(bytes, sizeof bytes, static_cast<int>(left));
        if (length < 0) return;
        for (int at = 0; at < length;) {
            input_event e = read_input_event(bytes + at, length - at);
            if (e.kind == INPUT_KEY_RELEASE) return;
            at += e.length;
        }
        if (length == 0) redraw_picture_screen();
    }
}

// One key from the terminal, or -1 when none came within timeout_ms (as
// for tty_read_byte) or what came was no key: answers to the terminal
// queries that came too late for them, focus reports, releases, mouse
// motion. A key sequence that begins with ESC is an arrow or function key,
// which is not the ESC key; the rest of a key's bytes is read here so that
// none of it is left for the shell, and a click counts once its button is
// up again.
int take_terminal_input(int timeout_ms) {
    char bytes[256];
    while (true) {
        // The picture follows the window's size, the last one first.
        redraw_picture_screen();
        int wait = timeout_ms;
        if (terminal_state.click_in_wait) {
            long long left = terminal_state.mouse_pressed_at + CLICK_MS - now_ms();
            if (left <= 0) {
                terminal_state.mouse_button_down = terminal_state.click_in_wait = false;
                return KEY_CLICK;
            }
            if (wait < 0 || wait > left) wait = static_cast<int>(left);
        }
        int length = read_burst(bytes, sizeof bytes, wait);
        if (length < 0) return KEY_END_OF_INPUT;
        if (length == 0) {
            if (timeout_ms >= 0) return -1;
            continue;  // a resize, or the click's time
        }
        for (int at = 0; at < length;) {
            input_event e = read_input_event(bytes + at, length - at);
            at += e.length;
            if (e.kind == INPUT_MOUSE_PRESS) {
                terminal_state.mouse_button_down = true;
                if (timeout_ms >= 0) return KEY_CLICK;  // typed ahead
                terminal_state.click_in_wait = true;
                terminal_state.mouse_pressed_at = now_ms();
            } else if (e.kind == INPUT_MOUSE_RELEASE && terminal_state.mouse_button_down) {
                bool click = terminal_state.click_in_wait;
                terminal_state.mouse_button_down = terminal_state.click_in_wait = false;
                if (click) return KEY_CLICK;
            } else if (e.kind == INPUT_KEY_RELEASE) {
                terminal_state.releases_seen = true;
            } else if (e.kind == INPUT_KEY) {
                // The rest of the burst goes with the key; a release that
                // was not in it is waited for, where one may come.
                bool released = false;
                for (int rest = at; rest < length;) {
                    input_event r = read_input_event(bytes + rest, length - rest);
                    released = released || r.kind == INPUT_KEY_RELEASE;
                    rest += r.length;
                }
                if ((e.release_may_follow || terminal_state.releases_seen) && !released && timeout_ms < 0) {
                    read_key_release();
                }
                return e.key;
            }
        }
        if (timeout_ms >= 0) return -1;
    }
}

int read_terminal_key() {
    int key = terminal_state.waiting_key;
    terminal_state.waiting_key = -1;
    while (key < 0) key = take_terminal_input(-1);
    return key;
}

}  // namespace

// Bytes on a pipe or in a file were prepared before the run, so none of them
// counts as a key typed during decoding.
int16_t terminal_console_key_waiting() {
    tty_start();
    if (!tty_keys_interactive()) return 0;
    if (terminal_state.waiting_key < 0) terminal_state.waiting_key = take_terminal_input(0);
    return terminal_state.waiting_key >= 0 ? 1 : 0;
}

// With the terminal left to the program reading the output (a pager),
// there is no key to read: the wait ends at once, as at the end of a
// prepared answer file.
int16_t terminal_console_read_key() {
    tty_start();
    int key = KEY_END_OF_INPUT;
    if (tty_keys_interactive()) {
        key = read_terminal_key();
    } else if (tty_keys_prepared()) {
        key = read_answer_byte();
    }
    return static_cast<int16_t>(key);
}

// The bell rings on the terminal even when the text goes to a file.
void terminal_console_put_char(int16_t c) {
    tty_start();
    if (c == KEY_BELL) {
        tty_write_text("\a");
        return;
    }
    char byte = static_cast<char>(c);
    text_write(&byte, 1);
}

void terminal_console_write_text(const char* text, size_t length) {
    tty_start();
    text_write(text, length);
}

void terminal_text_display_off() {
    tty_start();
    if (!picture_possible()) return;
    tty_enter_picture_screen();
    tty_take_resize();
    draw_picture_screen();
}

void terminal_text_display_on() { tty_leave_picture_screen(); }

void terminal_platform_exit(int code) {
    tty_start();
    text_finish();
    tty_leave_picture_screen();
    // The board keeps showing its picture after the run, so the terminal does.
    if (sim_board_display_on() && picture_possible()) picture_draw_below();
    tty_restore();
    std::exit(report_output_exit_code(code));
}
