// The user's terminal as the PC-9801's monitor and keyboard: the controlling
// terminal's modes, its screens, and the keys, handed back in every way the
// run can end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/model.h"

// Opens the controlling terminal when standard input or standard output is
// one, and puts it into raw mode (no echo, no line editing, signals kept).
// When standard output is a pipe the terminal is left alone: the program
// reading the pipe may be using it. Safe to call many times; only the
// first call does anything.
void tty_start();

// The terminal to draw on and to ring, or -1 when the run has none.
int tty_fd();

// True when keys come from the terminal (standard input is a terminal the
// run has taken).
bool tty_keys_interactive();
// True when keys are the bytes of standard input, a pipe or a file. When
// neither holds there are no keys to read.
bool tty_keys_prepared();

// Text written to the terminal by way of standard output, remembered where
// the terminal has no alternate screen, to be written again when the
// picture is taken away.
void tty_note_text(const char* bytes, size_t length);

// Every byte to the terminal; does nothing without one.
void tty_write(const char* bytes, size_t length);
void tty_write_text(const char* text);

// Picture bytes, written in pieces between which the terminal is watched:
// false, with the rest left unwritten, when the window's size changed or
// (keys_end_it) a key came meanwhile. A picture cut short may end inside
// a control string: tty_cancel_sequence() ends it.
bool tty_write_picture(const char* bytes, size_t length, bool keys_end_it);
void tty_cancel_sequence();

// The variables that tell of the terminal, read once, at the first call.
const terminal_environment& tty_environment();

// The terminal's window size now (not known without a terminal).
window_size tty_window_size();

// Sends queries to the terminal and reads its answers until the answer to
// the primary device attributes, which ends every round: *complete tells
// whether it came within timeout_ms. An answer that has begun is read to
// its end even after the time is up, so that no half of it is taken for
// keys; anything else that comes meanwhile (keys) is dropped, as keys
// typed during decoding are.
std::string tty_ask(const std::string& queries, int timeout_ms, bool* complete);

// Runs a program (found in PATH) with no input and its errors dropped;
// *out holds what it wrote. True when it ran and exited with 0.
bool tty_program_output(const std::vector<std::string>& words, std::string* out);

// One byte from fd within timeout_ms (negative: wait for ever); -1 when none
// came, -2 at the end of input.
int tty_read_byte(int fd, int timeout_ms);

// Bytes written first whenever the picture screen is left, also from a
// signal handler (at most 255: a longer string is ignored); set anew for
// each picture.
void tty_when_leaving(const std::string& bytes);

// The alternate screen with the cursor hidden, and back. Without one (GNU
// screen by default) the picture goes over the text, and leaving clears it
// and writes the text's last lines again.
void tty_enter_picture_screen();
void tty_leave_picture_screen();
bool tty_in_picture_screen();

// How often the alternate screen has been entered, also on the return from
// Ctrl-Z: each time it starts empty, and what the terminal kept for the
// previous one (kitty's images) is gone.
int tty_picture_screens_entered();

// Set by SIGWINCH; cleared by the call that reads it.
bool tty_take_resize();

// One byte of the keys (standard input) as tty_read_byte reads it, except
// that a change of the window's size not yet taken ends the wait at once,
// with -1, also one that came just before the wait began.
int tty_read_key_byte(int timeout_ms);

// The terminal's own modes, cursor and screen back; pending keys dropped.
// Async-signal-safe, and harmless when called more than once.
void tty_restore();

// The signal's default action, now, even inside its own handler or while
// it is blocked (async-signal-safe).
void tty_raise_default(int sig);
