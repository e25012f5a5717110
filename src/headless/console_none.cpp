// The console of the platforms without a terminal (the capture tool, the
// port log, the benchmark): the text goes to standard output in the user's
// encoding by mirano's own rule (text/report_text.h), nothing rings, and
// the closing key wait is answered at once with ESC, so the board keeps its
// picture.

#include "platform/platform.h"
#include "platform/report_output.h"
#include "text/report_text.h"

int16_t console_key_waiting() { return 0; }
int16_t console_read_key() { return 27; }
void console_put_char(int16_t) {}
void console_write_text(const char* text, size_t length) { report_text_put(text, length); }
void text_display_off() {}
void text_display_on() {}
// Nothing shows the board while the run goes on; the report's lines go out
// as the input comes.
void platform_input_may_wait(int fd) { report_output_before_wait(fd); }
