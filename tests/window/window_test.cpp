// mirano-window on private Xvfb servers: the window's pixels read back from
// the X server against mirano-shot's PNG, the keys of the closing wait from
// the window (xdotool) and from the terminal (a pseudo-terminal), the window
// kept by its own process when the board stays on, closing the window, the
// exit codes, and the run without a display. This test process is the
// subreaper of everything it starts, so a window process left behind is
// seen here and not lost to init.

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "picture_support.h"
#include "run_process.h"

#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

class WindowTest : public ::testing::Test {
protected:
    static x_server server;
    static std::string dir;
    static std::string photo;  // 1000 x 700, 4:2:0: wider and taller than the screen
    // 2400 x 1800: read through a FIFO, the board is on and the window open
    // long before its data has all come.
    static std::vector<char> big;

    static void SetUpTestSuite() {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        signal(SIGPIPE, SIG_IGN);
        if (!executable(MIRANO_XVFB)) return;
        // 1024 x 768: the largest whole scale that fits is 1, at 4:3 too.
        if (!server.start("1024x768x24")) return;
        setenv("DISPLAY", server.name.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("MIRANO_WINDOW_ASPECT");
        // The board alone, as mirano-shot saves it; the text screen's own
        // tests turn it on.
        setenv("MIRANO_WINDOW_TEXT", "off", 1);
        dir = make_temp_dir("window");
        fs::copy_file(fs::path(MIRANO_SOURCE_DIR) / "samples/test-card.jpg", dir + "/card.jpg");
        photo = make_jpeg(dir, "photo", make_test_image(1000, 700, 7), {"-sample", "2x2", "-quality", "90"});
        std::string big_path = make_jpeg(dir, "big", make_test_image(2400, 1800, 3), {"-sample", "2x2"});
        std::ifstream in(big_path, std::ios::binary);
        big.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // An X error (a read-back racing a resize) is a failed read here,
        // not the end of the test program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    static void TearDownTestSuite() {
        server.stop();
        if (!dir.empty()) fs::remove_all(dir);
    }

    void SetUp() override {
        if (server.display == nullptr) GTEST_SKIP() << "Xvfb is missing or does not start here";
        ASSERT_FALSE(photo.empty());
        ASSERT_GT(big.size(), 256u * 1024);
    }

    void TearDown() override {
        if (server.display == nullptr) return;
        std::vector<pid_t> left = our_processes({server.pid});
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) left behind";
        for (pid_t pid : left) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // mirano-shot's picture of the same run: what the window must show.
    static rgb_image shot(const std::vector<std::string>& arguments) {
        std::vector<std::string> args{"expected.png"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        run_process(MIRANO_SHOT_EXE, args, "", dir);
        rgb_image image{0, 0, {}};
        read_png(dir + "/expected.png", &image);
        fs::remove(dir + "/expected.png");
        return image;
    }

    // Closes a window that outlived its run and checks that its process ends.
    static void close_kept_window(Window window, const std::string& title) {
        pid_t pid = window_pid(server.display, window);
        ASSERT_GT(pid, 0);
        close_window(server.display, window);
        EXPECT_TRUE(window_gone(server.display, title));
        int status = wait_for_end(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "window process status " << status;
    }
};

x_server WindowTest::server;
std::string WindowTest::dir;
std::string WindowTest::photo;
std::vector<char> WindowTest::big;

// -i0 leaves the board on: the viewer returns at once (its output pipes
// closed, so nothing waits for the window) and the window shows exactly
// what the board holds, in every output mode, and is titled with the name.
TEST_F(WindowTest, WindowShowsTheBoardPixelForPixelInEveryMode) {
    const std::vector<std::vector<std::string>> runs = {
        {"-m0", "card.jpg"}, {"-m1", "card.jpg"}, {"-m2", "card.jpg"},  {"-m3", "card.jpg"},
        {"-m8", "card.jpg"}, {"-m0", "photo"},    {"-m1", "photo"},     {"-m2", "photo"},
        {"-m3", "photo"},    {"-m8", "photo"},    {"-m3", "-o300", "photo.jpg"},
    };
    for (const auto& run : runs) {
        std::string title = run.back().find('.') == std::string::npos ? run.back() + ".jpg" : run.back();
        std::vector<std::string> args{"-i0"};
        args.insert(args.end(), run.begin(), run.end());
        SCOPED_TRACE(args[1] + " " + args.back());
        rgb_image expected = shot(args);
        ASSERT_EQ(expected.width, 640);

        process_result viewer = run_process(MIRANO_WINDOW_EXE, args, "", dir);
        process_result terminal = run_process(MIRANO_EXE, args, "", dir);
        EXPECT_EQ(viewer.exit_code, 0);
        EXPECT_EQ(viewer.out, terminal.out);
        EXPECT_EQ(viewer.err, "");

        Window window = wait_for_window(server.display, title);
        ASSERT_NE(window, 0u) << "no window titled " << title;
        rgb_image got = settled_window(server.display, window, expected);
        ASSERT_EQ(got.width, 640);
        ASSERT_EQ(got.height, 400);
        size_t wrong = 0;
        for (size_t i = 0; i < got.pixels.size(); i += 3)
            if (!std::equal(&got.pixels[i], &got.pixels[i] + 3, &expected.pixels[i])) ++wrong;
        EXPECT_EQ(wrong, 0u) << "pixels differing from mirano-shot's";
        close_kept_window(window, title);
    }
}

// The closing wait in a terminal: the bell, then one key from the window
// or from the terminal. ESC keeps the board on, and with it the window,
// held by its own process after the viewer has ended; any other key
// switches the board off and the window closes with the run.
TEST_F(WindowTest, KeyFromWindowOrTerminalEndsTheWait) {
    struct key_case {
        const char* name;
        const char* window_key;     // for xdotool, or nullptr
        const char* terminal_keys;  // typed into the terminal, or nullptr
        bool board_stays_on;
    };
    const key_case cases[] = {
        {"space in the window", "space", nullptr, false},
        {"Return in the window", "Return", nullptr, false},
        {"an arrow in the window", "Left", nullptr, false},
        {"ESC in the window", "Escape", nullptr, true},
        {"a letter in the terminal", nullptr, "x", false},
        {"ESC in the terminal", nullptr, "\033", true},
    };
    rgb_image expected = shot({"card.jpg"});
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {"card.jpg"}));
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(run.read_until("\a")) << "no bell; the terminal showed: " << run.seen;
        pid_t holder = window_pid(server.display, window);
        if (c.window_key != nullptr) {
            std::string id = std::to_string(window);
            process_result xdo = run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", id, "key", c.window_key});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        } else {
            ASSERT_EQ(write(run.master, c.terminal_keys, std::strlen(c.terminal_keys)),
                      static_cast<ssize_t>(std::strlen(c.terminal_keys)));
        }
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
        if (c.board_stays_on) {
            Window kept = find_window(server.display, "card.jpg");
            ASSERT_EQ(kept, window);
            EXPECT_TRUE(settled_window(server.display, kept, expected).pixels == expected.pixels);
            close_kept_window(kept, "card.jpg");
        } else {
            EXPECT_TRUE(window_gone(server.display, "card.jpg"));
            EXPECT_TRUE(window_process_ended(holder));
        }
    }
}

