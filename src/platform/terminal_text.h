// The viewer's messages on standard output. They are Shift-JIS; a terminal
// that reads another encoding gets them as UTF-8, while files and pipes get
// the bytes exactly as the viewer made them.
#pragma once

#include <cstddef>

void text_write(const char* text, size_t length);

// Ends the text: a double-byte character cut off at the very end is shown
// as a replacement character, and standard output is flushed.
void text_finish();
