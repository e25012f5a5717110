// A real terminal for the tests: a tmux pane on a private server, driven
// from outside, and its screen read back cell by cell with its colours.
#pragma once

#include <string>
#include <vector>

struct tmux_pane {
    std::string dir;     // private directory: the server's socket, marker files
    std::string socket;
    int columns;
    int rows;
    std::string prompt;  // the shell's prompt as the pane shows it
};

// A detached session of columns x rows running a plain bash; environment
// entries ("NAME=value") are set in the pane. The bell is recorded in
// dir/bell by an alert hook.
tmux_pane start_pane(int columns, int rows, const std::vector<std::string>& environment);
void stop_pane(const tmux_pane& pane);

// tmux's answer to a command on this pane's server.
std::string tmux(const tmux_pane& pane, const std::vector<std::string>& arguments);
// A line typed at the shell's prompt, and Enter.
void type_line(const tmux_pane& pane, const std::string& line);
// Keys by tmux's names ("Escape", "Space", "Up", "C-c").
void press(const tmux_pane& pane, const std::string& key);
// A pane format, e.g. "#{alternate_on}".
std::string pane_format(const tmux_pane& pane, const std::string& format);

// Polls every 50 ms for at most seconds.
bool wait_for_file(const std::string& path, double seconds);
std::string read_text_file(const std::string& path);

struct rgb {
    int r, g, b;
};

struct pane_cell {
    char32_t ch = U' ';
    bool fg_set = false;
    bool bg_set = false;
    rgb fg{0, 0, 0};
    rgb bg{0, 0, 0};
};

using pane_rows = std::vector<std::vector<pane_cell>>;

// capture-pane -e output (SGR colours: direct, 256, 16; reverse video) as
// cells. history_lines > 0 also takes that many lines of scrollback.
pane_rows capture_cells(const tmux_pane& pane, int history_lines = 0);
// The plain text of the screen (UTF-8), one line per row.
std::vector<std::string> capture_text(const tmux_pane& pane, int history_lines = 0);

// The colours a cell shows: the background of a space, the foreground of a
// full block, both for any other shape. Empty for an uncoloured cell.
std::vector<rgb> shown_colours(const pane_cell& cell);
bool is_painted(const pane_cell& cell);
