// What the window tests share: private Xvfb servers, the window read back
// through Xlib, the viewer in a pseudo-terminal, and the fixture that
// starts one server for the suite and makes its pictures. This test
// process is the subreaper of everything it starts, so a window process
// left behind is seen here and not lost to init.
#pragma once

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
#include <cerrno>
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

// Xlib's headers define None, Bool and Status as macros: after the rest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;


using clock_type = std::chrono::steady_clock;
// Generous bounds for things that take milliseconds: a loaded machine and
// the sanitizers must not make them fail.
constexpr int APPEAR_MS = 20000;
constexpr int END_MS = 20000;

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool executable(const char* path) { return path[0] == '/' && access(path, X_OK) == 0; }

// Xvfb picks a free display number and writes it to -displayfd once it
// accepts clients: no clash with parallel tests, no guess at readiness.
struct x_server {
    pid_t pid = -1;
    std::string name;  // ":N"
    Display* display = nullptr;

    bool start(const std::string& screen) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(MIRANO_XVFB, MIRANO_XVFB, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        pollfd p = {fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        display = XOpenDisplay(name.c_str());
        return display != nullptr;
    }

    void stop() {
        if (display != nullptr) XCloseDisplay(display);
        display = nullptr;
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// What every window test suite starts from: the test program reaps the
// window processes the viewer leaves, a window closed under a write is no
// end of the program, and a private 1024 x 768 server (the largest whole
// scale that fits is 1, at 4:3 too) is the display, with none of the
// user's window settings. False when there is no Xvfb or it did not start.
inline bool start_window_display(x_server& server) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    signal(SIGPIPE, SIG_IGN);
    if (!executable(MIRANO_XVFB)) return false;
    if (!server.start("1024x768x24")) return false;
    setenv("DISPLAY", server.name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("MIRANO_WINDOW_ASPECT");
    unsetenv("MIRANO_WINDOW_TEXT");
    unsetenv("MIRANO_WINDOW_TITLE");
    return true;
}

// The window's title as the window system has it in UTF-8 (_NET_WM_NAME).
inline std::string net_wm_name(Display* display, Window window) {
    Atom property = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == 8)
        name.assign(reinterpret_cast<char*>(data), items);
    if (data != nullptr) XFree(data);
    return name;
}

// The top-level window with this title (UTF-8), 0 while there is none.
inline Window find_window(Display* display, const std::string& title) {
    XSync(display, False);
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (net_wm_name(display, children[i]) == title && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

inline Window wait_for_window(Display* display, const std::string& title) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(APPEAR_MS);
    while (clock_type::now() < deadline) {
        Window w = find_window(display, title);
        if (w != 0) return w;
        sleep_ms(20);
    }
    return 0;
}

inline pid_t window_pid(Display* display, Window window) {
    Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return pid;
}

// The window's contents, as the X server holds them.
inline rgb_image read_window(Display* display, Window window) {
    XWindowAttributes a;
    rgb_image image{0, 0, {}};
    if (!XGetWindowAttributes(display, window, &a)) return image;
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                          AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = a.width;
    image.height = a.height;
    image.pixels.resize(static_cast<size_t>(a.width) * a.height * 3);
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<uint8_t>((pixel >> shift) & mask);
    };
    for (int y = 0; y < a.height; ++y)
        for (int xx = 0; xx < a.width; ++xx) {
            unsigned long p = XGetPixel(x, xx, y);
            uint8_t* out = &image.pixels[(static_cast<size_t>(y) * a.width + xx) * 3];
            out[0] = channel(p, x->red_mask);
            out[1] = channel(p, x->green_mask);
            out[2] = channel(p, x->blue_mask);
        }
    XDestroyImage(x);
    return image;
}

// The window's contents once they equal expected, or the last ones seen
// when they never do: the window draws while decoding goes on, so the
// final picture may come a few frames after the window appears.
inline rgb_image settled_window(Display* display, Window window, const rgb_image& expected) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(APPEAR_MS);
    rgb_image got = read_window(display, window);
    while (!(got.width == expected.width && got.height == expected.height && got.pixels == expected.pixels) &&
           clock_type::now() < deadline) {
        sleep_ms(20);
        got = read_window(display, window);
    }
    return got;
}

// What a window manager sends when the user closes the window.
inline void close_window(Display* display, Window window) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XFlush(display);
}

