// The terminal platform of mirano: the user's terminal stands in for the
// PC-9801's monitor and keyboard. The text screen is the terminal's normal
// screen; while the viewer hides it, the alternate screen shows what the
// board displays.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/sim_board.h"
#include "platform/terminal_picture.h"
#include "platform/terminal_text.h"
#include "platform/terminal_tty.h"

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

// One key from the terminal. A key sequence that begins with ESC is an
// arrow or function key, which is not the ESC key; the rest of any key's
// bytes is read here so that none of it is left for the shell.
int read_terminal_key() {
    int byte = -1;
    while ((byte = tty_read_byte(STDIN_FILENO, -1)) == -1) {
        // Interrupted: a resize redraws the picture to the new size.
        if (tty_take_resize() && tty_in_picture_screen()) picture_redraw_screen();
    }
    if (byte == -2) return KEY_END_OF_INPUT;  // the terminal hung up
    if (byte == KEY_ESC) {
        int next = tty_read_byte(STDIN_FILENO, KEY_SEQUENCE_MS);
        if (next >= 0 && next != KEY_ESC) byte = next;
    }
    tty_drain(STDIN_FILENO, KEY_SEQUENCE_MS);
    return byte;
}

}  // namespace

void out_byte(uint16_t port, uint8_t value) { sim_board_out_byte(port, value); }
void out_word(uint16_t port, uint16_t value) { sim_board_out_word(port, value); }

// Bytes on a pipe or in a file were prepared before the run, so none of them
// counts as a key typed during decoding.
int16_t console_key_waiting() {
    tty_start();
    if (!tty_keys_interactive()) return 0;
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 ? 1 : 0;
}

int16_t console_read_key() {
    tty_start();
    int key = tty_keys_interactive() ? read_terminal_key() : read_answer_byte();
    return static_cast<int16_t>(key);
}

// The bell rings on the terminal even when the text goes to a file.
void console_put_char(int16_t c) {
    tty_start();
    if (c == KEY_BELL) {
        tty_write_text("\a");
        return;
    }
    char byte = static_cast<char>(c);
    text_write(&byte, 1);
}

void console_write_text(const char* text, size_t length) {
    tty_start();
    text_write(text, length);
}

void text_display_off() {
    tty_start();
    if (!picture_possible()) return;
    tty_enter_picture_screen();
    tty_take_resize();
    picture_draw_screen();
}

void text_display_on() { tty_leave_picture_screen(); }

void platform_exit(int code) {
    tty_start();
    text_finish();
    tty_leave_picture_screen();
    // The board keeps showing its picture after the run, so the terminal does.
    if (sim_board_display_on() && picture_possible()) picture_draw_below();
    tty_restore();
    std::fflush(stdout);
    std::exit(code);
}
