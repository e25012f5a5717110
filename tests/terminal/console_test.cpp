// The console when standard input is a pipe or a file: its bytes are
// answers prepared before the run, read one per key read, none of them
// thrown away as typed-ahead; the end of input is a key that is not ESC.
#include <gtest/gtest.h>

#include <filesystem>

#include "card_check.h"
#include "fixtures.h"
#include "pane_run.h"
#include "run_process.h"
#include "tmux_pane.h"

namespace {

struct answer_case {
    const char* name;
    const char* prefix;  // what feeds standard input, before the viewer
    const char* suffix;  // after its arguments
    bool board_left_on;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const answer_case& c, std::ostream* out) { *out << c.name; }

class PipedAnswersOnATerminal : public testing::TestWithParam<answer_case> {};

// Standard output is the pane, so the picture below the text tells
// whether the board display stayed on.
TEST_P(PipedAnswersOnATerminal, TheFirstByteAnswersTheWait) {
    const answer_case& c = GetParam();
    tmux_pane pane = start_pane(80, 24, {"TERM=xterm-256color", "COLORTERM=truecolor"});
    put_sample(pane);
    start_viewer(pane, std::string("test-card.jpg") + c.suffix, c.prefix);
    EXPECT_EQ(wait_for_end(pane), 0);
    // tmux runs the bell hook on its own time, perhaps after the run's end.
    EXPECT_TRUE(wait_for_bell(pane)) << "no bell";
    EXPECT_EQ(pane_format(pane, "#{alternate_on}"), "0");
    EXPECT_TRUE(modes_restored(pane));
    bool picture = painted_box(capture_cells(pane, 100)).width > 0;
    EXPECT_EQ(picture, c.board_left_on);
    stop_pane(pane);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, PipedAnswersOnATerminal,
    testing::Values(answer_case{"escape", "printf '\\033' | ", "", true},
                    answer_case{"space", "printf ' ' | ", "", false},
                    answer_case{"end_of_input", "", " < /dev/null", false},
                    answer_case{"bytes_before_escape_are_not_flushed", "printf 'x\\033' | ", "", false},
                    answer_case{"escape_then_more", "printf '\\033x' | ", "", true}),
    [](const testing::TestParamInfo<answer_case>& info) { return std::string(info.param.name); });

struct no_terminal_case {
    const char* name;
    const char* input;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const no_terminal_case& c, std::ostream* out) { *out << c.name; }

class NoTerminal : public testing::TestWithParam<no_terminal_case> {};

// Under cron or in CI there is no terminal: the run neither draws, nor
// rings into the output, nor waits for anything but its input.
TEST_P(NoTerminal, RunsToItsEndWithPlainText) {
    std::string sample = std::string(MIRANO_SOURCE_DIR) + "/samples";
    process_result r = run_process(MIRANO_EXE, {"test-card.jpg"}, GetParam().input, sample, 30);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "control sequences in the output";
    EXPECT_EQ(r.out.find('\a'), std::string::npos) << "the bell went into the output";
    EXPECT_NE(r.out.find("640 X 400"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, NoTerminal,
                         testing::Values(no_terminal_case{"escape", "\033"}, no_terminal_case{"space", " "},
                                         no_terminal_case{"end_of_input", ""}),
                         [](const testing::TestParamInfo<no_terminal_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
