// The terminal as the console: the user's terminal stands in for the
// PC-9801's monitor and keyboard. The text screen is the terminal's normal
// screen; while the viewer hides it, the alternate screen shows what the
// board displays.

#include "terminal/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/report_output.h"
#include "sim_board/sim_board.h"
#include "terminal/picture.h"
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
// rows as the cursor stood below the new bottom.
void draw_picture_screen() {
    picture_draw_screen();
    tty_write_text("\033[H");
}

// The same board after a change of the window's size, parked alike.
void redraw_picture_screen() {
    picture_redraw_screen();
    tty_write_text("\033[H");
}

// A key read while checking whether one is waiting, kept for the next read.
int waiting_key = -1;

// One key from the terminal, or -1 when what came was only answers to the
// terminal queries that came too late for them: they are no keys. A key
// sequence that begins with ESC is an arrow or function key, which is not
// the ESC key; the rest of any key's bytes is read here so that none of it
// is left for the shell. timeout_ms as for tty_read_byte.
int take_terminal_input(int timeout_ms) {
    int byte = -1;
    while ((byte = tty_read_byte(STDIN_FILENO, timeout_ms)) == -1) {
        // Interrupted: a resize redraws the picture to the new size.
        if (tty_take_resize() && tty_in_picture_screen()) redraw_picture_screen();
        if (timeout_ms >= 0) return -1;
    }
    if (byte == -2) return KEY_END_OF_INPUT;  // the terminal hung up
    char bytes[256];
    int length = 0;
    bytes[length++] = static_cast<char>(byte);
    // The rest of a key, or of an answer, comes at once.
    int next = 0;
    while ((next = tty_read_byte(STDIN_FILENO, KEY_SEQUENCE_MS)) >= 0) {
        if (length < static_cast<int>(sizeof bytes)) bytes[length++] = static_cast<char>(next);
    }
    int start = 0;
    answer a = {ANSWER_NONE, 0};
    while (start < length && (a = classify_answer(bytes + start, static_cast<size_t>(length - start))).length > 0) {
        start += static_cast<int>(a.length);
    }
    if (start == length) return -1;
    int key = static_cast<unsigned char>(bytes[start]);
    if (key == KEY_ESC && start + 1 < length && bytes[start + 1] != KEY_ESC) {
        key = static_cast<unsigned char>(bytes[start + 1]);
    }
    return key;
}

int read_terminal_key() {
    int key = waiting_key;
    waiting_key = -1;
    while (key < 0) key = take_terminal_input(-1);
    return key;
}

}  // namespace

// Bytes on a pipe or in a file were prepared before the run, so none of them
// counts as a key typed during decoding.
int16_t terminal_console_key_waiting() {
    tty_start();
    if (!tty_keys_interactive()) return 0;
    if (waiting_key < 0) waiting_key = take_terminal_input(0);
    return waiting_key >= 0 ? 1 : 0;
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
