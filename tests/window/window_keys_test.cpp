// mirano-window on private Xvfb servers: the keys of the closing wait from
// the window (xdotool) and from the terminal (a pseudo-terminal), the
// window kept by its own process when the board stays on, closing the
// window, the exit codes, a run from a desktop, and the run without a
// display.

#include "window_harness.h"

namespace {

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

}  // namespace
