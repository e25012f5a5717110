// mirano_window_bench FILE.jpg [RUNS] [MODE]
// Times mirano-window against mirano-shot and mirano on one file, on a
// private Xvfb server (1024 x 768, so scale 1): the whole run of each
// (-i0, so mirano-window returns while its window stays), and for
// mirano-window the time from the start until the window shows its first
// lit pixel, seen from outside by reading the window back through Xlib
// every millisecond or so, and the processor time of mirano's and of
// mirano-window's own process (the window's process not counted): what
// the window costs the decoding. Runs alternate; figures are medians of
// RUNS (default 9). A program to run by hand; never part of the test run.
//
//   build/mirano-make-photo 5472 3648 1 | cjpeg -quality 85 > photo20.jpg
//   build/bench/mirano_window_bench photo20.jpg 9 -m3

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using clock_type = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system time during a run cannot distort a
// figure.
double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// Forks and execs argv[0], which must be a path because execv does not search PATH. All three
// standard streams go to /dev/null, so terminal output does not enter the timing. The caller owns
// the returned pid and has to wait for it.
pid_t spawn(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit ends the child without flushing stdio buffers
        // copied from the parent.
        _exit(127);
    }
    return pid;
}

// User and system time together: 1 s 200000 us user plus 0 s 50000 us system gives 1000 + 250 =
// 1250 ms.
double cpu_ms(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Blocks until the program ends; the time includes fork and exec. wait4 rather than waitpid,
// because it also returns the resource usage of this one child.
double timed_run(const std::vector<std::string>& argv, double* cpu = nullptr) {
    auto t0 = clock_type::now();
    pid_t pid = spawn(argv);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    if (cpu != nullptr) *cpu = cpu_ms(usage);
    return ms_since(t0);
}

// Looks only at direct children of the root window and wants an exact title match; returns 0 when
// there is none yet.
Window find_window(Display* display, const char* title) {
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Samples every second pixel of every second row of the top left 640 x 400, and stops at the first
// that is not black. A failed XGetImage counts as not lit, so the caller just polls again.
bool lit(Display* display, Window window) {
    XImage* image = XGetImage(display, window, 0, 0, 640, 400, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool any = false;
    // The mask keeps the 24 colour bits and drops the padding byte of a 32-bit pixel.
    for (int y = 0; y < 400 && !any; y += 2)
        for (int x = 0; x < 640 && !any; x += 2) any = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return any;
}

// Asks the window's own process to close it, as a window manager would. The flush is needed since
// no reply is awaited here that would push the request out.
void close_window(Display* display, Window window) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &e);
    XFlush(display);
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; 4, 1, 3, 2 gives (2 +
// 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mirano_window_bench FILE.jpg [RUNS] [MODE]\n");
        return 2;
    }
    // An argument that begins with "/" is an option to the viewer: the runs
    // take place in the file's folder.
    const std::string path = argv[1];
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && chdir(path.substr(0, slash + 1).c_str()) != 0) return 2;
    // Without a slash, npos + 1 wraps to 0 and the whole path is the file name. This name is also
    // the title that find_window looks for.
    const std::string file = path.substr(slash + 1);
    const std::string title = file;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::string mode = argc > 3 ? argv[3] : "-m3";
    // A window process orphaned when mirano-window returns becomes a child of this one, so the
    // loop below can reap it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t xvfb = fork();
    if (xvfb == 0) {
        // Xvfb dies with this program, even if it ends early.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, the read below ends at end of file if Xvfb exits without
    // writing a number.
    close(fds[1]);
    std::string number;
    // Xvfb picks a free display and writes its number and a newline once it is ready, so this read
    // is also the wait for start-up; "99" becomes ":99".
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    std::string name = ":" + number;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        std::fprintf(stderr, "mirano_window_bench: Xvfb did not start\n");
        return 1;
    }
    // A window can vanish between being found and being read; Xlib's default handler would end the
    // program on that error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Set before the first spawn, so that the viewers inherit the private display.
    setenv("DISPLAY", name.c_str(), 1);

    std::vector<double> shot, terminal, window, first, terminal_cpu, window_cpu;
    for (int i = 0; i < runs; ++i) {
        shot.push_back(timed_run({MIRANO_SHOT_EXE, "mirano_window_bench.png", "-i0", mode, file}));
        double cpu = 0;
        terminal.push_back(timed_run({MIRANO_EXE, "-i0", mode, file}, &cpu));
        terminal_cpu.push_back(cpu);

        auto t0 = clock_type::now();
        pid_t pid = spawn({MIRANO_WINDOW_EXE, "-i0", mode, file});
        // -1 means not measured yet; the loop runs until both times are in or 20 seconds have
        // passed.
        double whole = -1, first_pixel = -1;
        Window w = 0;
        while (first_pixel < 0 || whole < 0) {
            rusage usage{};
            // WNOHANG, because the first pixel may appear before or after the process returns and
            // both are watched in one loop.
            if (whole < 0 && wait4(pid, nullptr, WNOHANG, &usage) == pid) {
                whole = ms_since(t0);
                window_cpu.push_back(cpu_ms(usage));
            }
            if (first_pixel < 0) {
                if (w == 0) w = find_window(display, title.c_str());
                if (w != 0 && lit(display, w)) first_pixel = ms_since(t0);
            }
            if (ms_since(t0) > 20000) break;
        }
        window.push_back(whole);
        first.push_back(first_pixel);
        if (w != 0) close_window(display, w);
        while (w != 0 && find_window(display, title.c_str()) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    const double s = median(shot);
    std::printf("%s %s, %d runs, medians:\n", title.c_str(), mode.c_str(), runs);
    std::printf("  mirano-shot   whole run     %7.1f ms\n", s);
    std::printf("  mirano        whole run     %7.1f ms  (%.2fx mirano-shot)\n", median(terminal), median(terminal) / s);
    std::printf("  mirano-window whole run     %7.1f ms  (%.2fx mirano-shot, %.2fx mirano)\n", median(window),
                median(window) / s, median(window) / median(terminal));
    std::printf("  mirano-window first pixel   %7.1f ms  (%.2fx mirano-shot's whole run)\n", median(first),
                median(first) / s);
    std::printf("  processor time: mirano %.1f ms, mirano-window's viewer process %.1f ms\n", median(terminal_cpu),
                median(window_cpu));
    unlink("mirano_window_bench.png");
    XCloseDisplay(display);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return 0;
}
