// The terminal as the monitor, end to end in a tmux pane: the picture on
// the alternate screen during the key wait, the bell, and the terminal
// handed back after the key, after ESC (picture left below the text), and
// after a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "card_check.h"
#include "pane_run.h"
#include "tmux_pane.h"

namespace {

void expect_box_near(const cell_box& actual, const cell_box& expected) {
    EXPECT_LE(std::abs(actual.top - expected.top), 1) << describe(actual) << " vs " << describe(expected);
    EXPECT_LE(std::abs(actual.left - expected.left), 1) << describe(actual) << " vs " << describe(expected);
    EXPECT_LE(std::abs(actual.width - expected.width), 1) << describe(actual) << " vs " << describe(expected);
    EXPECT_LE(std::abs(actual.height - expected.height), 1) << describe(actual) << " vs " << describe(expected);
}

void expect_terminal_handed_back(const tmux_pane& pane) {
    EXPECT_EQ(pane_format(pane, "#{alternate_on}"), "0");
    EXPECT_EQ(pane_format(pane, "#{cursor_flag}"), "1");
    EXPECT_TRUE(modes_restored(pane));
}

// The shell's prompt is the last line, with nothing typed after it.
void expect_clean_prompt(const tmux_pane& pane) {
    std::vector<std::string> text = capture_text(pane);
    while (!text.empty() && text.back().empty()) text.pop_back();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), pane.prompt);
}

struct screen_case {
    const char* name;
    int columns, rows;
    const char* term;
    const char* colorterm;
    const char* key;  // the key that ends the wait (not ESC)
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const screen_case& c, std::ostream* out) { *out << c.name; }

class PictureScreen : public testing::TestWithParam<screen_case> {};

TEST_P(PictureScreen, ShowsTheCardDuringTheWaitAndAKeyTakesItAway) {
    const screen_case& c = GetParam();
    tmux_pane pane = start_pane(c.columns, c.rows, {std::string("TERM=") + c.term,
                                                    std::string("COLORTERM=") + c.colorterm});
    put_sample(pane);
    start_viewer(pane, "test-card.jpg");
    ASSERT_TRUE(wait_for_bell(pane)) << "no bell";
    EXPECT_EQ(pane_format(pane, "#{alternate_on}"), "1");
    EXPECT_EQ(pane_format(pane, "#{cursor_flag}"), "0");

    // The last row is kept free; the picture is centred in the rest.
    pane_rows cells = capture_cells(pane);
    cell_box expected = fitted_box(c.columns, c.rows - 1, true);
    expect_box_near(painted_box(cells), expected);
    for (const std::string& wrong : card_mismatches(cells, expected)) ADD_FAILURE() << wrong;

    press(pane, c.key);
    EXPECT_EQ(wait_for_end(pane), 0);
    expect_terminal_handed_back(pane);
    EXPECT_EQ(painted_box(capture_cells(pane, 200)).width, 0) << "the picture is still there";
    expect_clean_prompt(pane);
    stop_pane(pane);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, PictureScreen,
    testing::Values(screen_case{"truecolour_wide_pane_space", 80, 24, "xterm-256color", "truecolor", "Space"},
                    screen_case{"colours240_tall_pane_arrow_key", 60, 40, "xterm", "", "Up"},
                    screen_case{"truecolour_large_pane_return", 200, 60, "xterm-256color", "truecolor", "Enter"}),
    [](const testing::TestParamInfo<screen_case>& info) { return std::string(info.param.name); });

struct left_case {
    const char* name;
    const char* arguments;
    const char* key;         // "" when the run has no key wait
    int exit_code;
    const char8_t* last_text;  // the last line of text before the picture
    int drawn_rows;            // picture rows the viewer got to
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const left_case& c, std::ostream* out) { *out << c.name; }

class PictureLeftBelow : public testing::TestWithParam<left_case> {};

// A copy of the sample cut off after the eight bars: the viewer stops with
// an error in the middle of the picture.
void put_cut_sample(const tmux_pane& pane) {
    std::string whole = read_text_file(pane.dir + "/test-card.jpg");
    std::ofstream(pane.dir + "/cut.jpg", std::ios::binary) << whole.substr(0, 1200);
}

