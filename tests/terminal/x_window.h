// A window of a chosen size on a private Xvfb server: what a terminal's
// WINDOWID names, without the terminal.
#pragma once

#include <string>

struct x_window {
    int server_pid = -1;
    std::string display;  // ":N", empty when the server did not start
    unsigned long id = 0;  // 0 when there is no window
};

// Starts Xvfb and creates (without mapping) a window of width x height
// pixels; id stays 0 when Xvfb is missing or does not start here.
x_window start_x_window(unsigned width, unsigned height);
void stop_x_window(x_window* w);
