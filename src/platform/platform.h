// What the viewer needs from the machine it runs on. Each executable links
// exactly one implementation of these (the terminal, the capture tool, the
// tests), chosen at link time.
#pragma once

#include <cstddef>
#include <cstdint>

// x86 port output; on this machine the ports reach the simulated board.
void out_byte(uint16_t port, uint8_t value);
void out_word(uint16_t port, uint16_t value);

// A rectangle of pixels, given as exactly the port writes it stands for and
// nothing else (board/pixel.h writes them out): for each k = 0 .. rows - 1,
// out_word(PORT_Y, row + k), then
// for each i = 0 .. count - 1 out_word(PORT_X, column + i) and the bytes
// r[i], g[i], b[i] of that row to PORT_RED, PORT_GREEN and PORT_BLUE, where
// the planes of row k begin at r + k * stride and so on. Row and column
// values wrap at 65536 as port words do. A platform may carry them out one
// by one or as the board's final state after them, which is the same.
void out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                const uint8_t* g, const uint8_t* b, ptrdiff_t stride);

// The console. Text bytes are Shift-JIS, exactly as the viewer formats them.
int16_t console_key_waiting();   // non-zero when a key is waiting; consumes none
int16_t console_read_key();      // waits for a key, no echo
void console_put_char(int16_t c);  // BEL (7) rings the bell
void console_write_text(const char* text, size_t length);

// The PC-9801 text screen (CRT BIOS 18h, functions 0Dh and 0Ch).
void text_display_off();
void text_display_on();

// The input is about to be read, and the read may keep the viewer waiting
// (a pipe, a terminal, a slow disk): a platform that shows the board shows
// what it holds now. fd is the input's descriptor.
void platform_input_may_wait(int fd);

// Ends the process with the run's exit code; standard output is flushed.
[[noreturn]] void platform_exit(int code);
