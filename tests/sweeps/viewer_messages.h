// The lines a run of the viewer on a file may end with, by exit code.
#pragma once

#include <string>

// True when the console text ends with a message that a run ending in this
// exit code prints last (for 0: the last line of a normal run at info level
// 0 or 1). Messages are matched as their printf formats: %d, %u and %X take
// a number, %s any text.
bool ends_with_viewer_message(const std::string& text, int exit_code);

// The last line of the text, for failure reports.
std::string last_line(const std::string& text);