// Keys pressed before the wait, in the window or in the terminal, are thrown
// away, as typed-ahead keys are: the wait begins with the bell whatever was
// pressed before, and then a key from either ends it.
TEST_F(WindowTest, KeysPressedBeforeTheWaitAreThrownAway) {
    struct ahead_case {
        const char* name;
        bool ahead_in_window;  // else typed into the terminal
        bool end_in_window;
    };
    const ahead_case cases[] = {
        {"window, then ESC in the window", true, true},
        {"terminal, then ESC in the terminal", false, false},
        {"terminal, then ESC in the window", false, true},
    };
    const std::vector<char>& bytes = big;
    const std::string fifo = dir + "/slow.jpg";
    for (const ahead_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {"slow.jpg"}));
        int feed = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        size_t half = bytes.size() / 2;
        ASSERT_EQ(write(feed, bytes.data(), half), static_cast<ssize_t>(half));
        Window window = wait_for_window(server.display, "slow.jpg");
        ASSERT_NE(window, 0u);
        if (c.ahead_in_window) {
            process_result xdo =
                run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", std::to_string(window), "key", "space"});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        } else {
            ASSERT_EQ(write(run.master, "x", 1), 1);
        }
        // The X server hands the key to the window's process at once, which
        // passes it on at once, and a typed key waits in the terminal; the
        // margin keeps it well before the rest of the file even on a
        // loaded machine.
        sleep_ms(200);
        ASSERT_EQ(write(feed, bytes.data() + half, bytes.size() - half), static_cast<ssize_t>(bytes.size() - half));
        close(feed);
        fs::remove(fifo);
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        // Still waiting: the window is there, and ESC now keeps it.
        ASSERT_EQ(find_window(server.display, "slow.jpg"), window);
        if (c.end_in_window) {
            process_result xdo =
                run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", std::to_string(window), "key", "Escape"});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        } else {
            ASSERT_EQ(write(run.master, "\033", 1), 1);
        }
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(find_window(server.display, "slow.jpg"), window);
        close_kept_window(window, "slow.jpg");
    }
}

// Input that stops coming: while the viewer waits for more of its file,
// the window shows every row drawn so far, exactly what mirano-shot shows
// of the file cut where the input stopped. The writer keeps the FIFO open,
// so the run cannot end.
TEST_F(WindowTest, StalledInputShowsWhatTheBoardHolds) {
    constexpr size_t SENT = 2 * 65536;
    ASSERT_GT(big.size(), SENT);
    {
        std::ofstream out(dir + "/stalled.jpg", std::ios::binary);
        out.write(big.data(), static_cast<std::streamsize>(SENT));
    }
    const std::string fifo = dir + "/feed.jpg";
    for (const char* mode : {"-m3", "-m0"}) {
        SCOPED_TRACE(mode);
        rgb_image expected = shot({"-i0", mode, "stalled.jpg"});
        ASSERT_EQ(expected.width, 640);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {mode, "feed.jpg"}));
        int feed = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, big.data(), SENT), static_cast<ssize_t>(SENT));
        Window window = wait_for_window(server.display, "feed.jpg");
        ASSERT_NE(window, 0u);
        pid_t holder = window_pid(server.display, window);
        rgb_image got = settled_window(server.display, window, expected);
        size_t wrong = 0;
        for (size_t i = 0; i < got.pixels.size() && i < expected.pixels.size(); i += 3)
            if (!std::equal(&got.pixels[i], &got.pixels[i] + 3, &expected.pixels[i])) ++wrong;
        EXPECT_EQ(got.pixels.size(), expected.pixels.size());
        EXPECT_EQ(wrong, 0u) << "pixels differing from mirano-shot's of the cut file";
        // The rest, and the wait ended from the terminal.
        ASSERT_EQ(write(feed, big.data() + SENT, big.size() - SENT), static_cast<ssize_t>(big.size() - SENT));
        close(feed);
        fs::remove(fifo);
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        ASSERT_EQ(write(run.master, " ", 1), 1);
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
        EXPECT_TRUE(window_gone(server.display, "feed.jpg"));
        wait_for_end(holder);
    }
}

