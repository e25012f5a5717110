// The user's terminal as the PC-9801's console and monitor: the text, the
// keys, the bell and the board's picture on the terminal's own screen.
// mirano's platform is these and nothing else (platform_terminal.cpp);
// mirano-window hands them every call that has no window to serve, so that
// a run without a display is exactly a run of mirano.
#pragma once

#include <cstddef>
#include <cstdint>

int16_t terminal_console_key_waiting();
int16_t terminal_console_read_key();
void terminal_console_put_char(int16_t c);
void terminal_console_write_text(const char* text, size_t length);
void terminal_text_display_off();
void terminal_text_display_on();
[[noreturn]] void terminal_platform_exit(int code);