TEST_P(PictureLeftBelow, WhenTheBoardStaysOnItsPictureStaysBelowTheText) {
    const left_case& c = GetParam();
    const int columns = 80, rows = 24;
    tmux_pane pane = start_pane(columns, rows, {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=C.UTF-8"});
    put_sample(pane);
    put_cut_sample(pane);
    start_viewer(pane, c.arguments);
    if (c.key[0] != '\0') {
        ASSERT_TRUE(wait_for_bell(pane)) << "no bell";
        press(pane, c.key);
    }
    EXPECT_EQ(wait_for_end(pane), c.exit_code);
    expect_terminal_handed_back(pane);
    EXPECT_EQ(std::filesystem::exists(pane.dir + "/bell"), c.key[0] != '\0');

    const int history = 100;
    std::vector<std::string> text = capture_text(pane, history);
    pane_rows cells = capture_cells(pane, history);
    int text_row = -1;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        if (text[i].find(utf8(c.last_text)) != std::string::npos) text_row = i;
    }
    ASSERT_GE(text_row, 0) << "text not found";
    EXPECT_EQ(painted_box(cells, 0).top, text_row + 1) << "the picture is not right below the text";

    // Left-aligned below the text, leaving room for the prompt.
    cell_box expected = fitted_box(columns, rows - 2, false);
    expected.top = text_row + 1;
    expect_box_near(painted_box(cells, 0), expected);
    for (const std::string& wrong : card_mismatches(cells, expected, c.drawn_rows)) ADD_FAILURE() << wrong;
    expect_clean_prompt(pane);
    stop_pane(pane);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, PictureLeftBelow,
    testing::Values(left_case{"escape_at_the_wait", "test-card.jpg", "Escape", 0, u8"画像サイズ = 640 X 400", 400},
                    left_case{"info_level_0_no_wait", "-i0 test-card.jpg", "", 0, u8"画像サイズ = 640 X 400", 400},
                    left_case{"error_while_decoding", "cut.jpg", "", 3, u8"途中で終りました", 160}),
    [](const testing::TestParamInfo<left_case>& info) { return std::string(info.param.name); });

struct signal_case {
    const char* name;
    int signal;       // sent to the viewer by its process id; 0: typed
    const char* key;  // typed instead, e.g. Ctrl-C
    int shell_status;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const signal_case& c, std::ostream* out) { *out << c.name; }

class SignalDuringTheWait : public testing::TestWithParam<signal_case> {};

TEST_P(SignalDuringTheWait, HandsTheTerminalBackAndEndsByTheSignal) {
    const signal_case& c = GetParam();
    tmux_pane pane = start_pane(80, 24, {"TERM=xterm-256color", "COLORTERM=truecolor"});
    put_sample(pane);
    // The viewer's own process id, by exec from a shell that records it.
    start_viewer(pane, "test-card.jpg", "sh -c 'echo $$ > " + pane.dir + "/pid; exec \"$0\" \"$@\"' ");
    ASSERT_TRUE(wait_for_bell(pane)) << "no bell";
    ASSERT_EQ(pane_format(pane, "#{alternate_on}"), "1");
    if (c.signal != 0) {
        int pid = std::stoi(read_text_file(pane.dir + "/pid"));
        ASSERT_GT(pid, 1);
        kill(pid, c.signal);
    } else {
        press(pane, c.key);
        record_after_interrupt(pane);
    }
    EXPECT_EQ(wait_for_end(pane), c.shell_status);
    expect_terminal_handed_back(pane);
    stop_pane(pane);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, SignalDuringTheWait,
                         testing::Values(signal_case{"interrupt_key", 0, "C-c", 128 + SIGINT},
                                         signal_case{"terminate", SIGTERM, "", 128 + SIGTERM},
                                         signal_case{"hangup", SIGHUP, "", 128 + SIGHUP}),
                         [](const testing::TestParamInfo<signal_case>& info) { return std::string(info.param.name); });

}  // namespace