// Closing the window ends the run as Ctrl-C does: the viewer is ended by
// SIGINT, during the wait as during decoding, and leaves nothing behind.
// Ctrl-C pressed in the window is the same, and Ctrl-C in the terminal
// ends the run and takes the window with it.
TEST_F(WindowTest, ClosingTheWindowEndsTheRunAsCtrlC) {
    enum action { CLOSE, CTRL_C_IN_WINDOW, CTRL_C_IN_TERMINAL };
    struct close_case {
        const char* name;
        bool during_decoding;  // else during the wait
        action how;
    };
    const close_case cases[] = {
        {"closed during the wait", false, CLOSE},
        {"closed during decoding", true, CLOSE},
        {"Ctrl-C in the window during the wait", false, CTRL_C_IN_WINDOW},
        {"Ctrl-C in the terminal during the wait", false, CTRL_C_IN_TERMINAL},
    };
    const std::vector<char>& bytes = big;
    for (const close_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.during_decoding ? "feed.jpg" : "card.jpg";
        const std::string fifo = dir + "/feed.jpg";
        if (c.during_decoding) {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        }
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {name}));
        int feed = -1;
        size_t half = bytes.size() / 2;
        if (c.during_decoding) {
            // The file through a FIFO, half of it for now.
            feed = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(feed, 0);
            ASSERT_EQ(write(feed, bytes.data(), half), static_cast<ssize_t>(half));
        }
        Window window = wait_for_window(server.display, name);
        ASSERT_NE(window, 0u);
        pid_t holder = window_pid(server.display, window);
        if (!c.during_decoding) {
            ASSERT_TRUE(run.read_until("\a"));
        }
        if (c.how == CTRL_C_IN_WINDOW) {
            process_result xdo =
                run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", std::to_string(window), "key", "ctrl+c"});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        } else if (c.how == CTRL_C_IN_TERMINAL) {
            ASSERT_EQ(write(run.master, "\x03", 1), 1);
        } else {
            close_window(server.display, window);
        }
        EXPECT_TRUE(window_gone(server.display, name));
        if (c.during_decoding) {
            // The viewer notices at its next MCU row, once data comes again.
            ssize_t n = write(feed, bytes.data() + half, bytes.size() - half);
            (void)n;
            close(feed);
        }
        int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "viewer status " << status;
        if (c.during_decoding) {
            EXPECT_EQ(run.seen.find('\a'), std::string::npos) << "the run reached the wait";
        }
        EXPECT_TRUE(window_process_ended(holder));
        if (c.during_decoding) fs::remove(fifo);
    }
}

// Nothing the window starts outlives it: with no session bus to be found
// (where libdbus would start one of its own) and with the user's own bus.
TEST_F(WindowTest, NoSessionBusIsLeftBehind) {
    const std::string saved_address = env_or_empty("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_runtime = env_or_empty("XDG_RUNTIME_DIR");
    auto restore = [&] {
        if (saved_address.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
        if (saved_runtime.empty()) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    };
    for (bool user_bus : {false, true}) {
        SCOPED_TRACE(user_bus ? "the user's session bus" : "no session bus");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_RUNTIME_DIR");
        pid_t bus = -1;
        if (user_bus) {
            if (!executable("/usr/bin/dbus-daemon")) continue;
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            bus = fork();
            if (bus == 0) {
                dup2(fds[1], 1);
                close(fds[0]);
                execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            close(fds[1]);
            std::string address;
            char ch = 0;
            while (read(fds[0], &ch, 1) == 1 && ch != '\n') address += ch;
            close(fds[0]);
            ASSERT_FALSE(address.empty());
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        }
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
        restore();
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        close_kept_window(window, "card.jpg");
        std::vector<pid_t> servers{server.pid};
        if (bus > 0) servers.push_back(bus);
        // What the window started would now be ours, handed over as orphans.
        std::vector<pid_t> left = our_processes(servers);
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) left behind";
        if (bus > 0) {
            kill(bus, SIGTERM);
            waitpid(bus, nullptr, 0);
        }
    }
}

// System V shared memory segments created by process pid: their permission
// bits, from the kernel's own table.
std::vector<unsigned> shared_memory_modes(pid_t pid) {
    std::vector<unsigned> modes;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key, id, size;
        unsigned perms = 0;
        pid_t creator = 0;
        if (fields >> key >> id >> std::oct >> perms >> std::dec >> size >> creator && creator == pid)
            modes.push_back(perms);
    }
    return modes;
}

// The picture the window shows is the user's alone: no segment of shared
// memory that the window's process made may be read by another user, at
// the first size and after a resize (a new surface).
TEST_F(WindowTest, NoOtherUserCanReadThePicture) {
    rgb_image expected = shot({"card.jpg"});
    process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
    ASSERT_EQ(viewer.exit_code, 0);
    Window window = wait_for_window(server.display, "card.jpg");
    ASSERT_NE(window, 0u);
    pid_t pid = window_pid(server.display, window);
    ASSERT_GT(pid, 0);
    settled_window(server.display, window, expected);
    for (unsigned mode : shared_memory_modes(pid)) EXPECT_EQ(mode & 0077, 0u) << std::oct << mode;
    XMoveResizeWindow(server.display, window, 0, 0, 700, 450);
    XSync(server.display, False);
    sleep_ms(300);
    for (unsigned mode : shared_memory_modes(pid)) EXPECT_EQ(mode & 0077, 0u) << std::oct << mode;
    close_kept_window(window, "card.jpg");
}

// The title is the file's name, readable: typed in UTF-8 or in Shift-JIS,
// it reaches the window system in UTF-8; bytes that are neither are shown
// replaced, and the rest of the name stays.
TEST_F(WindowTest, TitleIsTheNameInUtf8) {
    struct title_case {
        const char* name;
        std::string file;   // the bytes of the name typed
        std::string title;  // UTF-8
    };
    const title_case cases[] = {
        {"UTF-8", "\xE5\x86\x99\xE7\x9C\x9F.jpg", "\xE5\x86\x99\xE7\x9C\x9F.jpg"},
        {"Shift-JIS", "\x8E\xCA\x90\x5E\x83\x65\x83\x58\x83\x67.jpg",
         "\xE5\x86\x99\xE7\x9C\x9F\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.jpg"},
        {"half-width katakana in Shift-JIS", "\xB6\xB0\xC4\xDE.jpg",
         "\xEF\xBD\xB6\xEF\xBD\xB0\xEF\xBE\x84\xEF\xBE\x9E.jpg"},
        {"neither", "a\xFF\xFE.jpg", "a\xEF\xBF\xBD\xEF\xBF\xBD.jpg"},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(dir + "/card.jpg", dir + "/" + c.file);
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", c.file}, "", dir);
        fs::remove(dir + "/" + c.file);
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, c.title);
        ASSERT_NE(window, 0u) << "no window titled " << c.title;
        close_kept_window(window, c.title);
    }
}

