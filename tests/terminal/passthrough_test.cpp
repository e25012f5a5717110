// The viewer in a real tmux whose client runs on a pty scripted here as
// the graphics terminal around tmux (kitty, a newer kitty with Unicode
// placeholders, xterm as a VT340): with allow-passthrough on, the picture
// reaches that terminal wrapped for tmux, and a kitty image is deleted
// when the wait ends; with it off (tmux's default), symbols, and no
// graphics at all for tmux to drop or show.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"

namespace {

struct outer_terminal {
    const char* name;
    const char* term;
    std::vector<std::pair<const char*, const char*>> answers;  // query, answer
};

const outer_terminal KITTY{"kitty_0_26",
                           "xterm-kitty",
                           {{"\033[>0q", "\033P>|kitty(0.26.5)\033\\"},
                            {"\033[>q", "\033P>|kitty(0.26.5)\033\\"},
                            {"\033[16t", "\033[6;18;9t"},
                            {"\033[14t", "\033[4;720;900t"},
                            {"\033_Gi=31,", "\033_Gi=31;OK\033\\"},
                            {"\033[>c", "\033[>1;4000;26c"},
                            {"\033[c", "\033[?62;c"}}};
const outer_terminal NEWER_KITTY{"kitty_0_35",
                                 "xterm-kitty",
                                 {{"\033[>0q", "\033P>|kitty(0.35.2)\033\\"},
                                  {"\033[>q", "\033P>|kitty(0.35.2)\033\\"},
                                  {"\033[16t", "\033[6;18;9t"},
                                  {"\033[14t", "\033[4;720;900t"},
                                  {"\033_Gi=31,", "\033_Gi=31;OK\033\\"},
                                  {"\033[>c", "\033[>1;4000;35c"},
                                  {"\033[c", "\033[?62;c"}}};
const outer_terminal VT340{"xterm_vt340",
                           "xterm",
                           {{"\033[>0q", "\033P>|XTerm(379)\033\\"},
                            {"\033[>q", "\033P>|XTerm(379)\033\\"},
                            {"\033[?2;1;0S", "\033[?2;0;800;720S"},
                            {"\033[?2;4;0S", "\033[?2;0;1000;1000S"},
                            {"\033[>c", "\033[>19;379;0c"},
                            {"\033[c", "\033[?63;1;2;4;6;9;15;16;22;28c"}}};

struct passthrough_case {
    const char* name;
    const outer_terminal* outer;
    bool allow_passthrough;
    // What reaches the outer terminal during the wait, and after it.
    std::vector<const char*> during;
    std::vector<const char*> never;
    std::vector<const char*> after;
};

void PrintTo(const passthrough_case& c, std::ostream* out) { *out << c.name; }

struct tmux_run {
    std::string received;  // everything tmux wrote to its client's terminal
    size_t bell = std::string::npos;
    bool ended = false;
};

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

tmux_run run_in_tmux(const passthrough_case& c) {
    std::string dir = make_temp_dir("passthrough");
    std::ofstream(dir + "/tmux.conf") << "set -g allow-passthrough " << (c.allow_passthrough ? "on" : "off")
                                      << "\nset -g status off\nset -g default-terminal tmux-256color\n";
    std::string command = std::string("cd '") + MIRANO_SOURCE_DIR + "/samples' && '" + MIRANO_EXE +
                          "' test-card.jpg; sleep 0.3";
    winsize ws = {};
    ws.ws_row = 40;
    ws.ws_col = 100;
    ws.ws_xpixel = 900;
    ws.ws_ypixel = 720;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        for (const char* name : {"TMUX", "STY", "COLORTERM", "VTE_VERSION", "KONSOLE_VERSION", "TERM_PROGRAM",
                                 "KITTY_WINDOW_ID", "XTERM_VERSION", "WINDOWID", "DISPLAY"}) {
            unsetenv(name);
        }
        setenv("TERM", c.outer->term, 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        std::string socket = dir + "/s";
        std::string conf = dir + "/tmux.conf";
        execl(MIRANO_TMUX, "tmux", "-u", "-S", socket.c_str(), "-f", conf.c_str(), "new-session", command.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    tmux_run run;
    size_t scanned = 0;
    bool key_sent = false;
    long long give_up = now_ms() + 30000;
    while (now_ms() < give_up) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                run.ended = true;
                break;
            }
            run.received.append(buffer, static_cast<size_t>(n));
        }
        // Every query answered, in the order they came.
        while (true) {
            size_t first = std::string::npos;
            const char* answer = nullptr;
            size_t length = 0;
            for (const auto& [query, reply] : c.outer->answers) {
                size_t at = run.received.find(query, scanned);
                if (at < first) {
                    first = at;
                    answer = reply;
                    length = std::string(query).size();
                }
            }
            if (answer == nullptr) break;
            if (write(master, answer, std::string(answer).size()) < 0) break;
            scanned = first + length;
        }
        if (!key_sent && (run.bell = run.received.find('\a')) != std::string::npos) {
            // The picture is drawn before the bell rings; a moment for tmux
            // to pass the rest on.
            usleep(300000);
            char more[65536];
            ssize_t n = 0;
            pollfd q = {master, POLLIN, 0};
            while (poll(&q, 1, 100) > 0 && (n = read(master, more, sizeof more)) > 0) {
                run.received.append(more, static_cast<size_t>(n));
            }
            run.bell = run.received.size();
            key_sent = true;
            if (write(master, "x", 1) < 0) break;
        }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    std::filesystem::remove_all(dir);
    return run;
}

class ThroughTmux : public testing::TestWithParam<passthrough_case> {};

TEST_P(ThroughTmux, ThePictureReachesTheOuterTerminalOrSymbolsAreDrawn) {
    const passthrough_case& c = GetParam();
    tmux_run run = run_in_tmux(c);
    ASSERT_NE(run.bell, std::string::npos) << "no bell";
    EXPECT_TRUE(run.ended) << "the viewer did not end after the key";
    std::string during = run.received.substr(0, run.bell);
    std::string after = run.received.substr(run.bell);
    for (const char* s : c.during) EXPECT_NE(during.find(s), std::string::npos) << "missing during the wait: " << s;
    for (const char* s : c.never) EXPECT_EQ(run.received.find(s), std::string::npos) << "sent: " << s;
    for (const char* s : c.after) EXPECT_NE(after.find(s), std::string::npos) << "missing after the key: " << s;
}

// U+10EEEE, kitty's placeholder, in UTF-8.
constexpr char PLACEHOLDER[] = "\xf4\x8e\xbb\xae";

INSTANTIATE_TEST_SUITE_P(
    terminal, ThroughTmux,
    testing::Values(
        // The kitty image, sent and placed; deleted when the wait ends, as
        // kitty would keep it over every pane otherwise.
        passthrough_case{"kitty_passthrough_on", &KITTY, true, {"\033_Ga=t,f=100,", "\033_Ga=p,q=2,i=640400,c="},
                         {"U=1"}, {"\033_Ga=d,d=I,q=2,i=640400"}},
        // A kitty with Unicode placeholders: a virtual placement, and the
        // placeholders as text in tmux's pane.
        passthrough_case{"newer_kitty_placeholders", &NEWER_KITTY, true,
                         {"\033_Ga=t,f=100,", "\033_Ga=p,U=1,q=2,i=64,", PLACEHOLDER},
                         {"\033_Ga=p,q=2,i=640400"}, {"\033_Ga=d,d=I,q=2,i=64"}},
        passthrough_case{"sixel_passthrough_on", &VT340, true, {"\033P0;1;0q", "\033\\"}, {"\033_G"}, {}},
        // tmux's default: nothing passes; symbols, and no graphics sent.
        passthrough_case{"kitty_passthrough_off", &KITTY, false, {"\033[48;"}, {"\033_Ga=", "\033P0;1;0q"}, {}}),
    [](const testing::TestParamInfo<passthrough_case>& info) { return std::string(info.param.name); });

}  // namespace