inline bool window_gone(Display* display, const std::string& title) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(END_MS);
    while (clock_type::now() < deadline) {
        if (find_window(display, title) == 0) return true;
        sleep_ms(20);
    }
    return false;
}

// Waits for a process of ours (a child, or an orphan handed to us as the
// subreaper) to end; its wait status, or -1 when it did not.
inline int wait_for_end(pid_t pid) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(END_MS);
    int status = 0;
    while (clock_type::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        sleep_ms(10);
    }
    return -1;
}

// Our processes besides the X servers: the ones a run left behind.
inline std::vector<pid_t> our_processes(const std::vector<pid_t>& servers) {
    std::vector<pid_t> found;
    const std::string me = std::to_string(getpid());
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while it is looked at: plain reads, no streams.
        int fd = open((entry.path() / "stat").c_str(), O_RDONLY);
        if (fd < 0) continue;
        char buffer[1024];
        ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        if (n <= 0) continue;
        std::string stat(buffer, static_cast<size_t>(n));
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        // ") S PPID ..."
        if (stat.size() < close_paren + 5) continue;
        std::string rest = stat.substr(close_paren + 2);
        std::string ppid = rest.substr(2, rest.find(' ', 2) - 2);
        pid_t pid = std::stoi(name);
        if (ppid == me && std::find(servers.begin(), servers.end(), pid) == servers.end()) found.push_back(pid);
    }
    return found;
}

inline std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The viewer in a pseudo-terminal, as from a user's shell. The text it
// writes there is kept; the bell marks the start of the key wait.
struct terminal_run {
    pid_t pid = -1;
    int master = -1;
    std::string seen;

    bool start(const std::string& dir, const std::vector<std::string>& arguments) {
        std::vector<std::string> args{MIRANO_WINDOW_EXE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TERM", "dumb", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid > 0;
    }

    // Reads until text containing what appears, or the terminal closes.
    bool read_until(const std::string& what) {
        auto deadline = clock_type::now() + std::chrono::milliseconds(END_MS);
        while (seen.find(what) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
            if (left <= 0) return false;
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return seen.find(what) != std::string::npos;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    int finish() {
        read_until("\x01never\x01");
        int status = wait_for_end(pid);
        close(master);
        return status;
    }
};

class WindowTest : public ::testing::Test {
protected:
    inline static x_server server;
    inline static std::string dir;
    inline static std::string photo;  // 1000 x 700, 4:2:0: wider and taller than the screen
    // 2400 x 1800: read through a FIFO, the board is on and the window open
    // long before its data has all come.
    inline static std::vector<char> big;

    static void SetUpTestSuite() {
        if (!start_window_display(server)) return;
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

// Pixels that differ; every pixel when the sizes do.
inline size_t differing(const rgb_image& a, const rgb_image& b) {
    size_t wrong = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i += 3)
        if (!std::equal(&a.pixels[i], &a.pixels[i] + 3, &b.pixels[i])) ++wrong;
    return a.pixels.size() == b.pixels.size() ? wrong : a.pixels.size() + b.pixels.size();
}

// The window's process, once its window is gone: reaped by the viewer when
// the window closed with the run, or ended with status 0 when it outlived
// the viewer and was handed to us as the subreaper.
inline bool window_process_ended(pid_t pid) {
    int status = wait_for_end(pid);
    if (status == -1) return kill(pid, 0) == -1 && errno == ESRCH;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
