// mirano-window's settings and surroundings said clearly and at once, on a
// private Xvfb server: a bad MIRANO_WINDOW_TEXT before the key wait, a
// display that cannot be opened by its name, and /dev/null as standard
// input in a terminal ending the wait as it does for mirano; and no session
// bus of the window's own where the user's runtime folder holds none.

#include <fstream>

#include <gtest/gtest.h>

#include "run_process.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

class WindowSettings : public ::testing::Test {
protected:
    static x_server server;
    static std::string dir;

    static void SetUpTestSuite() {
        if (!start_window_display(server)) return;
        dir = make_temp_dir("window-settings");
        fs::copy_file(fs::path(MIRANO_SOURCE_DIR) / "samples/test-card.jpg", dir + "/card.jpg");
    }

    static void TearDownTestSuite() {
        server.stop();
        if (!dir.empty()) fs::remove_all(dir);
    }

    void SetUp() override {
        if (server.display == nullptr) GTEST_SKIP() << "Xvfb is missing or does not start here";
    }

    void TearDown() override {
        if (server.display == nullptr) return;
        // A window's process ends with its window.
        std::vector<pid_t> left;
        for (pid_t pid : our_processes({server.pid}))
            if (wait_for_end(pid) == -1) left.push_back(pid);
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) left behind";
        for (pid_t pid : left) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

x_server WindowSettings::server;
std::string WindowSettings::dir;

// Said when the window opens, as MIRANO_WINDOW_ASPECT is: before the key
// wait, also when the first frame the window shows is the board alone.
TEST_F(WindowSettings, ABadTextSettingIsSaidAtStart) {
    for (const char* aspect : {"1:1", "4:3"}) {
        SCOPED_TRACE(aspect);
        setenv("MIRANO_WINDOW_TEXT", "maybe", 1);
        setenv("MIRANO_WINDOW_ASPECT", aspect, 1);
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {"card.jpg"}));
        unsetenv("MIRANO_WINDOW_TEXT");
        unsetenv("MIRANO_WINDOW_ASPECT");
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        pid_t holder = window_pid(server.display, wait_for_window(server.display, "card.jpg"));
        EXPECT_NE(run.seen.find("mirano-window: MIRANO_WINDOW_TEXT=maybe is neither on nor off; on"), std::string::npos)
            << "before the wait, the terminal showed: " << run.seen;
        ASSERT_EQ(write(run.master, "x", 1), 1);
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(window_gone(server.display, "card.jpg"));
        EXPECT_TRUE(window_process_ended(holder));
    }
}

// The note names the display it could not open: the variable and its value.
TEST_F(WindowSettings, ADisplayThatCannotBeOpenedIsNamed) {
    struct display_case {
        const char* display;  // nullptr: unset
        const char* wayland;
        const char* named;
    };
    const display_case cases[] = {
        {":9999", nullptr, "DISPLAY=:9999"},
        {"garbage/display", nullptr, "DISPLAY=garbage/display"},
        {nullptr, "no-such-wayland", "WAYLAND_DISPLAY=no-such-wayland"},
        {":9998", "no-such-wayland", "DISPLAY=:9998, WAYLAND_DISPLAY=no-such-wayland"},
    };
    for (const display_case& c : cases) {
        SCOPED_TRACE(c.named);
        process_setup setup;
        setup.environment = {std::string("DISPLAY=") + (c.display != nullptr ? c.display : ""),
                             std::string("WAYLAND_DISPLAY=") + (c.wayland != nullptr ? c.wayland : ""),
                             "XDG_RUNTIME_DIR=" + dir};
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir, 60, setup);
        EXPECT_EQ(viewer.exit_code, 0);
        EXPECT_NE(viewer.err.find("mirano-window: no window ("), std::string::npos) << viewer.err;
        EXPECT_NE(viewer.err.find(c.named), std::string::npos) << viewer.err;
        EXPECT_NE(viewer.err.find("; the terminal shows the board\n"), std::string::npos) << viewer.err;
    }
}

// In a terminal, standard input on /dev/null is an empty answer file, as
// for mirano: its end is a key other than ESC, which ends the wait at once
// and closes the window.
TEST_F(WindowSettings, DevNullInATerminalEndsTheWait) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "dumb", 1);
        execl(MIRANO_WINDOW_EXE, MIRANO_WINDOW_EXE, "card.jpg", static_cast<char*>(nullptr));
        _exit(127);
    }
    terminal_run run;
    run.pid = pid;
    run.master = master;
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
    EXPECT_NE(run.seen.find('\a'), std::string::npos) << "no key wait: " << run.seen;
    EXPECT_TRUE(window_gone(server.display, "card.jpg"));
}

// A window that closes with the run: its process is reaped by the viewer
// before the viewer returns, not left to whoever inherits it (init, or a
// compositor that does not reap), for a key in the window, in the
// terminal, and a close that ends the run as Ctrl-C does.
TEST_F(WindowSettings, TheWindowsProcessIsReapedBeforeTheViewerReturns) {
    enum how { WINDOW_KEY, TERMINAL_KEY, CLOSED };
    for (how h : {WINDOW_KEY, TERMINAL_KEY, CLOSED}) {
        SCOPED_TRACE(h);
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {"card.jpg"}));
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        pid_t holder = window_pid(server.display, window);
        ASSERT_GT(holder, 0);
        if (h == WINDOW_KEY) {
            process_result xdo =
                run_process(MIRANO_XDOTOOL, {"windowfocus", "--sync", std::to_string(window), "key", "space"});
            ASSERT_EQ(xdo.exit_code, 0) << xdo.err;
        } else if (h == TERMINAL_KEY) {
            ASSERT_EQ(write(run.master, "x", 1), 1);
        } else {
            close_window(server.display, window);
        }
        int status = run.finish();
        if (h == CLOSED) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // At once: neither running nor a zombie handed to us.
        EXPECT_TRUE(kill(holder, 0) == -1 && errno == ESRCH) << "the window's process is still there";
    }
}

// XDG_RUNTIME_DIR names a folder with no bus in it (a login without a
// session bus): libdbus would start a bus of its own for SDL (dbus-launch
// and a dbus-daemon), which outlives the window; none is started.
TEST_F(WindowSettings, NoSessionBusStartedForARuntimeFolderWithoutOne) {
    const std::string runtime = make_temp_dir("runtime");
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    process_setup setup;
    setup.environment = {"XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS="};
    process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir, 60, setup);
    EXPECT_EQ(viewer.exit_code, 0);
    Window window = wait_for_window(server.display, "card.jpg");
    ASSERT_NE(window, 0u);
    pid_t holder = window_pid(server.display, window);
    close_window(server.display, window);
    EXPECT_TRUE(window_gone(server.display, "card.jpg"));
    wait_for_end(holder);
    // What the window started would now be ours, handed over as orphans.
    for (pid_t pid : our_processes({server.pid})) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        ADD_FAILURE() << "left behind: " << name;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(fs::exists(runtime + "/bus"));
}

}  // namespace
