// The messages on the terminal's standard output, converted by the one text
// module of every program (text/report_text.h); the terminal keeps the
// tail of what reached its screen.

#include "terminal/text.h"

#include "platform/report_output.h"
#include "terminal/tty.h"
#include "text/report_text.h"

void text_write(const char* text, size_t length) {
    const std::string_view written = report_text_put(text, length);
    tty_note_text(written.data(), written.size());
}

void text_finish() { report_output_flush(); }

bool text_terminal_reads_utf8() { return report_text_reader_utf8(); }
