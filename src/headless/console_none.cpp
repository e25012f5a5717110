// The console of the platforms without a terminal (the capture tool, the
// port log, the benchmark): the text goes to standard output as the viewer
// wrote it, nothing rings, and the closing key wait is answered at once
// with ESC, so the board keeps its picture.

#include <cstdio>

#include "platform/platform.h"
#include "platform/report_output.h"

int16_t console_key_waiting() { return 0; }
int16_t console_read_key() { return 27; }
void console_put_char(int16_t) {}
void console_write_text(const char* text, size_t length) {
    if (std::fwrite(text, 1, length, stdout) != length) report_output_note_failure();
}
void text_display_off() {}
void text_display_on() {}
// Nothing shows the board while the run goes on; the report's lines go out
// as the input comes.
void platform_input_may_wait(int fd) { report_output_before_wait(fd); }
