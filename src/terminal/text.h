// The viewer's messages on standard output. They are Shift-JIS; the
// terminal, a pipe or a file gets them in the encoding the user's locale
// names, by the rule of text/report_text.h.
#pragma once

#include <cstddef>

// One whole message, as the viewer formatted it.
void text_write(const char* text, size_t length);

// Standard output flushed at the end of the run.
void text_finish();

// Whether the terminal reads UTF-8 (its locale says so, or says nothing of
// its encoding, as the C and POSIX locales do): then block symbols and
// other characters beyond ASCII can be drawn with.
bool text_terminal_reads_utf8();
