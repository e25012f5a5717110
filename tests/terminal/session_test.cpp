// The viewer in a tmux pane among other programs: nothing of its queries
// left in the pane's title, pagers and head on its output, and every byte
// of a long report through a slow pipe while the pane is resized.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "card_check.h"
#include "fixtures.h"
#include "pane_run.h"
#include "run_process.h"
#include "tmux_pane.h"

namespace {

// The pane's server goes with the test, also when an assertion ends it
// early with a viewer still running in it.
struct pane_guard {
    const tmux_pane& pane;
    ~pane_guard() { stop_pane(pane); }
};

TEST(terminal_session, ThePaneTitleIsLeftAsItWas) {
    tmux_pane pane = start_pane(80, 24, {"TERM=xterm-256color", "COLORTERM=truecolor"});
    pane_guard guard{pane};
    put_sample(pane);
    tmux(pane, {"select-pane", "-T", "my title"});
    start_viewer(pane, "test-card.jpg");
    ASSERT_TRUE(wait_for_bell(pane)) << "no bell";
    EXPECT_EQ(pane_format(pane, "#{pane_title}"), "my title");
    press(pane, "Escape");
    EXPECT_EQ(wait_for_end(pane), 0);
    EXPECT_EQ(pane_format(pane, "#{pane_title}"), "my title");
}

struct pipeline_case {
    const char* name;
    const char* pipeline;  // after the viewer's arguments
    const char* shown;     // a line of the report on the screen while it runs
    const char* key;       // pressed once the pipeline's reader has the screen; "" none
};

void PrintTo(const pipeline_case& c, std::ostream* out) { *out << c.name; }

class OutputIntoAPipeline : public testing::TestWithParam<pipeline_case> {};

// The terminal belongs to the program reading the viewer's output: the
// viewer neither takes it nor waits for a key on it.
TEST_P(OutputIntoAPipeline, LeavesTheTerminalToTheReader) {
    const pipeline_case& c = GetParam();
    tmux_pane pane = start_pane(80, 24, {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=C.UTF-8",
                                         "LESS=", "LESSSECURE=1"});
    pane_guard guard{pane};
    put_sample(pane);
    start_viewer(pane, std::string("-i2 test-card.jpg ") + c.pipeline);
    if (c.key[0] != '\0') {
        bool shown = false;
        for (int i = 0; i < 200 && !shown; ++i) {
            for (const std::string& line : capture_text(pane)) shown = shown || line.find(c.shown) == 0;
            if (!shown) usleep(50000);
        }
        ASSERT_TRUE(shown) << "the report is not paged";
        press(pane, c.key);
    }
    EXPECT_EQ(wait_for_end(pane), 0);
    EXPECT_TRUE(modes_restored(pane));
    EXPECT_EQ(pane_format(pane, "#{alternate_on}"), "0");
    EXPECT_EQ(pane_format(pane, "#{cursor_flag}"), "1");
    EXPECT_FALSE(std::filesystem::exists(pane.dir + "/bell")) << "the bell rang over the reader";
    EXPECT_EQ(painted_box(capture_cells(pane, 100)).width, 0) << "a picture on the reader's screen";
    // The shell's prompt is back on a line of its own.
    std::vector<std::string> text = capture_text(pane);
    while (!text.empty() && text.back().empty()) text.pop_back();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), pane.prompt);
}

INSTANTIATE_TEST_SUITE_P(
    terminal, OutputIntoAPipeline,
    testing::Values(pipeline_case{"less_then_q", "| less", "SOI :", "q"},
                    pipeline_case{"head_ends_it_early", "| head -3", "", ""},
                    pipeline_case{"a_filter_and_less", "| iconv -f UTF-8 -t UTF-8 | less", "SOF0: Baseline DCT", "q"}),
    [](const testing::TestParamInfo<pipeline_case>& info) { return std::string(info.param.name); });

// A JPEG that carries about 800 KB of comments: the viewer's report
// is as long as a pager would ever get.
std::string put_commented_sample(const tmux_pane& pane) {
    std::string jpeg = read_text_file(pane.dir + "/test-card.jpg");
    std::string segments;
    for (int i = 0; i < 200; ++i) {
        std::string comment(4000, static_cast<char>('a' + i % 26));
        segments += "\xff\xfe";
        segments += static_cast<char>((comment.size() + 2) >> 8);
        segments += static_cast<char>((comment.size() + 2) & 0xff);
        segments += comment;
    }
    std::ofstream(pane.dir + "/comments.jpg", std::ios::binary) << jpeg.substr(0, 2) + segments + jpeg.substr(2);
    return pane.dir + "/comments.jpg";
}

// Resizes (SIGWINCH) while a write to a slow reader is blocked must not
// cut the report short.
TEST(terminal_session, EveryByteReachesASlowPipeWhileThePaneIsResized) {
    // The C locale, as in the run the bytes are compared with.
    tmux_pane pane = start_pane(80, 24, {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=C"});
    pane_guard guard{pane};
    put_sample(pane);
    put_commented_sample(pane);
    process_result expected = run_process(MIRANO_EXE, {"-i0", "comments.jpg"}, "", pane.dir, 60);
    ASSERT_EQ(expected.exit_code, 0);
    ASSERT_GT(expected.out.size(), 800000u);
    // A reader that takes 4 KB at a time with pauses between.
    std::string slow = "python3 -c 'import sys,time\nwhile True:\n d=sys.stdin.buffer.read1(4096)\n if not d: break\n "
                       "sys.stdout.buffer.write(d); time.sleep(0.002)' > out.bin";
    start_viewer(pane, "-i0 comments.jpg | " + slow);
    for (int i = 0; i < 200 && !std::filesystem::exists(pane.dir + "/rc"); ++i) {
        tmux(pane, {"resize-window", "-x", std::to_string(60 + i % 40), "-y", std::to_string(20 + i % 10)});
        usleep(20000);
    }
    EXPECT_EQ(wait_for_end(pane), 0);
    std::string got = read_text_file(pane.dir + "/out.bin");
    EXPECT_EQ(got.size(), expected.out.size());
    EXPECT_TRUE(got == expected.out) << "the report differs";
    EXPECT_TRUE(modes_restored(pane));
}

}  // namespace
