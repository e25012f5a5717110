// The viewer on a terminal scripted here, at the other end of a pty: one
// that answers like VTE (no pixels in the window size, the text area's
// size on request), one that never answers, and one that behaves like GNU
// screen in its default settings (no alternate screen). What the viewer
// sends is read as a byte stream.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoded_words.h"
#include "fixtures.h"
#include "pane_run.h"
#include "pty_viewer.h"
#include "run_process.h"
#ifdef MIRANO_X_WINDOW
#include "x_window.h"
#endif

namespace {

constexpr int COLUMNS = 100;
constexpr int ROWS = 40;

struct terminal_script {
    const char* name;
    std::vector<const char*> environment;
    // Sent when the viewer asks for the device attributes, after the
    // answer to a text-area query if it asked one; nullptr: no answer.
    const char* attributes_answer;
    const char* text_area_answer;
    // Sent once the bell has rung.
    const char* at_the_bell;
    // The picture's cells, for the aspect: 0 when not looked at.
    int cell_width, cell_height;
    bool board_left_on;     // a picture below the text after the key
    bool alternate_screen;  // the picture on the alternate screen
    // An answer in two parts: its first answer_split bytes first_ms after
    // the query, the rest rest_ms after it (0: all of it at once).
    size_t answer_split = 0;
    int first_ms = 0, rest_ms = 0;
    // The window size's pixels (TIOCGWINSZ), and its cells where not
    // COLUMNS x ROWS.
    unsigned short x_pixels = 0, y_pixels = 0;
    unsigned short columns = COLUMNS, rows = ROWS;
};

long long monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void PrintTo(const terminal_script& s, std::ostream* out) { *out << s.name; }

struct pty_run {
    std::string sent;    // everything the viewer wrote to the terminal
    size_t bell = std::string::npos;  // where in it the bell rang
    int status = -1;
};

pty_run run_on_pty(const terminal_script& script, const std::string& dir, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
    winsize ws = {};
    ws.ws_row = script.rows;
    ws.ws_col = script.columns;
    ws.ws_xpixel = script.x_pixels;
    ws.ws_ypixel = script.y_pixels;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        forget_the_terminal_environment();
        setenv("LC_ALL", "C.UTF-8", 1);
        for (const char* e : script.environment) putenv(const_cast<char*>(e));
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        exec_viewer(arguments);
    }
    pty_run run;
    size_t answered_up_to = 0;
    bool bell_answered = false;
    // The second part of a split answer, and when it is due.
    std::string later;
    long long later_at = 0;
    // <chrono> does not compile to Shift-JIS.
    std::time_t give_up = std::time(nullptr) + 30;
    while (std::time(nullptr) < give_up) {
        if (!later.empty() && monotonic_ms() >= later_at) {
            if (write(master, later.data(), later.size()) < 0) break;
            later.clear();
        }
        const long long wait = later.empty() ? 50 : std::max(0LL, std::min(50LL, later_at - monotonic_ms()));
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait)) > 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // the viewer has ended: the pty is closed
            run.sent.append(buffer, static_cast<size_t>(n));
        }
        size_t ask = run.sent.find("\033[c", answered_up_to);
        if (ask != std::string::npos) {
            std::string answer;
            if (script.text_area_answer != nullptr && run.sent.rfind("\033[14t", ask) != std::string::npos &&
                run.sent.rfind("\033[14t", ask) >= answered_up_to) {
                answer += script.text_area_answer;
            }
            if (script.attributes_answer != nullptr) answer += script.attributes_answer;
            if (script.answer_split > 0 && answer.size() > script.answer_split) {
                const long long asked = monotonic_ms();
                later = answer.substr(script.answer_split);
                answer.resize(script.answer_split);
                later_at = asked + script.rest_ms;
                while (monotonic_ms() < asked + script.first_ms) usleep(1000);
            }
            if (!answer.empty() && write(master, answer.data(), answer.size()) < 0) break;
            answered_up_to = ask + 3;
        }
        if (!bell_answered && (run.bell = run.sent.find('\a')) != std::string::npos) {
            bell_answered = true;
            std::string key = script.at_the_bell;
            if (write(master, key.data(), key.size()) < 0) break;
        }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The picture drawn with symbols below the text: rows of cells, each row
