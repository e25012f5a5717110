// The key wait and the drawing on a terminal scripted at the far end of a
// pty: a fatal signal at any moment (decoding, drawing, waiting) hands the
// terminal back, what is no key
// (mouse motion, focus reports, releases, late answers) neither ends the
// wait nor is left for the shell, the picture follows the last of several
// resizes, and a huge terminal gets a picture no larger than shows more,
// whose redraw a key cuts short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pty_viewer.h"

namespace {

// A photograph: its picture in symbols is large, unlike the test card's
// few colours, which chafa's repeats make short.
const std::string& photo_dir() {
    static std::string dir;
    if (dir.empty()) {
        dir = make_temp_dir("wait");
        make_jpeg(dir, "photo", make_test_image(640, 400, 7), {"-quality", "90"});
    }
    return dir;
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct pty_guard {
    pty_viewer& v;
    ~pty_guard() { pty_close(v); }
};

// The bytes that hand the screen back, at the very end of what was sent.
bool ends_handed_back(const std::string& sent) {
    const std::string leave = "\033[?25h\033[?1049l";
    return sent.size() >= leave.size() && sent.compare(sent.size() - leave.size(), leave.size(), leave) == 0;
}

struct signal_case {
    const char* name;
    int signal;
};

void PrintTo(const signal_case& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public testing::TestWithParam<signal_case> {};

// During the key wait: the run ends by the signal itself, with the modes,
// the screen and the cursor handed back first.
TEST_P(EndingSignal, DuringTheKeyWait) {
    pty_viewer v = start_pty_viewer(120, 40, photo_dir(), {"photo.jpg"});
    pty_guard guard{v};
    ASSERT_TRUE(pty_read_until(v, "\a", 0, 30000)) << "no bell";
    kill(v.pid, GetParam().signal);
    int status = pty_finish(v, 10000);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(ends_handed_back(v.sent)) << "the screen is not handed back";
    EXPECT_TRUE(pty_modes_as_before(v)) << "the terminal's modes are not handed back";
}

// While the picture is being written to a terminal that has stopped taking
// it: the picture's sequence is cancelled, so the terminal reads the
// restore as such.
TEST_P(EndingSignal, WhileThePictureIsDrawn) {
    pty_viewer v = start_pty_viewer(300, 100, photo_dir(), {"photo.jpg"});
    pty_guard guard{v};
    ASSERT_TRUE(pty_read_until(v, "\033[?1049h", 0, 30000)) << "no picture screen";
    size_t picture = v.sent.find("\033[?1049h");
    pty_read(v, 300, 3000);  // a little of the picture, then nothing more
    ASSERT_EQ(v.sent.find('\a'), std::string::npos) << "the picture was drawn before the signal";
    kill(v.pid, GetParam().signal);
    usleep(100000);
    int status = pty_finish(v, 20000);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(ends_handed_back(v.sent)) << "the screen is not handed back";
    EXPECT_NE(v.sent.find('\030', picture), std::string::npos) << "the picture's sequence is not cancelled";
    EXPECT_TRUE(pty_modes_as_before(v)) << "the terminal's modes are not handed back";
}

// While the picture is decoded from a pipe that has stopped sending: the
// terminal is in the viewer's modes, though not yet on its picture screen.
TEST_P(EndingSignal, WhileDecoding) {
    std::string fifo = photo_dir() + "/slow-" + GetParam().name + ".jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pty_viewer v = start_pty_viewer(120, 40, photo_dir(), {"slow-" + std::string(GetParam().name) + ".jpg"});
    pty_guard guard{v};
    // Read and write: the open does not wait for the viewer to open it.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    std::string jpeg = read_file_bytes(photo_dir() + "/photo.jpg");
    ASSERT_EQ(write(writer, jpeg.data(), 2000), 2000);
    // The viewer has taken the terminal once its modes are its own.
    for (int i = 0; i < 500 && pty_modes_as_before(v); ++i) pty_read(v, 20);
    ASSERT_FALSE(pty_modes_as_before(v)) << "the viewer did not take the terminal";
    pty_read(v, 200);
    ASSERT_TRUE(pty_viewer_running(v));
    kill(v.pid, GetParam().signal);
    int status = pty_finish(v, 10000);
    close(writer);
    unlink(fifo.c_str());
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(pty_modes_as_before(v)) << "the terminal's modes are not handed back";
}

INSTANTIATE_TEST_SUITE_P(
    terminal, EndingSignal,
    testing::Values(signal_case{"segv", SIGSEGV}, signal_case{"bus", SIGBUS}, signal_case{"fpe", SIGFPE},
                    signal_case{"ill", SIGILL}, signal_case{"abrt", SIGABRT}, signal_case{"trap", SIGTRAP},
                    signal_case{"sys", SIGSYS}, signal_case{"usr1", SIGUSR1}, signal_case{"usr2", SIGUSR2},
                    signal_case{"alrm", SIGALRM}, signal_case{"vtalrm", SIGVTALRM}, signal_case{"prof", SIGPROF},
                    signal_case{"xcpu", SIGXCPU}, signal_case{"xfsz", SIGXFSZ}, signal_case{"poll", SIGPOLL},
                    signal_case{"realtime", SIGRTMIN + 2}, signal_case{"quit", SIGQUIT}),
    [](const testing::TestParamInfo<signal_case>& info) { return std::string(info.param.name); });

struct typed {
    int after_ms;  // after the bell, or after the previous bytes
    const char* bytes;
};

struct input_case {
    const char* name;
    std::vector<typed> input;
    bool ends_the_wait;  // else a plain key ends it afterwards
    bool escape;         // the picture stays below the text
};

void PrintTo(const input_case& c, std::ostream* out) { *out << c.name; }

class WhatTheTerminalSends : public testing::TestWithParam<input_case> {};

// A click or a key ends the wait once, and neither its release nor any
// other report is left for the shell; what is no key leaves the wait
// running.
TEST_P(WhatTheTerminalSends, ReadWholeAndOnlyKeysEndTheWait) {
    const input_case& c = GetParam();
    pty_viewer v = start_pty_viewer(80, 24, photo_dir(), {"photo.jpg"});
    pty_guard guard{v};
    ASSERT_TRUE(pty_read_until(v, "\a", 0, 30000)) << "no bell";
    for (const typed& t : c.input) {
        pty_read(v, t.after_ms);
        pty_send(v, t.bytes);
    }
    pty_read(v, 400);
    EXPECT_EQ(pty_viewer_running(v), !c.ends_the_wait);
    if (pty_viewer_running(v)) pty_send(v, "x");
    int status = pty_finish(v, 10000);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty_modes_as_before(v));
    std::string unread = pty_unread_input(v);
    EXPECT_EQ(unread.size(), 0u) << "left for the shell: " << testing::PrintToString(unread);
    size_t leave = v.sent.rfind("\033[?1049l");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_EQ(v.sent.find(";48;2;", leave) != std::string::npos, c.escape) << "the picture below the text";
}

INSTANTIATE_TEST_SUITE_P(
    terminal, WhatTheTerminalSends,
    testing::Values(
        // A previous program left mouse reporting on: a click is a key.
        input_case{"sgr_click", {{0, "\033[<0;38;12M"}, {120, "\033[<0;38;12m"}}, true, false},
        input_case{"x10_click", {{0, "\033[M !!"}, {120, "\033[M#!!"}}, true, false},
        input_case{"urxvt_click", {{0, "\033[32;38;12M"}, {120, "\033[35;38;12M"}}, true, false},
        input_case{"click_in_one_burst", {{0, "\033[<2;5;5M\033[<2;5;5m"}}, true, false},
        // Motion and the wheel, in each form, are no click.
        input_case{"motion_and_wheel",
                   {{0, "\033[<35;10;10M\033[<35;11;10M"}, {60, "\033[<64;10;10M"}, {60, "\033[M`!!"},
                    {60, "\033[96;3;3M"}},
                   false, false},
        // Focus reporting: neither report is a key.
        input_case{"focus_out_and_in", {{0, "\033[O"}, {100, "\033[I"}}, false, false},
        // kitty's key events with releases: the release comes later.
        input_case{"kitty_key_then_release", {{0, "\033[120u"}, {120, "\033[120;1:3u"}}, true, false},
        input_case{"kitty_escape_then_release", {{0, "\033[27u"}, {120, "\033[27;1:3u"}}, true, true},
        input_case{"kitty_arrow_then_release", {{0, "\033[1;1:1A"}, {120, "\033[1;1:3A"}}, true, false},
        // The release of a key pressed before the wait, and a modifier
        // pressed alone, are no key.
        input_case{"kitty_release_alone", {{0, "\033[97;1:3u"}}, false, false},
        // Once releases have been seen, a key sent as plain text waits
        // for its release too.
        input_case{"plain_key_after_a_release", {{0, "\033[97;1:3u"}, {100, "x"}, {120, "\033[120;1:3u"}}, true,
                   false},
        input_case{"kitty_shift_alone", {{0, "\033[57441;2u"}, {100, "\033[57441;2:3u"}}, false, false},
        // Answers too late for their queries: the cursor position is one.
        input_case{"late_answers", {{0, "\033[?62;4c\033[4;400;800t"}, {60, "\033[12;40R"}}, false, false}),
    [](const testing::TestParamInfo<input_case>& info) { return std::string(info.param.name); });

// The cursor moves of a symbol picture (CSI row ; column H), each row's start.
struct drawn_rows {
    std::set<int> rows;
    int first_column = 0;
};

drawn_rows cursor_moves(const std::string& s) {
    drawn_rows d;
    for (size_t at = s.find("\033["); at != std::string::npos; at = s.find("\033[", at + 2)) {
        int row = 0, column = 0;
        char final = 0;
        if (std::sscanf(s.c_str() + at, "\033[%d;%d%c", &row, &column, &final) == 3 && final == 'H') {
            d.rows.insert(row);
            if (d.first_column == 0 || column < d.first_column) d.first_column = column;
        }
    }
    return d;
}

// The last picture drawn: from the last time the screen was cleared.
std::string last_picture(const std::string& sent, size_t before) {
    size_t clear = sent.rfind("\033[2J", before);
    return clear == std::string::npos ? "" : sent.substr(clear, before - clear);
}

struct resize_case {
    const char* name;
    const char* attributes_answer;  // "" a terminal that never answers: symbols
};

void PrintTo(const resize_case& c, std::ostream* out) { *out << c.name; }

class QuickResizes : public testing::TestWithParam<resize_case> {};

// Made large and, while that redraw is still being written, back to its
// first size: the picture on the screen is the one for the final size.
TEST_P(QuickResizes, TheLastSizeWins) {
    pty_viewer v = start_pty_viewer(80, 24, photo_dir(), {"photo.jpg"}, GetParam().attributes_answer);
    pty_guard guard{v};
    ASSERT_TRUE(pty_read_until(v, "\a", 0, 30000)) << "no bell";
    size_t resized_at = v.sent.size();
    pty_resize(v, 220, 60);
    ASSERT_TRUE(pty_read_until(v, "\033[2J", resized_at, 10000)) << "no redraw";
    pty_read(v, 20, 2000);  // a little of the redraw, then nothing more
    pty_resize(v, 80, 24);
    usleep(100000);
    pty_read(v, 1500);
    size_t key_at = v.sent.size();
    pty_send(v, "x");
    int status = pty_finish(v, 10000);
    ASSERT_TRUE(WIFEXITED(status));
    std::string picture = last_picture(v.sent, key_at);
    ASSERT_FALSE(picture.empty());
    size_t sixel = picture.find("\033P");
    if (GetParam().attributes_answer[0] != '\0') {
        // Sixel: the image's size in pixels from its raster attributes,
        // within 80 x 23 cells of 10 x 21.
        ASSERT_NE(sixel, std::string::npos) << "no sixel image";
        size_t raster = picture.find("q\"", sixel);
        ASSERT_NE(raster, std::string::npos);
        int pan = 0, pad = 0, width = 0, height = 0;
        ASSERT_EQ(std::sscanf(picture.c_str() + raster + 2, "%d;%d;%d;%d", &pan, &pad, &width, &height), 4);
        EXPECT_LE(width, 800) << "the image of the larger size";
        EXPECT_LE(height, 23 * 21);
    } else {
        drawn_rows d = cursor_moves(picture);
        ASSERT_FALSE(d.rows.empty());
        EXPECT_LE(*d.rows.rbegin(), 23) << d.rows.size() << " rows: the picture of the larger size";
    }
}

INSTANTIATE_TEST_SUITE_P(terminal, QuickResizes,
                         testing::Values(resize_case{"symbols", ""}, resize_case{"sixel", "\033[?62;4c"}),
                         [](const testing::TestParamInfo<resize_case>& info) { return std::string(info.param.name); });

// 3000 x 1000 cells: the picture has no more cells than the board has
// pixels, and a key during a redraw that the terminal takes slowly ends
// the run after little more than what was already on its way.
TEST(HugeTerminal, PictureCappedAndAKeyCutsTheRedrawShort) {
    const int columns = 3000, rows = 1000;
    pty_viewer v = start_pty_viewer(columns, rows, photo_dir(), {"-m0", "photo.jpg"});
    pty_guard guard{v};
    ASSERT_TRUE(pty_read_until(v, "\a", 0, 60000)) << "no bell";
    drawn_rows first = cursor_moves(last_picture(v.sent, v.sent.size()));
    ASSERT_FALSE(first.rows.empty());
    EXPECT_LE(first.rows.size(), 400u);
    EXPECT_GE(first.first_column, (columns - 640) / 2) << "wider than the board has pixels";

    size_t resized_at = v.sent.size();
    pty_resize(v, columns - 1, rows);
    ASSERT_TRUE(pty_read_until(v, "\033[2J", resized_at, 10000)) << "no redraw";
    pty_read(v, 20, 2000);
    pty_send(v, "x");
    size_t key_at = v.sent.size();
    // A slow terminal: 4 KB every 10 ms.
    long long give_up = pty_clock_ms() + 30000;
    while (pty_read(v, 10, 4096) && pty_clock_ms() < give_up) {
    }
    int status = pty_finish(v, 1000);
    ASSERT_TRUE(WIFEXITED(status)) << "still drawing after the key";
    EXPECT_LT(v.sent.size() - key_at, 256u * 1024) << "the redraw went on after the key";
}

}  // namespace
