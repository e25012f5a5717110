// The user's terminal as the PC-9801's monitor and keyboard: the controlling
// terminal's modes, its screens, and the keys, handed back in every way the
// run can end.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the controlling terminal when standard input or standard output is
// one, and puts it into raw mode (no echo, no line editing, signals kept).
// Safe to call many times; only the first call does anything.
void tty_start();

// The terminal to draw on and to ring, or -1 when the run has none.
int tty_fd();

// True when keys come from the terminal (standard input is a terminal).
bool tty_keys_interactive();

// Every byte to the terminal; does nothing without one.
void tty_write(const char* bytes, size_t length);
void tty_write_text(const char* text);

// One byte from fd within timeout_ms (negative: wait for ever); -1 when none
// came, -2 at the end of input.
int tty_read_byte(int fd, int timeout_ms);

// Discards the bytes that arrive on fd until it has been quiet for quiet_ms.
void tty_drain(int fd, int quiet_ms);

// The alternate screen with the cursor hidden, and back.
void tty_enter_picture_screen();
void tty_leave_picture_screen();
bool tty_in_picture_screen();

// How often the alternate screen has been entered, also on the return from
// Ctrl-Z: each time it starts empty, and what the terminal kept for the
// previous one (kitty's images) is gone.
int tty_picture_screens_entered();

// Set by SIGWINCH; cleared by the call that reads it.
bool tty_take_resize();

// The terminal's own modes, cursor and screen back; pending keys dropped.
// Async-signal-safe, and harmless when called more than once.
void tty_restore();