// ending in a reset and a new line. Its size in cells, counting chafa's
// repeats (CSI n b).
struct cell_size {
    int columns = 0;
    int rows = 0;
};

cell_size symbol_picture_size(const std::string& s) {
    cell_size size;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find("\r\n", start);
        if (end == std::string::npos) end = s.size();
        std::string line = s.substr(start, end - start);
        int cells = 0;
        bool painted = line.find("\033[38;") != std::string::npos || line.find("\033[48;") != std::string::npos;
        for (size_t i = 0; i < line.size();) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
                size_t f = i + 2;
                while (f < line.size() && !(line[f] >= 0x40 && line[f] <= 0x7E)) ++f;
                if (f < line.size() && line[f] == 'b') cells += std::atoi(line.c_str() + i + 2);
                i = f + 1;
            } else if (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xC0)) {
                ++cells;
                ++i;
            } else {
                ++i;
            }
        }
        if (painted && cells > 0) {
            ++size.rows;
            size.columns = std::max(size.columns, cells);
        }
        start = end + 2;
    }
    return size;
}

std::string base64_decoded(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        size_t v = digits.find(c);
        if (v == std::string::npos) break;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

class ScriptedTerminal : public testing::TestWithParam<terminal_script> {};

TEST_P(ScriptedTerminal, ShowsThePictureAndHandsTheTextBack) {
    const terminal_script& script = GetParam();
    std::string dir = std::string(MIRANO_SOURCE_DIR) + "/samples";
    pty_run run = run_on_pty(script, dir, {"test-card.jpg"});
    ASSERT_EQ(run.status, 0);
    ASSERT_NE(run.bell, std::string::npos) << "no bell";
    std::string before = run.sent.substr(0, run.bell);
    std::string after = run.sent.substr(run.bell);
    const std::string name_line = utf8(u8"ファイル名 = test-card.jpg");

    // Only requests every terminal swallows: no string requests, which a
    // terminal without the feature prints, or takes as a title.
    EXPECT_EQ(before.find("\033_"), std::string::npos) << "an APC request";
    EXPECT_EQ(before.find("\033P"), std::string::npos) << "a DCS request";

    EXPECT_EQ(before.find("\033[?1049h") != std::string::npos, script.alternate_screen);
    // Once the picture is drawn the cursor waits in the top left corner:
    // nothing is drawn or written after it is put there.
    size_t parked = before.rfind("\033[H");
    ASSERT_NE(parked, std::string::npos);
    std::string rest = before.substr(parked + 3);
    EXPECT_EQ(rest.find("\033[38;"), std::string::npos) << "the cursor is not parked after drawing";
    EXPECT_EQ(rest.find_first_of("\n "), std::string::npos) << "the cursor is not parked after drawing";
    if (!script.alternate_screen) {
        // The screen is cleared for the picture, and after the key cleared
        // again and the text written anew, before anything else is drawn.
        size_t clear = after.find("\033[2J");
        ASSERT_NE(clear, std::string::npos) << "the picture is not taken away";
        size_t text = after.find(name_line, clear);
        EXPECT_NE(text, std::string::npos) << "the text is not written again";
        size_t picture = after.find("\033[38;", clear);
        if (script.board_left_on) {
            EXPECT_GT(picture, text) << "the picture left on is not below the text";
        } else {
            EXPECT_EQ(picture, std::string::npos) << "a picture after a key other than ESC";
        }
    } else {
        size_t leave = after.find("\033[?1049l");
        ASSERT_NE(leave, std::string::npos);
        cell_size below = symbol_picture_size(after.substr(leave));
        EXPECT_EQ(below.rows > 0, script.board_left_on) << below.rows << " rows of picture after the key";
        if (script.cell_width > 0 && below.rows > 0) {
            double aspect = static_cast<double>(below.columns * script.cell_width) / (below.rows * script.cell_height);
            EXPECT_NEAR(aspect, 1.6, 1.6 * 0.02) << below.columns << " x " << below.rows << " cells";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    terminal, ScriptedTerminal,
    testing::Values(
        // VTE leaves the pixels of the window size at 0 and answers CSI 14 t
        // with its text area, 100 x 40 cells of 7 x 16 pixels. ESC leaves
        // the picture below the text, where its aspect can be measured.
        terminal_script{"vte_cell_size_from_text_area", {"TERM=xterm-256color", "COLORTERM=truecolor",
                        "VTE_VERSION=7006"}, "\033[?65;1;9c", "\033[4;640;700t", "\033", 7, 16, true, true},
        // qterminal answers the device attributes and nothing else, and
        // gives no window: its cells (10 x 21 pixels with its own font)
        // are nowhere to be learned.
        terminal_script{"qterminal_tells_no_cell_size", {"TERM=xterm-256color", "COLORTERM=truecolor",
                        "WINDOWID=0", "COLORFGBG=15;0"}, "\033[?1;2c", nullptr, "\033", 10, 21, true, true},
        // A terminal that never answers; its late answer, arriving with the
        // ESC key, is no key: the ESC still counts.
        terminal_script{"never_answers_late_answer_is_no_key", {"TERM=xterm-256color", "COLORTERM=truecolor"},
                        nullptr, nullptr, "\033[?62;4c\033", 0, 0, true, true},
        terminal_script{"never_answers_key_after_a_late_answer", {"TERM=xterm-256color", "COLORTERM=truecolor"},
                        nullptr, nullptr, "\033[?62;4c\033[4;400;800tx", 0, 0, false, true},
        // mlterm is asked for the cursor's row; its answer, late, is no
        // key either (it would be the key "[").
        terminal_script{"late_cursor_position_is_no_key", {"TERM=xterm-256color", "MLTERM=3.9.0"}, nullptr, nullptr,
                        "\033[24;1R\033", 0, 0, true, true},
        // TMUX set to nothing is no tmux, for the screens as for the
        // picture: TERM says GNU screen, which has no alternate screen.
        // GNU screen that the environment does not name (over ssh, with a
        // TERM of the terminal around it) tells itself by DA2: no kitty
        // graphics, which screen would show as text.
        terminal_script{"screen_known_by_its_answer", {"TERM=xterm-kitty"}, "\033[>83;40900;0c\033[?1;2c", nullptr,
                        "x", 0, 0, false, true},
        terminal_script{"empty_tmux_variable_is_no_tmux", {"TERM=screen", "TMUX="}, "\033[?1;2c", nullptr, "x", 0,
                        0, false, false},
        // GNU screen in its default settings has no alternate screen.
        terminal_script{"gnu_screen_key", {"TERM=screen", "STY=4242.pts-1.host"}, "\033[?1;2c", nullptr, "x", 0,
                        0, false, false},
        terminal_script{"gnu_screen_escape", {"TERM=screen", "STY=4242.pts-1.host"}, "\033[?1;2c", nullptr,
                        "\033", 0, 0, true, false}),
    [](const testing::TestParamInfo<terminal_script>& info) { return std::string(info.param.name); });

// Window sizes no terminal should report, as the kernel hands them over:
// pterm's 14 x 46 pixels for 100 x 36 cells, fewer pixels than cells, no
// cells at all, and the most of each. The picture is drawn at a sane size,
// and the run ends as it should.
struct window_case {
    const char* name;
    unsigned short columns, rows, x_pixels, y_pixels;
};

void PrintTo(const window_case& c, std::ostream* out) { *out << c.name; }

class OddWindowSize : public testing::TestWithParam<window_case> {};

TEST_P(OddWindowSize, ThePictureIsDrawnAndTheRunEnds) {
    const window_case& c = GetParam();
    terminal_script script{"", {"TERM=xterm-256color", "COLORTERM=truecolor"}, "\033[?62;22c", nullptr, "x", 0, 0,
                           false, true};
    script.columns = c.columns;
    script.rows = c.rows;
    script.x_pixels = c.x_pixels;
    script.y_pixels = c.y_pixels;
    pty_run run = run_on_pty(script, std::string(MIRANO_SOURCE_DIR) + "/samples", {"test-card.jpg"});
    EXPECT_EQ(run.status, 0);
    ASSERT_NE(run.bell, std::string::npos) << "no bell";
    EXPECT_NE(run.sent.find("\033[48;2;", run.sent.find("\033[?1049h")), std::string::npos) << "no picture";
    EXPECT_LT(run.sent.size(), 20u << 20) << "a picture larger than the board shows";
}

INSTANTIATE_TEST_SUITE_P(
    terminal, OddWindowSize,
    testing::Values(window_case{"pterm_fewer_pixels_than_cells", 100, 36, 14, 46},
                    window_case{"one_pixel", 80, 24, 1, 1}, window_case{"one_pixel_short", 80, 24, 79, 23},
                    window_case{"no_cells", 0, 0, 0, 0}, window_case{"no_columns", 0, 24, 800, 480},
                    window_case{"most_pixels", 80, 24, 65535, 65535},
                    window_case{"most_cells", 65535, 65535, 0, 0},
                    window_case{"most_of_everything", 65535, 65535, 65535, 65535}),
    [](const testing::TestParamInfo<window_case>& info) { return std::string(info.param.name); });

// kitty scales an image to cover whole cells: the board is letterboxed to
// their shape, so that it shows at exactly its own. 90 x 30 cells of 8 x
// 17 pixels hold 90 x 26 cells of the board's shape only to 1.8 %.
TEST(KittyImage, KeepsTheBoardsShapeInWholeCells) {
    terminal_script kitty{"", {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1", "COLORTERM=truecolor"}, "\033[?62;c", nullptr,
                          "x", 0, 0, false, true};
    kitty.columns = 90;
    kitty.rows = 30;
    kitty.x_pixels = 720;
    kitty.y_pixels = 510;
    pty_run run = run_on_pty(kitty, std::string(MIRANO_SOURCE_DIR) + "/samples", {"test-card.jpg"});
    ASSERT_EQ(run.status, 0);
    // The PNG's size, from its header in the first piece's base64.
    size_t first = run.sent.find("\033_Ga=t,f=100,");
    ASSERT_NE(first, std::string::npos) << "no kitty image";
    size_t payload = run.sent.find(';', first) + 1;
    std::string header = base64_decoded(run.sent.substr(payload, 32));
    ASSERT_GE(header.size(), 24u);
    auto word = [&](size_t at) {
        return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
               (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
    };
    double image_width = word(16), image_height = word(20);
    size_t place = run.sent.find("\033_Ga=p,", first);
    ASSERT_NE(place, std::string::npos);
    int columns = std::atoi(run.sent.c_str() + run.sent.find("c=", place) + 2);
    int rows = std::atoi(run.sent.c_str() + run.sent.find("r=", place) + 2);
    // The board is 640 x 400 of the image, which covers the cells.
    double shown_width = columns * 8 * 640 / image_width;
    double shown_height = rows * 17 * 400 / image_height;
    EXPECT_NEAR(shown_width / shown_height, 1.6, 1.6 * 0.005)
        << columns << " x " << rows << " cells, image " << image_width << " x " << image_height;
}

// Answers no terminal gives, as a broken or hostile one might: sizes of 0
// and of 100000 pixels, junk bytes, a string without its end, numbers
// past any integer. The picture is drawn at a sane size, in symbols, and
// the run ends with the key.
struct answer_case {
    const char* name;
    std::string answer;  // before the DA1 answer
};

void PrintTo(const answer_case& c, std::ostream* out) { *out << c.name; }

class OddAnswers : public testing::TestWithParam<answer_case> {};

TEST_P(OddAnswers, ThePictureIsDrawnAndTheRunEnds) {
    const answer_case& c = GetParam();
    std::string answer = c.answer + "\033[?62;22c";
    // ESC leaves the picture below the text, where its size is read.
    terminal_script script{"", {"TERM=xterm-256color", "COLORTERM=truecolor", "VTE_VERSION=7006"}, answer.c_str(),
                           nullptr, "\033", 0, 0, true, true};
    pty_run run = run_on_pty(script, std::string(MIRANO_SOURCE_DIR) + "/samples", {"test-card.jpg"});
    EXPECT_EQ(run.status, 0);
    ASSERT_NE(run.bell, std::string::npos) << "no bell";
    size_t leave = run.sent.find("\033[?1049l", run.bell);
    ASSERT_NE(leave, std::string::npos);
    cell_size drawn = symbol_picture_size(run.sent.substr(leave));
    EXPECT_GT(drawn.columns, COLUMNS / 4) << drawn.columns << " x " << drawn.rows;
    EXPECT_LE(drawn.columns, COLUMNS);
    EXPECT_GT(drawn.rows, ROWS / 4);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, OddAnswers,
    testing::Values(answer_case{"cells_of_no_pixels", "\033[6;0;0t\033[4;0;0t"},
                    answer_case{"cells_of_one_pixel", "\033[6;1;1t"},
                    answer_case{"huge_cells", "\033[6;100000;100000t"},
                    answer_case{"huge_text_area", "\033[4;99999999999;99999999999t"},
                    answer_case{"text_area_narrower_than_its_cells", "\033[4;400;1t"},
                    answer_case{"many_numbers", "\033[4;" + std::string(60, '9') + ";1;2;3;4;5;6;7;8t"},
                    answer_case{"junk", std::string("\x00\xff\x1b\x1b[\x9b\xfe]", 8)},
                    answer_case{"string_without_its_end", "\033P>|" + std::string(3000, 'x')}),
    [](const testing::TestParamInfo<answer_case>& info) { return std::string(info.param.name); });

// A sixel terminal whose answer to the first round's DA1 begins before the
// round's time is up and ends after it: the answer is read to its end, so
// the terminal is known to answer and to draw sixels, and is asked for its
// sixel geometry. Taken for silent, it would be drawn in symbols, and the
// answer's last bytes would be left for the key wait.
TEST(ScriptedTerminalQuery, AnswerSplitAcrossTheDeadlineIsReadToItsEnd) {
    terminal_script script{"sixel_answer_split_across_the_deadline", {"TERM=xterm-256color", "COLORTERM=truecolor"},
                           "\033[?62;4c", nullptr, "x", 0, 0, false, true};
    script.answer_split = 6;  // "ESC [ ? 6 2 ;", then "4c"
    script.first_ms = 130;
    script.rest_ms = 165;
    std::string dir = std::string(MIRANO_SOURCE_DIR) + "/samples";
    // The parts' times hold to a few milliseconds only on a machine that is
    // not loaded down: a run whose first part came too late is tried again.
    // A viewer that gives up at the deadline fails every run.
    bool taken = false;
    for (int attempt = 0; attempt < 4 && !taken; ++attempt) {
        pty_run run = run_on_pty(script, dir, {"test-card.jpg"});
        EXPECT_EQ(run.status, 0);
        taken = run.sent.find("\033[?2;1;0S") != std::string::npos;
    }
    EXPECT_TRUE(taken) << "the answer was not taken as an answer";
}

// GNU screen with TERM=screen passes 16 colours to the terminal around it:
// the picture is drawn in those (xterm's), dithered, rather than in 256
// that screen would map to the nearest of 16 itself (purple as blue).
TEST(GnuScreenColours, SixteenOfTheTerminalsOwnDithered) {
    terminal_script screen{"", {"TERM=screen", "STY=4242.pts-1.host"}, "\033[?1;2c", nullptr, "", 0, 0, true, false};
    pty_run run = run_on_pty(screen, std::string(MIRANO_SOURCE_DIR) + "/samples", {"-i0", "test-card.jpg"});
    ASSERT_EQ(run.status, 0);
    size_t picture = run.sent.find("\033[4", run.sent.find(utf8(u8"画像サイズ")));
    ASSERT_NE(picture, std::string::npos) << "no picture";
    for (const char* more : {"\033[38;5;", "\033[48;5;", "\033[38;2;", "\033[48;2;"}) {
        EXPECT_EQ(run.sent.find(more, picture), std::string::npos) << "colours screen cannot pass: " << more;
    }
    // The card's purple (128, 0, 192) lies between xterm's magenta and
    // blue: both are in the picture.
    for (const char* colour : {"\033[45m", "\033[44m"}) {
        EXPECT_NE(run.sent.find(colour, picture), std::string::npos) << colour;
    }
}

// Where the terminal draws block symbols with its font's glyphs, which stop
// short of the cell's edges, the picture is drawn in coloured spaces only:
// shapes would leave dashed lines along every edge of the card's fields.
// Terminals that fill block cells themselves get the shapes.
struct symbol_case {
    const char* name;
    std::vector<const char*> environment;
    const char* attributes_answer;
    bool shapes;  // block or border symbols in the picture
};

void PrintTo(const symbol_case& c, std::ostream* out) { *out << c.name; }

class SymbolsPerTerminal : public testing::TestWithParam<symbol_case> {};

TEST_P(SymbolsPerTerminal, ShapesOnlyWhereTheTerminalFillsTheCells) {
    const symbol_case& c = GetParam();
    terminal_script script{"", c.environment, c.attributes_answer, nullptr, "", 0, 0, true, true};
    pty_run run = run_on_pty(script, std::string(MIRANO_SOURCE_DIR) + "/samples", {"-i0", "test-card.jpg"});
    ASSERT_EQ(run.status, 0);
    size_t picture = run.sent.find("\033[48;");
    ASSERT_NE(picture, std::string::npos) << "no picture";
    // U+2500..U+259F, box drawing and block elements, begin E2 94..E2 96.
    bool shapes = false;
    for (const char* lead : {"\xe2\x94", "\xe2\x95", "\xe2\x96"}) {
        shapes = shapes || run.sent.find(lead, picture) != std::string::npos;
    }
    EXPECT_EQ(shapes, c.shapes);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, SymbolsPerTerminal,
    testing::Values(symbol_case{"st", {"TERM=st-256color", "COLORTERM=truecolor"}, "\033[?6c", false},
                    symbol_case{"xterm", {"TERM=xterm-256color", "COLORTERM=truecolor", "XTERM_VERSION=XTerm(379)"},
                                "\033[?64;1;2;6;9;15;16;17;18;21;22;28c", false},
                    symbol_case{"qterminal", {"TERM=xterm-256color", "COLORTERM=truecolor", "WINDOWID=0",
                                "COLORFGBG=15;0"}, "\033[?1;2c", false},
                    symbol_case{"vte", {"TERM=xterm-256color", "COLORTERM=truecolor", "VTE_VERSION=7006"},
                                "\033[?65;1;9c", true},
                    // rxvt-unicode sets COLORFGBG too, as qterminal does.
                    symbol_case{"urxvt", {"TERM=rxvt-unicode-256color", "COLORTERM=rxvt-xpm",
                                "COLORFGBG=15;default;0"}, "\033[?1;2c", true}),
    [](const testing::TestParamInfo<symbol_case>& info) { return std::string(info.param.name); });

#ifdef MIRANO_X_WINDOW
// The picture ESC left below the text has the board's shape in cells of
// cell_width x cell_height pixels.
void expect_board_shape_below(const pty_run& run, int cell_width, int cell_height) {
    ASSERT_EQ(run.status, 0);
    ASSERT_NE(run.bell, std::string::npos);
    size_t leave = run.sent.find("\033[?1049l", run.bell);
    ASSERT_NE(leave, std::string::npos);
    cell_size below = symbol_picture_size(run.sent.substr(leave));
    ASSERT_GT(below.rows, 0);
    double aspect = static_cast<double>(below.columns * cell_width) / (below.rows * cell_height);
    EXPECT_NEAR(aspect, 1.6, 1.6 * 0.02) << below.columns << " x " << below.rows << " cells";
}

// A terminal that tells no cell size but names its X window: the window's
// size over the cells gives the cells (1000 x 600 pixels over 100 x 40:
// 10 x 15, far from any usual shape).
TEST(CellSize, FromTheTerminalsXWindow) {
    x_window window = start_x_window(1000, 600);
    if (window.id == 0) {
        stop_x_window(&window);
        GTEST_SKIP() << "no X server for a window here";
    }
    terminal_script answers_attributes{"", {"TERM=xterm-256color", "COLORTERM=truecolor"}, "\033[?1;2c", nullptr,
                                       "\033", 10, 15, true, true};
    std::string dir = std::string(MIRANO_SOURCE_DIR) + "/samples";
    pty_run run = run_on_pty(answers_attributes, dir, {"test-card.jpg"},
                             {"DISPLAY=" + window.display, "WINDOWID=" + std::to_string(window.id)});
    stop_x_window(&window);
    expect_board_shape_below(run, 10, 15);
}

// Inside tmux in a terminal that tells no pixels (VTE), tmux makes up
// cells of 16 x 32 pixels, in the window size and in its answers to CSI
// 16 t and 14 t: refused. The X window (1000 x 608) holds tmux's client,
// 100 x 32 cells with tmux's status line, which tmux reports: cells of
// 10 x 19, not the pane's 100 x 31 (10 x 19.6) nor 16 x 32. tmux is played
// by a script that fills in its format.
TEST(CellSize, InsideTmuxFromTheXWindowOverTheClientsCells) {
    x_window window = start_x_window(1000, 608);
    if (window.id == 0) {
        stop_x_window(&window);
        GTEST_SKIP() << "no X server for a window here";
    }
    std::string bin = make_temp_dir("fake-tmux");
    {
        std::ofstream tmux(bin + "/tmux");
        tmux << "#!/bin/sh\n"
                "[ \"$1\" = display-message ] || exit 1\n"
                "printf '%s\\n' \"$3\" | sed -e 's/#{client_width}/100/' -e 's/#{client_height}/32/' "
                "-e 's/#{allow-passthrough}/0/' -e 's/#{client_termfeatures}/bpaste,focus,title/'\n";
    }
    std::filesystem::permissions(bin + "/tmux", std::filesystem::perms::owner_all);
    terminal_script tmux_in_vte{"", {"TERM=tmux-256color", "COLORTERM=truecolor", "VTE_VERSION=7006"},
                                "\033[6;32;16t\033[4;992;1600t\033[?1;2c", nullptr, "\033", 10, 19, true, true};
    tmux_in_vte.rows = 31;
    tmux_in_vte.x_pixels = 1600;
    tmux_in_vte.y_pixels = 992;
    std::string dir = std::string(MIRANO_SOURCE_DIR) + "/samples";
    pty_run run = run_on_pty(tmux_in_vte, dir, {"test-card.jpg"},
                             {"DISPLAY=" + window.display, "WINDOWID=" + std::to_string(window.id),
                              "TMUX=/tmp/tmux-test/default,4242,0", "PATH=" + bin + ":/usr/bin:/bin"});
    stop_x_window(&window);
    std::filesystem::remove_all(bin);
    expect_board_shape_below(run, 10, 19);
}
#endif

struct codeset_case {
    const char* name;
    const char* locale;   // built here with localedef when not C or C.UTF-8
    const char* charmap;  // for localedef
    std::string file;     // the name typed, in the locale's encoding
    std::string comment;  // the comment's bytes in the file
    std::string name_line;     // what the terminal must receive
    std::string comment_line;
    bool block_symbols;        // the picture may use UTF-8 block and border symbols
};

void PrintTo(const codeset_case& c, std::ostream* out) { *out << c.name; }

class TextInTheTerminalsCodeset : public testing::TestWithParam<codeset_case> {};

std::string with_comment(const std::string& comment) {
    std::string jpeg = read_text_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg");
    std::string segment = "\xff\xfe";
    segment += static_cast<char>((comment.size() + 2) >> 8);
    segment += static_cast<char>((comment.size() + 2) & 0xff);
    return jpeg.substr(0, 2) + segment + comment + jpeg.substr(2);
}

// The viewer's own text converted from Shift-JIS; the typed file name as
// it was typed; a comment as it is when it is text of the terminal's
// encoding, converted when it is Shift-JIS.
TEST_P(TextInTheTerminalsCodeset, NameAsTypedCommentReadable) {
    const codeset_case& c = GetParam();
    std::string dir = make_temp_dir("codeset");
    std::vector<std::string> environment{std::string("LC_ALL=") + c.locale};
    if (c.charmap != nullptr) {
        process_result made = run_process("/usr/bin/localedef", {"--no-warnings=ascii", "-f", c.charmap, "-i", "ja_JP", dir + "/" + c.locale});
        ASSERT_TRUE(std::filesystem::exists(dir + "/" + c.locale)) << made.err;
        environment.push_back("LOCPATH=" + dir);
    }
    std::ofstream(dir + "/" + c.file, std::ios::binary) << with_comment(c.comment);
    terminal_script answering{"", {"TERM=xterm-256color", "COLORTERM=truecolor"}, "\033[?62;22c", nullptr, "",
                              0, 0, true, true};
    pty_run run = run_on_pty(answering, dir, {"-i0", c.file}, environment);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.sent.find(c.name_line + "\r\n"), std::string::npos) << run.sent.substr(0, 300);
    size_t text_end = run.sent.find(c.comment_line + "\r\n");
    EXPECT_NE(text_end, std::string::npos) << run.sent.substr(0, 300);
    // -i0 leaves the board on: its picture follows the text, in symbols the
    // terminal's encoding has (U+2500..U+259F start with E2 94..E2 96).
    if (text_end != std::string::npos) {
        std::string picture = run.sent.substr(text_end + c.comment_line.size());
        ASSERT_NE(picture.find("\033[48;2;"), std::string::npos) << "no picture";
        bool blocks = false;
        for (const char* lead : {"\xe2\x94", "\xe2\x95", "\xe2\x96"}) blocks = blocks || picture.find(lead) != std::string::npos;
        EXPECT_EQ(blocks, c.block_symbols);
    }
    std::filesystem::remove_all(dir);
}


INSTANTIATE_TEST_SUITE_P(
    terminal, TextInTheTerminalsCodeset,
    testing::Values(
        codeset_case{"utf8_name_utf8_comment", "C.UTF-8", nullptr, NAME_UTF8, WORDS_UTF8,
                     NAME_LEAD_UTF8 + NAME_UTF8, COMMENT_LEAD_UTF8 + WORDS_UTF8, true},
        codeset_case{"utf8_latin_name_shift_jis_comment", "C.UTF-8", nullptr, "caf\xc3\xa9.jpg", WORDS_SJIS,
                     NAME_LEAD_UTF8 + "caf\xc3\xa9.jpg", COMMENT_LEAD_UTF8 + WORDS_UTF8, true},
        // The C locale names no encoding; the terminal gets UTF-8.
        codeset_case{"c_locale_as_utf8", "C", nullptr, "card.jpg", WORDS_SJIS, NAME_LEAD_UTF8 + "card.jpg",
                     COMMENT_LEAD_UTF8 + WORDS_UTF8, true},
        codeset_case{"euc_jp_name_shift_jis_comment", "ja_JP.eucJP", "EUC-JP", NAME_EUC, WORDS_SJIS,
                     NAME_LEAD_EUC + NAME_EUC, COMMENT_LEAD_EUC + WORDS_EUC, false},
        codeset_case{"euc_jp_comment_as_it_is", "ja_JP.eucJP", "EUC-JP", "card.jpg", WORDS_EUC,
                     NAME_LEAD_EUC + "card.jpg", COMMENT_LEAD_EUC + WORDS_EUC, false},
        codeset_case{"shift_jis_everything_as_it_is", "ja_JP.SJIS", "SHIFT_JIS", NAME_SJIS, WORDS_SJIS,
                     NAME_LEAD_SJIS + NAME_SJIS, COMMENT_LEAD_SJIS + WORDS_SJIS, false}),
    [](const testing::TestParamInfo<codeset_case>& info) { return std::string(info.param.name); });

}  // namespace
