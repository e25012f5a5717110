// The viewer on a pty whose far end the test holds: it reads what the
// viewer writes at its own pace (or not at all, as a terminal that has
// stopped taking output), answers the device attributes, sends bytes as
// keys, changes the window's size, and keeps the terminal's own end open,
// so that the modes and the unread input can be looked at after the run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct pty_viewer {
    pid_t pid = -1;
    int master = -1;
    int terminal = -1;    // the viewer's end, kept open here
    std::string sent;     // everything the viewer wrote so far
    size_t asked_up_to = 0;
    std::string attributes_answer;  // "" none: a terminal that never answers
    int wait_status = -1;           // once it has ended
};

// Starts the viewer in dir with a terminal of columns x rows cells (no
// pixels), TERM=xterm-256color, COLORTERM=truecolor and LC_ALL=C.UTF-8,
// then the environment entries given ("NAME=value"). Under the sanitizers
// the fatal signals are left to the viewer, and no core is dumped.
pty_viewer start_pty_viewer(int columns, int rows, const std::string& dir, const std::vector<std::string>& arguments,
                            const std::string& attributes_answer = "",
                            const std::vector<std::string>& environment = {});

// Reads for ms milliseconds (answering DA1), at most max_bytes; false once
// the viewer has ended.
bool pty_read(pty_viewer& v, int ms, size_t max_bytes = static_cast<size_t>(-1));
// Reads until what was sent holds text after from, for at most ms.
bool pty_read_until(pty_viewer& v, const std::string& text, size_t from, int ms);
void pty_send(pty_viewer& v, const std::string& bytes);
void pty_resize(pty_viewer& v, int columns, int rows);
bool pty_viewer_running(pty_viewer& v);
// Reads until the viewer ends (killed after ms) and returns its wait status.
int pty_finish(pty_viewer& v, int ms);
// Bytes typed at the terminal and not read by anyone: what the shell
// would get after the run. Call it after pty_modes_as_before.
std::string pty_unread_input(const pty_viewer& v);
// The terminal's modes now, and as they were before the run.
bool pty_modes_as_before(const pty_viewer& v);
void pty_close(pty_viewer& v);

long long pty_clock_ms();

// In a child about to become the viewer: the variables that name a
// terminal, a multiplexer or a display unset, so that only what the test
// sets tells; then the viewer run with these arguments.
void forget_the_terminal_environment();
[[noreturn]] void exec_viewer(const std::vector<std::string>& arguments);
