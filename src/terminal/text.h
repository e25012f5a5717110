// The viewer's messages on standard output. They are Shift-JIS; a terminal
// that reads another encoding gets them in its own, while files and pipes
// get the bytes exactly as the viewer made them.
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