// GNU Unifont's bitmaps, as the window's text screen must show them: each
// row of a glyph with its leftmost pixel in the top bit, and its width.
struct unifont_glyph {
    std::vector<uint16_t> rows;
    int width = 0;
};

std::map<uint32_t, unifont_glyph> read_unifont() {
    std::map<uint32_t, unifont_glyph> font;
    for (const char* path : {"/usr/share/unifont/unifont.hex", "/usr/share/unifont/unifont_jp.hex"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            unifont_glyph g;
            g.width = static_cast<int>(line.size() - colon - 1) / 4 == 8 ? 8 : 16;
            for (int r = 0; r < 16; ++r)
                g.rows.push_back(static_cast<uint16_t>(
                    std::stoul(line.substr(colon + 1 + r * g.width / 4, g.width / 4), nullptr, 16) << (16 - g.width)));
            font[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = g;
        }
    }
    return font;
}

// One Shift-JIS character as its code point.
uint32_t code_point(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    uint32_t out_value = 0;
    char* out = reinterpret_cast<char*>(&out_value);
    size_t out_left = 4;
    iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    return out_value;
}

// The console's screen as a terminal keeps it: every line the text ever
// reached, the last 25 of them shown. A printable character takes one cell,
// a Shift-JIS pair two, on the next line when the line has no room for it;
// CR returns, LF starts a line, TAB goes to the next multiple of 8 (a new
// line past column 72), BS steps back, BEL and other controls show nothing.
struct screen_cell {
    std::string character;  // its bytes; empty for an empty cell
    bool right_half = false;
};

struct console_screen {
    std::vector<std::vector<screen_cell>> rows;  // 25 rows of 80 cells
    int row = 0, column = 0;                     // the cursor
};

console_screen screen_of(const std::string& bytes) {
    std::vector<std::vector<screen_cell>> lines(1, std::vector<screen_cell>(80));
    int column = 0;
    auto new_line = [&] {
        lines.emplace_back(80);
        column = 0;
    };
    auto put = [&](const std::string& character, int width) {
        if (column + width > 80) new_line();
        lines.back()[column] = {character, false};
        if (width == 2) lines.back()[column + 1] = {character, true};
        column += width;
    };
    auto lead = [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (lead(b)) {
            unsigned char next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (next >= 0x40 && next <= 0xFC && next != 0x7F) {
                put(bytes.substr(i, 2), 2);
                ++i;
            } else {
                put(bytes.substr(i, 1), 1);
            }
        } else if (b == '\r') {
            column = 0;
        } else if (b == '\n') {
            new_line();
        } else if (b == '\t') {
            if ((column / 8 + 1) * 8 >= 80) new_line();
            else column = (column / 8 + 1) * 8;
        } else if (b == '\b') {
            column = std::max(column - 1, 0);
        } else if (b >= 0x20 && b != 0x7F) {
            put(bytes.substr(i, 1), 1);
        }
    }
    console_screen screen;
    size_t first = lines.size() > 25 ? lines.size() - 25 : 0;
    screen.rows.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    screen.row = static_cast<int>(screen.rows.size()) - 1;
    screen.column = column;
    screen.rows.resize(25, std::vector<screen_cell>(80));
    return screen;
}

// The monitor with that screen over the board: every character in white
// Unifont glyph pixels, one cell wide for a single byte and two for a
// Shift-JIS pair, the cursor's underline in its cell (the last column when
// the line is full). Every other pixel is the board's.
rgb_image monitor_with_screen(const rgb_image& board, const console_screen& screen,
                              const std::map<uint32_t, unifont_glyph>& font) {
    rgb_image out = board;
    auto light = [&](int x, int y) {
        std::memset(&out.pixels[(static_cast<size_t>(y) * 640 + x) * 3], 255, 3);
    };
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const screen_cell& cell = screen.rows[row][column];
            if (cell.character.empty() || cell.right_half) continue;
            auto g = font.find(code_point(cell.character));
            if (g == font.end()) continue;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8 * static_cast<int>(cell.character.size()); ++x)
                    if ((g->second.rows[y] & (0x8000u >> x)) != 0) light(column * 8 + x, row * 16 + y);
        }
    for (int y = 14; y < 16; ++y)
        for (int x = 0; x < 8; ++x) light(std::min(screen.column, 79) * 8 + x, screen.row * 16 + y);
    return out;
}

rgb_image monitor_with_text(const rgb_image& board, const std::string& text,
                            const std::map<uint32_t, unifont_glyph>& font) {
    return monitor_with_screen(board, screen_of(text), font);
}

// Pixels that differ; every pixel when the sizes do.
size_t differing(const rgb_image& a, const rgb_image& b) {
    size_t wrong = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i += 3)
        if (!std::equal(&a.pixels[i], &a.pixels[i] + 3, &b.pixels[i])) ++wrong;
    return a.pixels.size() == b.pixels.size() ? wrong : a.pixels.size() + b.pixels.size();
}

