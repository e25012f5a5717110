// The terminal model from a table of answers recorded from real terminals
// (tools/record-terminal-answers, Debian 12: xterm 379, mlterm 3.9.0,
// kitty 0.26.5, Konsole 22.12.3, VTE 0.70 in xfce4-terminal and GNOME
// Terminal, tmux 3.3a, GNU screen 4.9.0), played back round by round as
// the model asks, and the classifier of the terminal's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/model.h"

namespace {

constexpr char DA1_QUERY[] = "\033[c";

// One terminal's recording: its environment, TIOCGWINSZ (columns, rows,
// pixels), and its answers to each round; each answer ends with the DA1
// answer that ended the round. nullptr: not answered at all.
struct recording {
    std::vector<const char*> environment;
    window_size ws;
    const char* first;  // XTVERSION, CSI 16 t, CSI 14 t, DA1
    const char* kitty = "";
    const char* sixel_geometry = "";
    const char* direct_colour = "";
    const char* tmux_report = "";
    const char* outer = nullptr;  // wrapped for tmux: XTVERSION, CSI 16 t, CSI 14 t, DA1
    const char* outer_kitty = "";
};

struct expected_model {
    picture_protocol protocol;
    colour_depth colours;
    int cell_width, cell_height;
    bool tmux_passthrough = false;
    bool alternate_screen = true;
    bool block_symbols = true;
    bool kitty_placeholders = false;
    int sixel_max_width = 0, sixel_max_height = 0;
};

struct model_case {
    const char* name;
    recording terminal;
    expected_model expected;
};

void PrintTo(const model_case& c, std::ostream* out) { *out << c.name; }

terminal_environment environment_of(const std::vector<const char*>& list) {
    std::vector<const char*> env = list;
    env.push_back(nullptr);
    return read_terminal_environment(env.data());
}

bool answered(const char* a) { return a != nullptr && std::string(a).find("\033[?") != std::string::npos; }

// An answer without the DA1 that ends its round.
std::string without_da1(const char* a) {
    std::string s = a == nullptr ? "" : a;
    size_t da1 = s.rfind("\033[?");
    return da1 != std::string::npos && s.back() == 'c' ? s.substr(0, da1) : s;
}

std::string da1_of(const char* a) {
    std::string s = a == nullptr ? "" : a;
    size_t da1 = s.rfind("\033[?");
    return da1 == std::string::npos ? "" : s.substr(da1);
}

// The recording played back: each round answered with the parts of the
// recording for the queries the model sends in it.
terminal_answers play(const recording& t, const terminal_environment& env) {
    terminal_answers a;
    std::string first = first_queries(env, t.ws);
    EXPECT_NE(first.find(DA1_QUERY), std::string::npos);
    if (t.first != nullptr) {
        a.first = t.first;
        a.first_complete = answered(t.first);
    }
    if (wants_tmux_report(env)) a.tmux_report = t.tmux_report;
    std::string outer = outer_queries(env, a);
    if (!outer.empty() && t.outer != nullptr) {
        a.outer = t.outer;
        a.outer_complete = answered(t.outer);
    }
    std::string second = second_queries(env, t.ws, a);
    if (!second.empty()) {
        bool wrapped = second.compare(0, 7, "\033Ptmux;") == 0;
        const char* kitty = wrapped ? t.outer_kitty : t.kitty;
        if (second.find("a=q") != std::string::npos) a.second += without_da1(kitty);
        if (second.find("2;1;0S") != std::string::npos) a.second += without_da1(t.sixel_geometry);
        if (second.find("$qm") != std::string::npos) a.second += without_da1(t.direct_colour);
        a.second += da1_of(wrapped ? t.outer : t.first);
    }
    return a;
}

class RecordedTerminal : public testing::TestWithParam<model_case> {};

TEST_P(RecordedTerminal, DrawsWhatTheTerminalShowsAtItsCellsShape) {
    const model_case& c = GetParam();
    terminal_environment env = environment_of(c.terminal.environment);
    terminal_model m = decide_terminal(env, c.terminal.ws, play(c.terminal, env));
    const expected_model& e = c.expected;
    EXPECT_EQ(m.protocol, e.protocol);
    EXPECT_EQ(m.colours, e.colours);
    EXPECT_EQ(m.cell_width, e.cell_width);
    EXPECT_EQ(m.cell_height, e.cell_height);
    EXPECT_EQ(m.tmux_passthrough, e.tmux_passthrough);
    EXPECT_EQ(m.alternate_screen, e.alternate_screen);
    EXPECT_EQ(m.block_symbols, e.block_symbols);
    EXPECT_EQ(m.kitty_placeholders, e.kitty_placeholders);
    EXPECT_EQ(m.sixel_max_width, e.sixel_max_width);
    EXPECT_EQ(m.sixel_max_height, e.sixel_max_height);
    EXPECT_EQ(m.columns, static_cast<int>(c.terminal.ws.columns));
    EXPECT_EQ(m.rows, static_cast<int>(c.terminal.ws.rows));
}

// The recorded answers, shared by several cases.
constexpr char XTERM_DA1[] = "\033[?64;1;2;6;9;15;16;17;18;21;22;28c";
constexpr char XTERM_FIRST[] = "\033P>|XTerm(379)\033\\\033[?64;1;2;6;9;15;16;17;18;21;22;28c";
constexpr char XTERM_DIRECT[] = "\033P1$r0;38:2::1:2:3m\033\\\033[?64;1;2;6;9;15;16;17;18;21;22;28c";
constexpr char VT340_FIRST[] = "\033P>|XTerm(379)\033\\\033[?63;1;2;4;6;9;15;16;22;28c";
constexpr char VT340_GEOMETRY[] = "\033[?2;0;640;408S\033[?2;0;1000;1000S\033[?63;1;2;4;6;9;15;16;22;28c";
constexpr char MLTERM_FIRST[] = "\033[6;20;7t\033[4;640;700t\033[?63;1;2;3;4;6;7;15;18;22;29c";
constexpr char MLTERM_GEOMETRY[] = "\033[?1;3;0S\033[?1;3;0S\033[?63;1;2;3;4;6;7;15;18;22;29c";
constexpr char KITTY_FIRST[] = "\033P>|kitty(0.26.5)\033\\\033[6;18;9t\033[4;576;900t\033[?62;c";
constexpr char KITTY_OK[] = "\033_Gi=31;OK\033\\\033[?62;c";
constexpr char KONSOLE_FIRST[] = "\033P>|Konsole 22.12.3\033\\\033[6;17;8t\033[4;544;800t\033[?62;1;4c";
constexpr char KONSOLE_KITTY[] = "\033_Gi=31;OK\033\\\033[?62;1;4c";
constexpr char KONSOLE_GEOMETRY[] = "\033[?2;0;16384;16384S\033[?2;0;16384;16384S\033[?62;1;4c";
constexpr char TMUX_FIRST[] = "\033P>|tmux 3.3a\033\\\033[?1;2c";
constexpr char SCREEN_FIRST[] = "\033[?1;2c";
// tmux's report with allow-passthrough off and on; the features of a
// client tmux knows true colour for (xterm) and of one it does not.
constexpr char TMUX_XTERM_OFF[] =
    "0 100 32 256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,margins,mouse,rectfill,RGB,strikethrough,title\n";
constexpr char TMUX_XTERM_ON[] =
    "1 100 32 256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,margins,mouse,rectfill,RGB,strikethrough,title\n";
constexpr char TMUX_VT340_ON[] =
    "1 80 24 256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,mouse,RGB,strikethrough,title\n";
constexpr char TMUX_PLAIN_OFF[] = "0 100 32 bpaste,ccolour,clipboard,cstyle,focus,title\n";
constexpr char TMUX_PLAIN_ON[] = "1 100 32 bpaste,ccolour,clipboard,cstyle,focus,title\n";

#define TMUX_ENV "TMUX=/tmp/tmux-0/default,4242,0", "TERM=tmux-256color", "TERM_PROGRAM=tmux"

INSTANTIATE_TEST_SUITE_P(
    terminal, RecordedTerminal,
    testing::Values(
        model_case{"xterm",
                   {{"TERM=xterm", "XTERM_VERSION=XTerm(379)", "WINDOWID=2097164"}, {true, 100, 32, 804, 548},
                    XTERM_FIRST, XTERM_DA1, "\033[?2;3S\033[?2;3S\033[?64;1;2;6;9;15;16;17;18;21;22;28c", XTERM_DIRECT},
                   {PICTURE_SYMBOLS, COLOURS_DIRECT, 8, 17, false, true, false}},
        model_case{"xterm_vt340",
                   {{"TERM=xterm", "XTERM_VERSION=XTerm(379)", "WINDOWID=2097164"}, {true, 80, 24, 644, 412},
                    VT340_FIRST, "", VT340_GEOMETRY, "\033P1$r0;38:2::1:2:3m\033\\\033[?63;1;2;4;6;9;15;16;22;28c"},
                   {PICTURE_SIXEL, COLOURS_DIRECT, 8, 17, false, true, false, false, 1000, 1000}},
        model_case{"mlterm",
                   {{"TERM=mlterm", "MLTERM=3.9.0", "COLORFGBG=default;default", "WINDOWID=2097166"},
                    {true, 100, 32, 700, 640}, MLTERM_FIRST, "", MLTERM_GEOMETRY},
                   {PICTURE_SIXEL, COLOURS_OF_TYPE, 7, 20, false, true, false}},
        model_case{"kitty",
                   {{"TERM=xterm-kitty", "COLORTERM=truecolor", "KITTY_WINDOW_ID=1", "WINDOWID=2097164"},
                    {true, 100, 32, 900, 576}, KITTY_FIRST, KITTY_OK},
                   {PICTURE_KITTY, COLOURS_DIRECT, 9, 18}},
        model_case{"konsole",
                   {{"TERM=xterm-256color", "COLORTERM=truecolor", "KONSOLE_VERSION=221203", "COLORFGBG=15;0"},
                    {true, 100, 32, 802, 544}, KONSOLE_FIRST, KONSOLE_KITTY, KONSOLE_GEOMETRY},
                   {PICTURE_KITTY, COLOURS_DIRECT, 8, 17}},
        // VTE: no pixels in the window size; its text area on request.
        model_case{"xfce4_terminal",
                   {{"TERM=xterm-256color", "COLORTERM=truecolor", "VTE_VERSION=7006", "WINDOWID=2097155"},
                    {true, 100, 32, 0, 0}, "\033[4;608;1000t\033[?65;1;9c"},
                   {PICTURE_SYMBOLS, COLOURS_DIRECT, 10, 19}},
        model_case{"gnome_terminal",
                   {{"TERM=xterm-256color", "COLORTERM=truecolor", "VTE_VERSION=7006"}, {true, 100, 32, 0, 0},
                    "\033[4;576;900t\033[?65;1;9c"},
                   {PICTURE_SYMBOLS, COLOURS_DIRECT, 9, 18}},
        model_case{"urxvt",
                   {{"TERM=rxvt-unicode-256color", "COLORTERM=rxvt-xpm", "COLORFGBG=15;default;0"},
                    {true, 100, 32, 900, 544}, "\033[4;548;904t\033[?1;2c"},
                   {PICTURE_SYMBOLS, COLOURS_OF_TYPE, 9, 17}},
        model_case{"st", {{"TERM=st-256color", "WINDOWID=2097157"}, {true, 100, 32, 800, 544}, "\033[?6c"},
                   {PICTURE_SYMBOLS, COLOURS_OF_TYPE, 8, 17, false, true, false}},
        model_case{"alacritty",
                   {{"TERM=alacritty", "COLORTERM=truecolor", "WINDOWID=2097159"}, {true, 100, 32, 900, 576},
                    "\033[4;576;900t\033[?6c"},
                   {PICTURE_SYMBOLS, COLOURS_DIRECT, 9, 18}},
        // qterminal tells nothing of its cells, and its WINDOWID is 0.
        model_case{"qterminal",
                   {{"TERM=xterm-256color", "COLORTERM=truecolor", "COLORFGBG=15;0", "WINDOWID=0"},
                    {true, 100, 30, 0, 0}, "\033[?1;2c"},
                   {PICTURE_SYMBOLS, COLOURS_DIRECT, 10, 21, false, true, false}},
        // tmux in xterm passes its client's pixels on; true colour where
        // tmux knows its client has it.
        model_case{"tmux_in_xterm",
                   {{TMUX_ENV, "XTERM_VERSION=XTerm(379)", "WINDOWID=2097164"}, {true, 100, 31, 800, 527},
                    TMUX_FIRST, "", "", "", TMUX_XTERM_OFF},
                   {PICTURE_SYMBOLS, COLOURS_DIRECT, 8, 17, false, true, false}},
        // In xfce4-terminal tmux makes up 16 x 32 pixel cells: refused.
        // Without passthrough nothing else tells; with it, the outer
        // terminal's text area over tmux's client's cells.
        model_case{"tmux_in_xfce4_made_up_cells",
                   {{TMUX_ENV, "COLORTERM=truecolor", "VTE_VERSION=7006"}, {true, 100, 31, 1600, 992}, TMUX_FIRST,
                    "", "", "", TMUX_PLAIN_OFF},
                   {PICTURE_SYMBOLS, COLOURS_256, 9, 18}},
        model_case{"tmux_in_xfce4_passthrough",
                   {{TMUX_ENV, "COLORTERM=truecolor", "VTE_VERSION=7006"}, {true, 100, 31, 1600, 992}, TMUX_FIRST,
                    "", "", "", TMUX_PLAIN_ON, "\033[4;608;1000t\033[?65;1;9c", "\033[?65;1;9c"},
                   {PICTURE_SYMBOLS, COLOURS_256, 10, 19}},
        // tmux in kitty: KITTY_WINDOW_ID and COLORTERM are inherited and
        // say nothing; with passthrough off, symbols in tmux's 256 colours.
        model_case{"tmux_in_kitty",
                   {{TMUX_ENV, "COLORTERM=truecolor", "KITTY_WINDOW_ID=1"}, {true, 100, 31, 900, 558}, TMUX_FIRST,
                    "", "", "", TMUX_PLAIN_OFF, ""},
                   {PICTURE_SYMBOLS, COLOURS_256, 9, 18}},
        model_case{"tmux_in_kitty_passthrough",
                   {{TMUX_ENV, "COLORTERM=truecolor", "KITTY_WINDOW_ID=1"}, {true, 100, 31, 900, 558}, TMUX_FIRST,
                    "", "", "", TMUX_PLAIN_ON, KITTY_FIRST, KITTY_OK},
                   {PICTURE_KITTY, COLOURS_256, 9, 18, true}},
        // A newer kitty (scripted: Debian 12 has 0.26.5) draws Unicode
        // placeholders, which tmux keeps in its pane.
        model_case{"tmux_in_newer_kitty_placeholders",
                   {{TMUX_ENV, "COLORTERM=truecolor", "KITTY_WINDOW_ID=1"}, {true, 100, 31, 900, 558}, TMUX_FIRST,
                    "", "", "", TMUX_PLAIN_ON, "\033P>|kitty(0.35.2)\033\\\033[6;18;9t\033[4;576;900t\033[?62;c",
                    KITTY_OK},
                   {PICTURE_KITTY, COLOURS_256, 9, 18, true, true, true, true}},
        model_case{"tmux_in_konsole_passthrough",
                   {{TMUX_ENV, "COLORTERM=truecolor", "KONSOLE_VERSION=221203", "COLORFGBG=15;0"},
                    {true, 100, 31, 800, 527}, TMUX_FIRST, "", "", "", TMUX_PLAIN_ON, KONSOLE_FIRST, KONSOLE_KITTY},
                   {PICTURE_KITTY, COLOURS_256, 8, 17, true}},
        model_case{"tmux_in_konsole_no_passthrough",
                   {{TMUX_ENV, "COLORTERM=truecolor", "KONSOLE_VERSION=221203", "COLORFGBG=15;0"},
                    {true, 100, 31, 800, 527}, TMUX_FIRST, "", "", "", TMUX_PLAIN_OFF},
                   {PICTURE_SYMBOLS, COLOURS_256, 8, 17}},
        // The geometry of the sixel round is xterm's own recording.
        model_case{"tmux_in_xterm_vt340_passthrough",
                   {{TMUX_ENV, "XTERM_VERSION=XTerm(379)"}, {true, 80, 23, 640, 391}, TMUX_FIRST, "", VT340_GEOMETRY,
                    "", TMUX_VT340_ON, VT340_FIRST, ""},
                   {PICTURE_SIXEL, COLOURS_DIRECT, 8, 17, true, true, false, false, 1000, 1000}},
        model_case{"tmux_in_mlterm_passthrough",
                   {{TMUX_ENV, "MLTERM=3.9.0", "COLORFGBG=default;default"}, {true, 100, 31, 800, 496}, TMUX_FIRST,
                    "", MLTERM_GEOMETRY, "", "1 100 32 bpaste,focus,title\n",
                    "\033[6;16;8t\033[4;512;800t\033[?63;1;2;3;4;6;7;15;18;22;29c", ""},
                   {PICTURE_SIXEL, COLOURS_256, 8, 16, true, true, false}},
        // Over ssh the environment names no multiplexer: tmux tells its
        // version, GNU screen its type in DA2. tmux's made-up cells are
        // refused; no graphics go to either.
        model_case{"tmux_over_ssh",
                   {{"TERM=xterm-256color", "COLORTERM=truecolor"}, {true, 100, 31, 1600, 992},
                    "\033P>|tmux 3.3a\033\\\033[>84;0;0c\033[?1;2c"},
                   {PICTURE_SYMBOLS, COLOURS_256, 9, 18}},
        model_case{"screen_over_ssh",
                   {{"TERM=xterm-256color", "KITTY_WINDOW_ID=1"}, {true, 100, 32, 900, 576},
                    "\033[>83;40900;0c\033[?1;2c"},
                   {PICTURE_SYMBOLS, COLOURS_256, 9, 18, false, true}},
        // GNU screen: symbols, in the colours it passes, on the screen
        // the text is on (no alternate screen in its default settings).
        model_case{"screen_in_xterm",
                   {{"TERM=screen", "STY=32727.matrix", "XTERM_VERSION=XTerm(379)"}, {true, 100, 32, 804, 548},
                    SCREEN_FIRST},
                   {PICTURE_SYMBOLS, COLOURS_16, 8, 17, false, false, false}},
        model_case{"screen_in_kitty",
                   {{"TERM=screen", "STY=9754.matrix", "COLORTERM=truecolor", "KITTY_WINDOW_ID=1"},
                    {true, 100, 32, 900, 576}, SCREEN_FIRST},
                   {PICTURE_SYMBOLS, COLOURS_16, 9, 18, false, false}}),
    [](const testing::TestParamInfo<model_case>& info) { return std::string(info.param.name); });

// The environment is read once, with one meaning: a variable set to the
// empty string is unset.
TEST(TerminalEnvironment, AnEmptyVariableCountsAsUnset) {
    terminal_environment empty = environment_of({"TMUX=", "STY=", "TERM=xterm-256color", "KITTY_WINDOW_ID="});
    EXPECT_FALSE(empty.tmux);
    EXPECT_FALSE(empty.screen);
    EXPECT_FALSE(empty.kitty_window);
    EXPECT_TRUE(has_alternate_screen(empty));
    // tmux's made-up cells are tmux's only where tmux is.
    window_size ws{true, 80, 24, 16 * 80, 32 * 24};
    EXPECT_EQ(decide_terminal(empty, ws, {}).cell_width, 16);
    terminal_environment tmux = environment_of({"TMUX=/tmp/t,1,0", "TERM=xterm-256color"});
    EXPECT_TRUE(decide_terminal(tmux, ws, {}).cell_size_guessed);
    // tmux without TMUX (sudo): TERM says screen, TERM_PROGRAM tmux. tmux
    // has an alternate screen, and makes up cells.
    terminal_environment sudo = environment_of({"TERM=screen-256color", "TERM_PROGRAM=tmux"});
    EXPECT_TRUE(has_alternate_screen(sudo));
    EXPECT_TRUE(decide_terminal(sudo, ws, {}).cell_size_guessed);
    EXPECT_EQ(environment_of({"WINDOWID=0x1e00004"}).window_id, 0x1e00004u);
    EXPECT_EQ(environment_of({"WINDOWID=12x"}).window_id, 0u);
}

// Inside tmux, tmux's made-up cells are refused from the window size and
// from CSI 14 t, and the X window's size is divided by tmux's client's
// cells (which hold tmux's status line), not by the pane's.
TEST(TmuxCells, MadeUpCellsRefusedAndTheClientsCellsDivideTheXWindow) {
    terminal_environment env = environment_of({TMUX_ENV, "VTE_VERSION=7006", "WINDOWID=2097155", "DISPLAY=:5"});
    window_size ws{true, 100, 31, 1600, 992};
    terminal_answers a;
    a.first = std::string("\033[6;32;16t\033[4;992;1600t") + TMUX_FIRST;
    a.first_complete = true;
    a.tmux_report = TMUX_PLAIN_OFF;
    EXPECT_TRUE(decide_terminal(env, ws, a).cell_size_guessed);
    ASSERT_TRUE(wants_x_window(env, ws, a));
    a.x_window_width = 1000;
    a.x_window_height = 608;  // 100 x 32 client cells of 10 x 19
    terminal_model m = decide_terminal(env, ws, a);
    EXPECT_EQ(m.cell_width, 10);
    EXPECT_EQ(m.cell_height, 19);
    // Without tmux's report the client's cells are not known: the X
    // window is not divided by the pane's.
    a.tmux_report = "";
    EXPECT_TRUE(decide_terminal(env, ws, a).cell_size_guessed);
}

// No cells in the window size (a serial line, a broken pty): the
// terminal's count of its text area in cells, and its size in pixels.
TEST(NoCellsInTheWindowSize, TheTerminalsOwnCount) {
    terminal_environment env = environment_of({"TERM=xterm-256color"});
    window_size none{true, 0, 0, 0, 0};
    EXPECT_NE(first_queries(env, none).find("\033[18t"), std::string::npos);
    terminal_answers a;
    a.first = "\033[8;40;120t\033[4;800;1200t\033[?62;c";
    a.first_complete = true;
    terminal_model m = decide_terminal(env, none, a);
    EXPECT_EQ(m.columns, 120);
    EXPECT_EQ(m.rows, 40);
    EXPECT_EQ(m.cell_width, 10);
    EXPECT_EQ(m.cell_height, 20);
    // Without the count, the text area is not divided by made-up cells.
    a.first = "\033[4;800;1200t\033[?62;c";
    EXPECT_TRUE(decide_terminal(env, none, a).cell_size_guessed);
}

// Window sizes no terminal has, as the kernel may hand them over: a
// plausible cell always, the cells at least 1 x 1.
TEST(OddWindowSizes, GiveAPlausibleCellAndCells) {
    terminal_environment env = environment_of({"TERM=xterm-256color"});
    const window_size sizes[] = {
        {true, 100, 36, 14, 46},        // pterm
        {true, 80, 24, 1, 1},     {true, 80, 24, 79, 23},  {true, 0, 0, 0, 0},
        {true, 0, 24, 800, 400},  {true, 1, 1, 65535, 65535}, {true, 65535, 65535, 65535, 65535},
        {true, 65535, 1, 0, 65535}, {false, 0, 0, 0, 0},    {true, 80, 24, 65535, 24},
    };
    for (const window_size& ws : sizes) {
        terminal_model m = decide_terminal(env, ws, {});
        SCOPED_TRACE(std::to_string(ws.columns) + "x" + std::to_string(ws.rows) + " cells, " +
                     std::to_string(ws.x_pixels) + "x" + std::to_string(ws.y_pixels) + " pixels");
        EXPECT_GE(m.columns, 1);
        EXPECT_GE(m.rows, 1);
        EXPECT_GE(m.cell_width, 2);
        EXPECT_GE(m.cell_height, 4);
        EXPECT_LE(m.cell_height, 6 * m.cell_width);
        EXPECT_LE(m.cell_width, 2 * m.cell_height);
        terminal_model r = resize_terminal(m, ws);
        EXPECT_GE(r.cell_width, 2);
        EXPECT_GE(r.columns, 1);
    }
}

struct classify_case {
    const char* name;
    std::string bytes;
    answer_kind kind;
    size_t length;
};

void PrintTo(const classify_case& c, std::ostream* out) { *out << c.name; }

class AnswerClassifier : public testing::TestWithParam<classify_case> {};

TEST_P(AnswerClassifier, KnowsEachAnswerAndNoKey) {
    const classify_case& c = GetParam();
    answer a = classify_answer(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, AnswerClassifier,
    testing::Values(
        classify_case{"da1", "\033[?62;4cx", ANSWER_PRIMARY_ATTRIBUTES, 8},
        classify_case{"da2_screen", "\033[>83;40900;0c", ANSWER_SECONDARY_ATTRIBUTES, 14},
        classify_case{"text_area", "\033[4;608;1000t", ANSWER_WINDOW_REPORT, 13},
        classify_case{"cursor_position", "\033[12;40R", ANSWER_CURSOR_POSITION, 8},
        classify_case{"sixel_geometry", "\033[?2;0;1000;1000S", ANSWER_GRAPHICS_ATTRIBUTES, 17},
        classify_case{"version", "\033P>|kitty(0.26.5)\033\\x", ANSWER_VERSION, 19},
        classify_case{"status_string", "\033P1$r0;38:2::1:2:3m\033\\", ANSWER_STATUS_STRING, 21},
        classify_case{"kitty", "\033_Gi=31;OK\033\\", ANSWER_KITTY_GRAPHICS, 12},
        classify_case{"other_string", "\033Pxyz\033\\", ANSWER_OTHER_STRING, 7},
        // Cut anywhere: the start of an answer.
        classify_case{"cut_after_esc", "\033", ANSWER_INCOMPLETE, 0},
        classify_case{"cut_in_csi", "\033[?62;", ANSWER_INCOMPLETE, 0},
        classify_case{"cut_in_string", "\033P>|XTerm(3", ANSWER_INCOMPLETE, 0},
        classify_case{"cut_before_string_end", "\033_Gi=31;OK\033", ANSWER_INCOMPLETE, 0},
        // Keys are no answers.
        classify_case{"letter", "x", ANSWER_NONE, 0},
        classify_case{"arrow", "\033[A", ANSWER_NONE, 0},
        classify_case{"application_arrow", "\033OA", ANSWER_NONE, 0},
        classify_case{"f5", "\033[15~", ANSWER_NONE, 0},
        classify_case{"alt_x", "\033x", ANSWER_NONE, 0},
        classify_case{"shift_f3_alone_is_a_position", "\033[1;2R", ANSWER_CURSOR_POSITION, 6},
        classify_case{"f3_without_numbers", "\033[R", ANSWER_NONE, 0},
        classify_case{"nul", std::string("\0", 1), ANSWER_NONE, 0},
        classify_case{"empty", "", ANSWER_NONE, 0},
        // A control that never ends is no answer.
        classify_case{"endless_csi", "\033[" + std::string(200, '1'), ANSWER_NONE, 0},
        classify_case{"endless_string", "\033P" + std::string(5000, 'a'), ANSWER_NONE, 0}),
    [](const testing::TestParamInfo<classify_case>& info) { return std::string(info.param.name); });

// The cursor's row, for mlterm, from its recorded answer.
TEST(CursorRow, FromTheCursorPositionAnswer) {
    EXPECT_EQ(cursor_row("\033[7;1R\033[?63;1;2;3;4;6;7;15;18;22;29c"), 7);
    EXPECT_EQ(cursor_row("\033[?63;1;2c"), 0);
    EXPECT_EQ(cursor_row("\033[0;1R"), 0);
    EXPECT_EQ(cursor_row("x\033[99999999;1R"), 0);
}

}  // namespace
