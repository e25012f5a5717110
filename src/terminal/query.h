// What the terminal can show, learned once per run: from the environment
// where it tells, otherwise by asking the terminal, briefly and only in
// forms that terminals without the feature swallow.
#pragma once

struct terminal_caps {
    bool sixel;
    bool kitty;
    bool truecolour;
    int cell_width;  // pixels, 0 unknown
    int cell_height;
    // The largest sixel image the terminal takes (XTSMGRAPHICS, its most;
    // its present geometry where only that is told): pixels, 0 unknown.
    // xterm refuses a larger image outright.
    int sixel_max_width;
    int sixel_max_height;
    // The terminal reads UTF-8, so block symbols can be drawn; otherwise
    // only ASCII (spaces on coloured backgrounds) is safe.
    bool unicode_symbols;
};

// Asks the terminal on the first call; needs tty_start() and a terminal.
const terminal_caps& terminal_capabilities();

struct terminal_size {
    int columns;
    int rows;
    int cell_width;  // pixels
    int cell_height;
};

// The terminal's size now, with the cell size it reported when the window
// size carries no pixels, or that its X window shows, or else the usual
// shape of such a terminal's cells.
terminal_size measure_terminal();

// The cursor's row (from 1) as the terminal reports it, 0 when it does not.
int terminal_cursor_row();

// The length of the answer to one of the queries at the start of bytes, or
// 0 when they begin with anything else. An answer that comes too late for
// the query reaches the key wait, where it is no key.
int terminal_answer_length(const char* bytes, int length);

// What the environment says of the terminal: a variable set and not empty;
// TERM beginning with prefix.
bool environment_has(const char* name);
bool term_begins(const char* prefix);