// Shift-JIS text in UTF-8, as the window's title has it.
std::string utf8_of(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(sjis.size() * 3, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    char* to = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

// The text screen over the board: what the viewer wrote, in Unifont's
// glyphs, the board between them. Hidden during the key wait (the window
// then equals mirano-shot's board), shown again after ESC, and kept with
// the window at -i0. MIRANO_WINDOW_TEXT=off shows the board alone.
TEST_F(WindowTest, TextScreenOverTheBoard) {
    std::map<uint32_t, unifont_glyph> font = read_unifont();
    if (font.empty()) GTEST_SKIP() << "GNU Unifont (package unifont) is not installed";
    rgb_image board = shot({"card.jpg"});
    // The report, byte for byte: the banner, the name (ASCII), the size
    // line (full-width kana and kanji).
    setenv("LC_ALL", "C", 1);
    process_result report = run_process(MIRANO_EXE, {"-i0", "card.jpg"}, "", dir);
    unsetenv("LC_ALL");
    ASSERT_EQ(report.exit_code, 0);
    rgb_image with_text = monitor_with_text(board, report.out, font);
    unsetenv("MIRANO_WINDOW_TEXT");
    {
        SCOPED_TRACE("-i0: kept with the report over the picture");
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        EXPECT_EQ(differing(settled_window(server.display, window, with_text), with_text), 0u);
        close_kept_window(window, "card.jpg");
    }
    {
        SCOPED_TRACE("the key wait: the board alone; after ESC the text again");
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {"card.jpg"}));
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        EXPECT_EQ(differing(settled_window(server.display, window, board), board), 0u);
        ASSERT_EQ(write(run.master, "\033", 1), 1);
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The report, without the -i0 line the wait adds nothing to: the
        // same text, the cursor where it stood.
        EXPECT_EQ(differing(settled_window(server.display, window, with_text), with_text), 0u);
        close_kept_window(window, "card.jpg");
    }
    setenv("MIRANO_WINDOW_TEXT", "off", 1);
    {
        SCOPED_TRACE("MIRANO_WINDOW_TEXT=off");
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        EXPECT_EQ(differing(settled_window(server.display, window, board), board), 0u);
        close_kept_window(window, "card.jpg");
    }
}

// The text screen is the console's screen, cell by cell in Unifont's
// glyphs over the board: a report longer than 25 lines scrolled up to its
// last 25, a line of more than 80 cells wrapped; a double-byte character
// that would start in column 80 drawn at the start of the next line, the
// last column left empty; the usage text's half-width katakana one cell
// each, in their half-width forms. (The usage text itself never reaches
// the window: its run ends before the board is switched on, and no window
// opens.) The reports end with the key wait, after ESC, or at -i0.
TEST_F(WindowTest, TextScreenScrollsWrapsAndKeepsTheWidths) {
    std::map<uint32_t, unifont_glyph> font = read_unifont();
    if (font.empty()) GTEST_SKIP() << "GNU Unifont (package unifont) is not installed";
    setenv("LC_ALL", "C", 1);
    process_result usage = run_process(MIRANO_EXE, {}, "", dir);
    unsetenv("LC_ALL");
    ASSERT_EQ(usage.exit_code, 1);
    // The usage text's half-width katakana words (ｶﾗｰ, ﾓﾉｸﾛ, ...), the bytes
    // 0xA1 to 0xDF that are no trail of a pair, joined by '-'.
    std::string katakana;
    for (size_t i = 0; i < usage.out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(usage.out[i]);
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            if (!katakana.empty() && i > 0 && static_cast<unsigned char>(usage.out[i - 1]) < 0xA1) katakana += '-';
            katakana += static_cast<char>(b);
        }
    }
    ASSERT_GE(katakana.size(), 10u) << "no half-width katakana in the usage text";
    // A picture over the whole board, no pixel of it white (where a glyph
    // could not be seen), a restart marker at every MCU row: "RST0: RST1:
    // ..." on one line of more than 80 characters.
    const std::string picture = make_jpeg(dir, "restarts", make_test_image(640, 400, 5), {"-sample", "2x2", "-restart", "1"});
    ASSERT_FALSE(picture.empty());
    const std::string katakana_file = katakana + ".jpg";
    fs::copy_file(picture, dir + "/" + katakana_file);
    // "コメント域 = " takes 13 cells: 66 more put 写 at column 79.
    {
        std::ifstream in(picture, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string comment = std::string(66, 'x') + "\x8E\xCA\x90\x5E";  // 写真
        const std::string segment = std::string("\xFF\xFE") + static_cast<char>(0) +
                                    static_cast<char>(comment.size() + 2) + comment;
        std::ofstream out(dir + "/comment.jpg", std::ios::binary);
        out << bytes.substr(0, 2) << segment << bytes.substr(2);
    }

    struct probe {
        std::string character;  // "" for an empty cell
        int row, column;
    };
    struct layout_case {
        const char* name;
        std::vector<std::string> args;
        bool scrolled;  // more than 25 lines and one wider than the screen
        std::vector<probe> probes;  // where the report puts things, as the fixture means it
    };
    const layout_case cases[] = {
        {"-i5 with restart markers: scrolled and wrapped, after ESC", {"-i5", "restarts.jpg"}, true, {}},
        {"double-byte at column 79", {"-i0", "comment.jpg"}, false,
         {{"x", 2, 78}, {"", 2, 79}, {"\x8E\xCA", 3, 0}, {"\x90\x5E", 3, 2}}},
        {"half-width katakana from the usage text", {"-i0", katakana_file}, false,
         {{katakana.substr(0, 1), 1, 13}, {katakana.substr(1, 1), 1, 14}, {katakana.substr(2, 1), 1, 15}}},
    };
    unsetenv("MIRANO_WINDOW_TEXT");
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = utf8_of(c.args.back());
        const bool waits = c.args[0] != "-i0";
        rgb_image board = shot(c.args);
        ASSERT_EQ(board.width, 640);
        size_t white = 0;
        for (size_t i = 0; i < board.pixels.size(); i += 3)
            if (board.pixels[i] == 255 && board.pixels[i + 1] == 255 && board.pixels[i + 2] == 255) ++white;
        EXPECT_EQ(white, 0u) << "white board pixels, where the text cannot be seen";
        setenv("LC_ALL", "C", 1);
        process_result report = run_process(MIRANO_EXE, c.args, "\033", dir);
        unsetenv("LC_ALL");
        ASSERT_EQ(report.exit_code, 0);
        console_screen screen = screen_of(report.out);
        if (c.scrolled) {
            EXPECT_GT(std::count(report.out.begin(), report.out.end(), '\n'), 25);
            EXPECT_EQ(screen.row, 24);
            size_t longest = 0, start = 0;
            for (size_t end; (end = report.out.find('\n', start)) != std::string::npos; start = end + 1)
                longest = std::max(longest, end - start);
            EXPECT_GT(longest, 80u);
        }
        for (const probe& p : c.probes) {
            const screen_cell& cell = screen.rows[p.row][p.column];
            EXPECT_TRUE(cell.character == p.character && !cell.right_half)
                << "the fixture puts \"" << cell.character << "\" at row " << p.row << " column " << p.column;
        }
        // A single byte is drawn from a glyph one cell wide.
        for (const auto& row : screen.rows)
            for (const screen_cell& cell : row)
                if (cell.character.size() == 1) {
                    auto g = font.find(code_point(cell.character));
                    if (g != font.end()) {
                        EXPECT_EQ(g->second.width, 8) << "glyph of " << cell.character;
                    }
                }
        rgb_image expected = monitor_with_screen(board, screen, font);
        Window window = 0;
        if (waits) {
            terminal_run run;
            ASSERT_TRUE(run.start(dir, c.args));
            window = wait_for_window(server.display, title);
            ASSERT_NE(window, 0u);
            ASSERT_TRUE(run.read_until("\a")) << run.seen;
            ASSERT_EQ(write(run.master, "\033", 1), 1);
            int status = run.finish();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
        } else {
            process_result viewer = run_process(MIRANO_WINDOW_EXE, c.args, "", dir);
            EXPECT_EQ(viewer.exit_code, 0);
            window = wait_for_window(server.display, title);
        }
        ASSERT_NE(window, 0u) << "no window titled " << title;
        rgb_image got = settled_window(server.display, window, expected);
        EXPECT_EQ(differing(got, expected), 0u) << "pixels differing from the console's screen over the board";
        close_kept_window(window, title);
    }
    setenv("MIRANO_WINDOW_TEXT", "off", 1);
    fs::remove(dir + "/" + katakana_file);
    fs::remove(dir + "/comment.jpg");
    fs::remove(dir + "/restarts.jpg");
}

