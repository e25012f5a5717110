// The viewer in a real tmux whose client runs on a pty scripted here as
// the graphics terminal around tmux (kitty, a newer kitty with Unicode
// placeholders, xterm as a VT340): with allow-passthrough on, the picture
// reaches that terminal wrapped for tmux, and a kitty image is deleted
// when the wait ends; with it off (tmux's default), symbols, and no
// graphics at all for tmux to drop or show. And in a real GNU screen on
// such a pty, with and without its alternate screen: the window's text
// from before the viewer is there again after the key.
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
#include "pane_run.h"
#include "tmux_pane.h"

namespace {

struct outer_terminal {
    const char* name;
    const char* term;
    // What the terminal sets, which tmux's panes inherit.
    std::vector<const char*> environment;
    std::vector<std::pair<const char*, const char*>> answers;  // query, answer
};

const outer_terminal KITTY{"kitty_0_26",
                           "xterm-kitty",
                           {"KITTY_WINDOW_ID=1", "COLORTERM=truecolor"},
                           {{"\033[>0q", "\033P>|kitty(0.26.5)\033\\"},
                            {"\033[>q", "\033P>|kitty(0.26.5)\033\\"},
                            {"\033[16t", "\033[6;18;9t"},
                            {"\033[14t", "\033[4;720;900t"},
                            {"\033_Gi=31,", "\033_Gi=31;OK\033\\"},
                            {"\033[>c", "\033[>1;4000;26c"},
                            {"\033[c", "\033[?62;c"}}};
const outer_terminal NEWER_KITTY{"kitty_0_35",
                                 "xterm-kitty",
                                 {"KITTY_WINDOW_ID=1", "COLORTERM=truecolor"},
                                 {{"\033[>0q", "\033P>|kitty(0.35.2)\033\\"},
                                  {"\033[>q", "\033P>|kitty(0.35.2)\033\\"},
                                  {"\033[16t", "\033[6;18;9t"},
                                  {"\033[14t", "\033[4;720;900t"},
                                  {"\033_Gi=31,", "\033_Gi=31;OK\033\\"},
                                  {"\033[>c", "\033[>1;4000;35c"},
                                  {"\033[c", "\033[?62;c"}}};
const outer_terminal VT340{"xterm_vt340",
                           "xterm",
                           {"XTERM_VERSION=XTerm(379)"},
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
        for (const char* e : c.outer->environment) putenv(const_cast<char*>(e));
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
            // The picture is drawn before the bell rings, but tmux may pass
            // the rest on later: on a loaded machine, much later. So the key
            // waits for what the case expects to have been drawn (bounded,
            // so that a case that lacks it fails rather than hangs), then for
            // tmux to fall quiet.
            auto drawn = [&] {
                for (const char* s : c.during) {
                    if (run.received.find(s) == std::string::npos) return false;
                }
                return true;
            };
            char more[65536];
            ssize_t n = 0;
            pollfd q = {master, POLLIN, 0};
            for (long long until = now_ms() + 10000; !drawn() && now_ms() < until;) {
                if (poll(&q, 1, 50) > 0 && (n = read(master, more, sizeof more)) > 0) {
                    run.received.append(more, static_cast<size_t>(n));
                }
            }
            while (poll(&q, 1, 150) > 0 && (n = read(master, more, sizeof more)) > 0) {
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

struct screen_case {
    const char* name;
    bool altscreen;
    // What the terminal around screen sets, which screen's windows inherit.
    std::vector<const char*> environment;
};

void PrintTo(const screen_case& c, std::ostream* out) { *out << c.name; }

class InsideGnuScreen : public testing::TestWithParam<screen_case> {};

// The session goes with the test, also when an assertion ends it early
// with a viewer still waiting in it.
struct screen_guard {
    std::string quit;
    ~screen_guard() {
        if (system(quit.c_str()) != 0) {
            // already gone
        }
    }
};

TEST_P(InsideGnuScreen, TheWindowsTextFromBeforeComesBack) {
    const screen_case& c = GetParam();
    if (access("/usr/bin/screen", X_OK) != 0) GTEST_SKIP() << "no GNU screen here";
    std::string dir = make_temp_dir("screen");
    std::string screendir = dir + "/sockets";
    std::filesystem::create_directory(screendir);
    std::filesystem::permissions(screendir, std::filesystem::perms::owner_all);
    std::ofstream(dir + "/screenrc") << "startup_message off\naltscreen " << (c.altscreen ? "on" : "off") << "\n";
    std::string session = std::string("mirano-test-") + std::to_string(getpid());
    std::string command = std::string("cd '") + MIRANO_SOURCE_DIR + "/samples' && echo 'before the viewer' && '" +
                          MIRANO_EXE + "' test-card.jpg; touch '" + dir + "/ended'; sleep 30";
    winsize ws = {};
    ws.ws_row = 30;
    ws.ws_col = 100;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("SCREENDIR", screendir.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("STY");
        unsetenv("TMUX");
        for (const char* e : c.environment) putenv(const_cast<char*>(e));
        std::string rc = dir + "/screenrc";
        execlp("screen", "screen", "-U", "-c", rc.c_str(), "-S", session.c_str(), "sh", "-c", command.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string quit = "SCREENDIR='" + screendir + "' screen -S " + session + " -X quit >/dev/null 2>&1";
    screen_guard guard{quit};
    std::string received;
    bool key_sent = false;
    size_t key_at = 0;
    size_t scanned = 0;
    long long give_up = now_ms() + 30000;
    while (now_ms() < give_up && !std::filesystem::exists(dir + "/ended")) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
        size_t ask = received.find("\033[c", scanned);
        if (ask != std::string::npos) {
            if (write(master, "\033[?62;22c", 10) < 0) break;
            scanned = ask + 3;
        }
        // screen rings the bell as a flash of the outer terminal's screen.
        if (!key_sent && (received.find('\a') != std::string::npos || received.find("\033[?5h") != std::string::npos)) {
            usleep(200000);
            key_sent = true;
            key_at = received.size();
            if (write(master, "x", 1) < 0) break;
        }
    }
    ASSERT_TRUE(key_sent) << "no bell";
    // The viewer's own text, exactly (screen's copy of its window keeps
    // no more than ASCII), as screen shows it again.
    // Waited for (bounded) rather than for a time, as screen may show it
    // late on a loaded machine.
    std::string name_line = utf8(u8"ファイル名 = test-card.jpg");
    char more[65536];
    pollfd q = {master, POLLIN, 0};
    ssize_t n = 0;
    for (long long until = now_ms() + 10000;
         received.find(name_line, key_at) == std::string::npos && now_ms() < until;) {
        if (poll(&q, 1, 50) > 0 && (n = read(master, more, sizeof more)) > 0) {
            received.append(more, static_cast<size_t>(n));
        }
    }
    while (poll(&q, 1, 100) > 0 && (n = read(master, more, sizeof more)) > 0) received.append(more, static_cast<size_t>(n));
    EXPECT_NE(received.find(name_line, key_at), std::string::npos);
    usleep(300000);
    // The window's text now, as screen holds it.
    std::string copy = dir + "/copy";
    std::string hardcopy = "SCREENDIR='" + screendir + "' screen -S " + session + " -X hardcopy '" + copy + "'";
    ASSERT_EQ(system(hardcopy.c_str()), 0);
    for (int wait = 0; wait < 50 && !std::filesystem::exists(copy); ++wait) usleep(20000);
    usleep(100000);
    std::string text = read_text_file(copy);
    EXPECT_EQ(system(quit.c_str()), 0);
    int status = 0;
    for (int wait = 0; wait < 100 && waitpid(pid, &status, WNOHANG) == 0; ++wait) usleep(20000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    // No graphics, which screen shows as text or drops.
    EXPECT_EQ(received.find("\033_G"), std::string::npos) << "kitty graphics";
    EXPECT_EQ(received.find("\033P0;1;0q"), std::string::npos) << "sixel";
    EXPECT_NE(text.find("before the viewer"), std::string::npos) << text;
    EXPECT_NE(text.find("test-card.jpg"), std::string::npos) << text;
    // No picture left: U+2580..U+259F begin E2 96.
    EXPECT_EQ(text.find("\xe2\x96"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(terminal, InsideGnuScreen,
                         testing::Values(screen_case{"altscreen_on", true, {}},
                                         screen_case{"altscreen_off", false, {}},
                                         screen_case{"inside_kitty", true, {"KITTY_WINDOW_ID=1", "COLORTERM=truecolor"}}),
                         [](const testing::TestParamInfo<screen_case>& info) { return std::string(info.param.name); });

}  // namespace
