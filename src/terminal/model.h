// What the terminal can do, decided from what it and its surroundings tell:
// the environment, the kernel's window size, the terminal's answers to the
// queries and, inside tmux, tmux's own report. Everything here is a pure
// function of those values, each of which comes from outside and may hold
// anything: every value gives a picture of sane size or a sound fallback.
// The asking itself is done elsewhere (query.cpp, tty.cpp).
#pragma once

#include <cstddef>
#include <string>

// The variables that tell of the terminal, read once. A variable set to
// the empty string counts as unset, here and everywhere it is used.
struct terminal_environment {
    std::string term;  // TERM
    std::string colorterm;
    std::string term_program;
    bool tmux = false;          // TMUX
    bool screen = false;        // STY
    bool kitty_window = false;  // KITTY_WINDOW_ID
    bool konsole = false;       // KONSOLE_VERSION
    bool xterm_version = false; // XTERM_VERSION
    bool mlterm = false;        // MLTERM
    bool colorfgbg = false;     // COLORFGBG (Konsole, rxvt, qterminal)
    bool iterm2 = false;        // LC_TERMINAL=iTerm2 or TERM_PROGRAM=iTerm.app
    bool display = false;       // DISPLAY
    unsigned long window_id = 0;  // WINDOWID; 0 when unset or not a number
    // The locale's encoding is UTF-8 or unnamed (set by the caller).
    bool reads_utf8 = true;
};

// From NAME=value strings, ending with a null pointer (environ).
terminal_environment read_terminal_environment(const char* const* environment);

// The kernel's TIOCGWINSZ, as it came (0 to 65535 each).
struct window_size {
    bool known = false;  // the ioctl succeeded
    unsigned columns = 0, rows = 0, x_pixels = 0, y_pixels = 0;
};

// What a terminal sends on its own in answer to a query, recognised at the
// start of a byte string: the queries' answers are read by it, and late
// answers kept out of the key wait by it.
enum answer_kind {
    ANSWER_NONE,        // the bytes begin with no answer (a key, say)
    ANSWER_INCOMPLETE,  // the start of an answer: more bytes are needed
    ANSWER_PRIMARY_ATTRIBUTES,    // CSI ? ... c (DA1)
    ANSWER_SECONDARY_ATTRIBUTES,  // CSI > ... c (DA2)
    ANSWER_WINDOW_REPORT,         // CSI n ; ... t (CSI 14/16/18 t)
    ANSWER_CURSOR_POSITION,       // CSI row ; column R
    ANSWER_GRAPHICS_ATTRIBUTES,   // CSI ? ... S (XTSMGRAPHICS)
    ANSWER_VERSION,               // DCS > | name ST (XTVERSION)
    ANSWER_STATUS_STRING,         // DCS n $ r ... ST (DECRQSS)
    ANSWER_KITTY_GRAPHICS,        // APC G ... ST
    ANSWER_OTHER_STRING,          // any other DCS or APC string
};

struct answer {
    answer_kind kind;
    size_t length;  // bytes of the answer; 0 for NONE and INCOMPLETE
};

answer classify_answer(const char* bytes, size_t length);

// tmux's own report of the pane (tmux display -p), empty where there is
// none; what it says is read by the model.
constexpr char TMUX_REPORT_FORMAT[] =
    "#{allow-passthrough} #{client_width} #{client_height} #{client_termfeatures}";

// Everything the terminal and its surroundings answered, as it came.
struct terminal_answers {
    std::string first;  // to first_queries()
    bool first_complete = false;  // its DA1 came: the terminal answers
    std::string tmux_report;
    std::string outer;  // to outer_queries(), from the terminal around tmux
    bool outer_complete = false;
    std::string second;  // to second_queries()
    // The terminal's X window, 0 x 0 when there is none to ask.
    unsigned x_window_width = 0, x_window_height = 0;
};

// The queries, round by round, each ended by a DA1 (the model's own, or
// the wrapped one for the terminal around tmux). An empty round is not
// sent. The second round depends on what the earlier ones answered.
std::string first_queries(const terminal_environment& env, const window_size& ws);
bool wants_tmux_report(const terminal_environment& env);
std::string outer_queries(const terminal_environment& env, const terminal_answers& answers);
std::string second_queries(const terminal_environment& env, const window_size& ws, const terminal_answers& answers);
// Whether the X window's size is needed for the cell size.
bool wants_x_window(const terminal_environment& env, const window_size& ws, const terminal_answers& answers);
// The cursor-position query for the terminals that lose the cursor's row
// (mlterm), ended by DA1, and its answer's row (from 1; 0 none).
std::string cursor_query();
int cursor_row(const std::string& answers);

enum picture_protocol { PICTURE_SYMBOLS, PICTURE_SIXEL, PICTURE_KITTY, PICTURE_ITERM2 };
// COLOURS_OF_TYPE: those the terminal type (TERM) has in libchafa's
// terminal database, where nothing else tells.
enum colour_depth { COLOURS_OF_TYPE, COLOURS_TWO, COLOURS_8, COLOURS_16, COLOURS_256, COLOURS_DIRECT };

enum multiplexer_kind { MULTIPLEXER_NONE, MULTIPLEXER_TMUX, MULTIPLEXER_SCREEN };

// What is drawn, and at what size.
struct terminal_model {
    // The multiplexer the viewer runs in, by the environment or its answers.
    multiplexer_kind multiplexer = MULTIPLEXER_NONE;
    picture_protocol protocol = PICTURE_SYMBOLS;
    colour_depth colours = COLOURS_16;
    // Graphics wrapped for tmux to pass to its outer terminal.
    bool tmux_passthrough = false;
    // kitty's Unicode placeholders instead of a placement (kitty 0.28 on).
    bool kitty_placeholders = false;
    // Block and border symbols may be drawn (UTF-8, and cells the terminal
    // fills itself); otherwise coloured spaces only.
    bool block_symbols = true;
    bool alternate_screen = true;
    // mlterm forgets the cursor's row when made smaller on the alternate
    // screen: it is asked for it before.
    bool loses_cursor_row = false;
    // The terminal in cells (at least 1 x 1), and a cell in pixels: always
    // a plausible cell, the usual one where nothing tells.
    int columns = 80, rows = 24;
    int cell_width = 10, cell_height = 21;
    bool cell_size_guessed = true;  // nothing told it
    // The largest sixel image, 0 x 0 unknown.
    int sixel_max_width = 0, sixel_max_height = 0;
};

// The two screen decisions the terminal's set-up needs before any query:
// whether it has an alternate screen (GNU screen shows one only with
// "altscreen on", which is not its default, and cannot be asked), and
// whether it forgets the cursor's row (mlterm).
bool has_alternate_screen(const terminal_environment& env);
bool loses_cursor_row(const terminal_environment& env);

// More cells than the board has pixels show nothing more of it: the
// picture takes at most this many, whatever the terminal's size.
constexpr int MOST_PICTURE_COLUMNS = 640;
constexpr int MOST_PICTURE_ROWS = 400;

terminal_model decide_terminal(const terminal_environment& env, const window_size& ws,
                               const terminal_answers& answers);

// The same terminal after a change of its window's size: the new size in
// cells, and the cells' pixels where the new window size carries them.
terminal_model resize_terminal(const terminal_model& model, const window_size& ws);

// A sequence wrapped for tmux to pass to its outer terminal.
std::string wrap_for_tmux(const std::string& sequence);
// Each string command (ended by ST) wrapped on its own, so that no wrapped
// sequence is longer than the longest command.
std::string wrap_commands_for_tmux(const std::string& commands);