// The exit codes and the text are mirano's. An error before the board is
// switched on opens no window from a terminal; one in the middle of the
// picture leaves the board on, and the window keeps the partial picture
// after the run. Without a terminal (a desktop's launcher) a refused file
// says why in the window's title, over what the board then shows (black
// when it was never switched on), and the window stays until a key in it.
TEST_F(WindowTest, ExitCodesAndErrorsAsInMirano) {
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(dir + "/card.jpg", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    {
        std::ofstream out(dir + "/cut.jpg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() * 2 / 3));
    }
    struct error_case {
        std::vector<std::string> args;
        int code;
        bool in_terminal;
        const char* window;  // the title of a window kept after the run, or nullptr
        bool board_on;       // the window shows the partial picture, else black
    };
    const char* const cut_title = "cut.jpg: ＪＰＥＧファイルが途中で終りました。";
    const error_case cases[] = {
        {{}, 1, false, nullptr, false},
        {{}, 1, true, nullptr, false},
        {{"-?"}, 1, false, nullptr, false},
        {{"-m4", "card.jpg"}, 2, true, nullptr, false},
        {{"missing.jpg"}, 2, true, nullptr, false},
        {{"-m0", "cut.jpg"}, 3, true, "cut.jpg", true},
        {{"-m3", "cut.jpg"}, 3, true, "cut.jpg", true},
        {{"-m4", "card.jpg"}, 2, false, "パラメタ（-m4）の指定が間違っています．", false},
        {{"missing.jpg"}, 2, false, "ＪＰＥＧファイルをオープンできません。", false},
        {{"-m0", "cut.jpg"}, 3, false, cut_title, true},
        {{"-m3", "cut.jpg"}, 3, false, cut_title, true},
    };
    for (const error_case& c : cases) {
        std::string line = c.in_terminal ? "in a terminal: " : "no terminal: ";
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        process_result terminal = run_process(MIRANO_EXE, c.args, "", dir);
        if (c.in_terminal) {
            terminal_run run;
            ASSERT_TRUE(run.start(dir, c.args));
            int status = run.finish();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << "viewer status " << status;
        } else {
            process_result viewer = run_process(MIRANO_WINDOW_EXE, c.args, "", dir);
            EXPECT_EQ(viewer.exit_code, c.code);
            EXPECT_EQ(viewer.exit_code, terminal.exit_code);
            EXPECT_EQ(viewer.out, terminal.out);
            EXPECT_EQ(viewer.err, "");
        }
        if (c.window == nullptr) {
            EXPECT_EQ(find_window(server.display, "card.jpg"), 0u);
            continue;
        }
        rgb_image expected{640, 400, std::vector<uint8_t>(640 * 400 * 3, 0)};
        if (c.board_on) {
            std::vector<std::string> shot_args = c.args;
            shot_args.insert(shot_args.begin(), "-i0");
            expected = shot(shot_args);
        }
        Window window = wait_for_window(server.display, c.window);
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(settled_window(server.display, window, expected).pixels == expected.pixels);
        if (c.in_terminal) {
            close_kept_window(window, c.window);
            continue;
        }
        pid_t pid = window_pid(server.display, window);
        process_result xdo = run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", std::to_string(window), "key", "x"});
        ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        EXPECT_TRUE(window_gone(server.display, c.window));
        int status = wait_for_end(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "window process status " << status;
    }
}

// As a desktop starts it: no terminal, standard input and output on
// /dev/null, a session of its own. The picture stays in the window through
// the key wait until a key in the window ends it; with ESC, or at -i0, the
// board stays on and the window with it, until the next key.
TEST_F(WindowTest, StartedFromADesktopTheWindowWaitsForItsKey) {
    struct desktop_case {
        const char* name;
        std::vector<std::string> args;
        const char* wait_key;  // the key that ends the viewer's wait, or nullptr (-i0)
        bool kept;
    };
    const desktop_case cases[] = {
        {"space ends the wait", {"card.jpg"}, "space", false},
        {"ESC ends the wait, a key the window", {"card.jpg"}, "Escape", true},
        {"-i0", {"-i0", "card.jpg"}, nullptr, true},
    };
    rgb_image expected = shot({"card.jpg"});
    for (const desktop_case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t viewer = fork();
        if (viewer == 0) {
            setsid();
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::vector<std::string> args{MIRANO_WINDOW_EXE};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(viewer, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(settled_window(server.display, window, expected).pixels == expected.pixels);
        pid_t holder = window_pid(server.display, window);
        const std::string id = std::to_string(window);
        if (c.wait_key != nullptr) {
            // Still waiting, with the picture up.
            EXPECT_EQ(waitpid(viewer, nullptr, WNOHANG), 0) << "the viewer did not wait for a key";
            EXPECT_EQ(find_window(server.display, "card.jpg"), window);
            process_result xdo = run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", id, "key", c.wait_key});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        }
        int status = wait_for_end(viewer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
        if (c.kept) {
            EXPECT_EQ(find_window(server.display, "card.jpg"), window);
            process_result xdo = run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", id, "key", "Return"});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        }
        EXPECT_TRUE(window_gone(server.display, "card.jpg"));
        EXPECT_TRUE(window_process_ended(holder));
    }
}

// Without a display, or with one that cannot be opened, a one-line note on
// standard error, and the run is mirano's: the same text and exit code,
// and no process of the window left.
TEST_F(WindowTest, WithoutADisplayTheTerminalIsTheScreen) {
    struct display_case {
        const char* name;
        const char* display;  // nullptr: unset
        const char* wayland;
    };
    const display_case cases[] = {
        {"no DISPLAY or WAYLAND_DISPLAY", nullptr, nullptr},
        {"empty DISPLAY", "", nullptr},
        {"a display that is not there", ":31999", nullptr},
        {"a Wayland display that is not there", nullptr, "mirano-no-such-wayland-0"},
    };
    const std::string saved = env_or_empty("DISPLAY");
    for (const display_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* info : {"-i0", "-i1"}) {
            SCOPED_TRACE(info);
            if (c.display != nullptr) setenv("DISPLAY", c.display, 1);
            else unsetenv("DISPLAY");
            if (c.wayland != nullptr) setenv("WAYLAND_DISPLAY", c.wayland, 1);
            else unsetenv("WAYLAND_DISPLAY");
            process_result viewer = run_process(MIRANO_WINDOW_EXE, {info, "card.jpg"}, "", dir);
            process_result terminal = run_process(MIRANO_EXE, {info, "card.jpg"}, "", dir);
            setenv("DISPLAY", saved.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            EXPECT_EQ(viewer.exit_code, 0);
            EXPECT_EQ(viewer.out, terminal.out);
            EXPECT_EQ(std::count(viewer.err.begin(), viewer.err.end(), '\n'), 1) << viewer.err;
            EXPECT_EQ(viewer.err.rfind("mirano-window: ", 0), 0u) << viewer.err;
            EXPECT_NE(viewer.err.find("the terminal shows the board\n"), std::string::npos) << viewer.err;
        }
    }
}

// The window's size: the board's 640 x 400 at the largest whole scale that
// fits the desktop, or in the monitor's 4:3 shape (480 lines at scale 1,
// every board line shown once or twice, in order) when chosen.
TEST_F(WindowTest, ScaleFitsTheDesktopAndFourToThreeStretchesTheLines) {
    struct size_case {
        const char* screen;
        const char* aspect;  // MIRANO_WINDOW_ASPECT, or nullptr
        int width, height;
    };
    const size_case cases[] = {
        {"1024x768x24", nullptr, 640, 400},   {"1400x900x24", nullptr, 1280, 800},
        {"2000x1300x24", nullptr, 1920, 1200}, {"1400x900x24", "4:3", 640, 480},
        {"1400x1000x24", "4:3", 1280, 960},    {"1024x768x24", "1:1", 640, 400},
    };
    // Rows of the photo differ from each other, so each window row names
    // the one board row it shows.
    rgb_image board = shot({"-m0", "photo.jpg"});
    const std::string saved = env_or_empty("DISPLAY");
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + (c.aspect != nullptr ? c.aspect : "default"));
        x_server other;
        ASSERT_TRUE(other.start(c.screen));
        setenv("DISPLAY", other.name.c_str(), 1);
        if (c.aspect != nullptr) setenv("MIRANO_WINDOW_ASPECT", c.aspect, 1);
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "-m0", "photo.jpg"}, "", dir);
        setenv("DISPLAY", saved.c_str(), 1);
        unsetenv("MIRANO_WINDOW_ASPECT");
        EXPECT_EQ(viewer.exit_code, 0);
        EXPECT_EQ(viewer.err, "");
        Window window = wait_for_window(other.display, "photo.jpg");
        ASSERT_NE(window, 0u);
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(other.display, window, &a));
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        const int scale = c.width / 640;
        // Wait for the final picture: its last row at the window's bottom.
        auto row_of = [&](const rgb_image& got, int y) {
            for (int r = 0; r < 400; ++r) {
                bool same = true;
                for (int x = 0; x < 640 && same; ++x)
                    same = std::equal(&got.pixels[(static_cast<size_t>(y) * got.width + x * scale) * 3],
                                      &got.pixels[(static_cast<size_t>(y) * got.width + x * scale) * 3] + 3,
                                      &board.pixels[(static_cast<size_t>(r) * 640 + x) * 3]);
                if (same) return r;
            }
            return -1;
        };
        rgb_image got = read_window(other.display, window);
        auto deadline = clock_type::now() + std::chrono::milliseconds(APPEAR_MS);
        while (row_of(got, got.height - 1) != 399 && clock_type::now() < deadline) {
            sleep_ms(20);
            got = read_window(other.display, window);
        }
        std::vector<int> shown(400, 0);
        int previous = 0;
        bool in_order = true;
        for (int y = 0; y < got.height; ++y) {
            int r = row_of(got, y);
            ASSERT_GE(r, 0) << "window row " << y << " is no board row";
            in_order = in_order && r >= previous;
            previous = r;
            ++shown[r];
        }
        EXPECT_TRUE(in_order);
        const int times = c.height / 400;  // whole lines per board line
        for (int r = 0; r < 400; ++r) {
            if (c.height % 400 == 0) {
                EXPECT_EQ(shown[r], times) << "board row " << r;
            } else {
                EXPECT_GE(shown[r], times) << "board row " << r;
                EXPECT_LE(shown[r], times + 1) << "board row " << r;
            }
        }
        pid_t pid = window_pid(other.display, window);
        close_window(other.display, window);
        EXPECT_TRUE(window_gone(other.display, "photo.jpg"));
        wait_for_end(pid);
        other.stop();
    }
}

// A resized window keeps the board's shape: the picture as large as fits,
// centred, and black bars beside or above and below it.
TEST_F(WindowTest, ResizedWindowKeepsTheShapeWithBlackBars) {
    struct resize_case {
        int width, height;
        int left, top, shown_width, shown_height;  // where the picture goes
    };
    const resize_case cases[] = {
        {1000, 400, 180, 0, 640, 400},
        {640, 700, 0, 150, 640, 400},
        {960, 500, 80, 0, 800, 500},
    };
    rgb_image board = shot({"card.jpg"});
    for (const resize_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
        ASSERT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        settled_window(server.display, window, board);
        // At the screen's corner: a read-back covers only what is on the screen.
        XMoveResizeWindow(server.display, window, 0, 0, static_cast<unsigned>(c.width),
                          static_cast<unsigned>(c.height));
        XSync(server.display, False);
        // The board's pixel at each window pixel's centre, nearest-neighbour.
        auto expected_at = [&](int x, int y, uint8_t* out) {
            if (x < c.left || x >= c.left + c.shown_width || y < c.top || y >= c.top + c.shown_height) {
                out[0] = out[1] = out[2] = 0;
                return;
            }
            int bx = (x - c.left) * 640 / c.shown_width;
            int by = (y - c.top) * 400 / c.shown_height;
            std::memcpy(out, &board.pixels[(static_cast<size_t>(by) * 640 + bx) * 3], 3);
        };
        // The bars' edges and corners, and the middle of board pixels all
        // over the picture: where a scaled pixel's edge falls is SDL's
        // rounding, its middle is not.
        std::string mismatch;
        auto matches = [&](const rgb_image& got) {
            mismatch = "window " + std::to_string(got.width) + "x" + std::to_string(got.height);
            if (got.width != c.width || got.height != c.height) return false;
            std::vector<std::pair<int, int>> probes = {{0, 0}, {c.width - 1, c.height - 1}, {c.left - 1, c.height / 2},
                                                       {c.left + c.shown_width, c.height / 2}, {c.width / 2, c.top - 1},
                                                       {c.width / 2, c.top + c.shown_height}};
            for (int by = 3; by < 400; by += 37)
                for (int bx = 5; bx < 640; bx += 41)
                    probes.push_back({c.left + (2 * bx + 1) * c.shown_width / 1280, c.top + (2 * by + 1) * c.shown_height / 800});
            for (const auto& [x, y] : probes) {
                if (x < 0 || x >= c.width || y < 0 || y >= c.height) continue;
                uint8_t e[3];
                expected_at(x, y, e);
                const uint8_t* g = &got.pixels[(static_cast<size_t>(y) * got.width + x) * 3];
                if (!std::equal(e, e + 3, g)) {
                    mismatch = "at (" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(g[0]) + "," +
                               std::to_string(g[1]) + "," + std::to_string(g[2]) + " instead of " + std::to_string(e[0]) +
                               "," + std::to_string(e[1]) + "," + std::to_string(e[2]);
                    return false;
                }
            }
            return true;
        };
        rgb_image got = read_window(server.display, window);
        auto deadline = clock_type::now() + std::chrono::milliseconds(APPEAR_MS);
        while (!matches(got) && clock_type::now() < deadline) {
            sleep_ms(20);
            got = read_window(server.display, window);
        }
        EXPECT_TRUE(matches(got)) << mismatch;
        // Every bar pixel is black.
        size_t lit = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                bool bar = x < c.left || x >= c.left + c.shown_width || y < c.top || y >= c.top + c.shown_height;
                const uint8_t* p = &got.pixels[(static_cast<size_t>(y) * got.width + x) * 3];
                if (bar && (p[0] | p[1] | p[2]) != 0) ++lit;
            }
        EXPECT_EQ(lit, 0u) << "lit pixels in the bars";
        close_kept_window(window, "card.jpg");
    }
}

}  // namespace
