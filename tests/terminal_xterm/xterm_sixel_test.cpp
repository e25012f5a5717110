// The picture as sixel graphics in a real xterm: a private Xvfb server, an
// xterm that says it is a VT340 (whose device attributes list sixel), and
// the viewer on the test card inside it. Screenshots of the xterm window show
// the card during the key wait, at the card's shape and centred, with every
// field's own colour; a key typed through the X server ends the run and the
// text screen comes back without the picture.
//
// Exit status: 0 passed, 1 failed, 77 skipped (no xterm, Xvfb, xwd or
// xdotool, or an X server that cannot start here).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_card_layout.h"
#include "xwd_image.h"

namespace {

constexpr int SKIPPED = 77;
constexpr int COLUMNS = 100;
constexpr int ROWS = 40;
// xterm's internal border, kept at its usual 2 pixels but set explicitly:
// the text area starts there in a screenshot taken without the frame.
constexpr int INNER_BORDER = 2;
// Anything brighter than this on the black background is drawn.
constexpr int PAINTED_LEVEL = 40;
// A sixel image written from chafa's own palette for the picture keeps a
// field's colour to within sixel's percent steps. Unicode symbols here use
// the terminal's 240 indexed colours, whose nearest matches for purple,
// pink and orange are 7 to 17 levels off: this tolerance tells them apart.
constexpr int COLOUR_TOLERANCE = 6;

using clock_type = std::chrono::steady_clock;

struct box {
    int left, top, width, height;  // pixels
};

std::string box_text(const box& b) {
    std::ostringstream s;
    s << b.width << "x" << b.height << " at (" << b.left << "," << b.top << ")";
    return s.str();
}

std::string colour_text(const rgb_pixel& c) {
    std::ostringstream s;
    s << "(" << c.r << "," << c.g << "," << c.b << ")";
    return s.str();
}

bool executable(const char* path) { return path[0] == '/' && access(path, X_OK) == 0; }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts argv[0] with standard output and errors appended to log. The
// child dies with this test (PR_SET_PDEATHSIG), so a test killed by ctest's
// timeout leaves no X server or xterm behind. keep_fd stays open in the
// child under the same number.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, int keep_fd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int null_in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null_in >= 0) dup2(null_in, 0);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) close(fd);
    }
    execv(args[0], args.data());
    _exit(127);
}

// Waits at most ms for pid; true when it ended (its status in *status).
bool wait_for_exit(pid_t pid, int ms, int* status) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(ms);
    while (true) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || r < 0) return true;
        if (clock_type::now() >= deadline) return false;
        sleep_ms(10);
    }
}

// Ends a child started here: politely, then for sure.
void stop(pid_t* pid) {
    if (*pid <= 0) return;
    int status = 0;
    kill(*pid, SIGTERM);
    if (!wait_for_exit(*pid, 2000, &status)) {
        kill(*pid, SIGKILL);
        waitpid(*pid, &status, 0);
    }
    *pid = -1;
}

// Runs a short X client to its end, killed after timeout_ms; its exit
// status, or -1.
int run_bounded(const std::vector<std::string>& argv, const std::string& log, int timeout_ms) {
    pid_t pid = spawn(argv, log);
    if (pid < 0) return -1;
    int status = 0;
    if (!wait_for_exit(pid, timeout_ms, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for_file(const std::string& path, int ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(ms);
    while (!std::filesystem::exists(path)) {
        if (clock_type::now() >= deadline) return false;
        sleep_ms(50);
    }
    return true;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

struct session {
    std::string dir;
    std::string display;  // ":N"
    std::string window;   // the xterm's window id, decimal
    pid_t xvfb = -1;
    pid_t xterm = -1;
    bool keep_dir = false;

    ~session() {
        stop(&xterm);
        stop(&xvfb);
        if (!keep_dir && !dir.empty()) std::filesystem::remove_all(dir);
    }
};

// Xvfb picks a free display number itself and writes it to -displayfd
// once it accepts clients: no clash with other servers or parallel tests,
// and no guess at when it is ready.
bool start_xvfb(session* s) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    s->xvfb = spawn({MIRANO_XVFB, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                     "800x600x24"},
                    s->dir + "/xvfb.log", fds[1]);
    close(fds[1]);
    std::string number;
    auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) break;
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    s->display = ":" + number;
    return true;
}

// The script the xterm runs: it notes the window, runs the viewer with a
// plain environment (a kitty or iTerm2 variable inherited from the user's
// own terminal would make libchafa pick that protocol, and COLORTERM would
// give symbols exact colours), notes the exit status, and keeps the
// terminal open for the last screenshot.
void write_script(const session& s) {
    std::ofstream out(s.dir + "/run.sh");
    out << "#!/bin/sh\n"
        << "cd '" << s.dir << "' || exit 1\n"
        << "echo \"$WINDOWID\" > window.part && mv window.part window\n"
        << "env -i TERM=\"$TERM\" PATH=/usr/bin:/bin '" << MIRANO_EXE << "' test-card.jpg 2> viewer.err\n"
        << "echo $? > rc.part && mv rc.part rc\n"
        << "exec sleep 60\n";
}

bool start_xterm(session* s) {
    write_script(*s);
    s->xterm = spawn({MIRANO_XTERM, "-display", s->display, "-ti", "vt340", "-geometry",
                      std::to_string(COLUMNS) + "x" + std::to_string(ROWS) + "+0+0", "-b",
                      std::to_string(INNER_BORDER), "+sb", "-bg", "black", "-fg", "white", "-e", "/bin/sh",
                      s->dir + "/run.sh"},
                     s->dir + "/xterm.log");
    if (!wait_for_file(s->dir + "/window", 10000)) return false;
    s->window = read_text(s->dir + "/window");
    return !s->window.empty();
}

// The xterm window without its frame.
bool screenshot(const session& s, const std::string& name, rgb_image* image, std::string* error) {
    std::string path = s.dir + "/" + name + ".xwd";
    std::filesystem::remove(path);
    if (run_bounded({MIRANO_XWD, "-silent", "-nobdrs", "-display", s.display, "-id", s.window, "-out", path},
                    s.dir + "/xwd.log", 5000) != 0) {
        *error = "xwd failed";
        return false;
    }
    return read_xwd(path, image, error);
}

bool painted(const rgb_pixel& c) { return std::max({c.r, c.g, c.b}) > PAINTED_LEVEL; }

// The smallest box holding every drawn pixel; width 0 when there is none.
box drawn_box(const rgb_image& image) {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!painted(pixel_at(image, x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {0, 0, 0, 0};
    return {left, top, right - left + 1, bottom - top + 1};
}

int cell_width(const rgb_image& image) { return (image.width - 2 * INNER_BORDER) / COLUMNS; }
int cell_height(const rgb_image& image) { return (image.height - 2 * INNER_BORDER) / ROWS; }

// The centre of a card field inside the drawn picture.
void field_centre(const test_card_field& f, const box& picture, int* x, int* y) {
    *x = picture.left + (f.left + f.right) / 2 * picture.width / TEST_CARD_WIDTH;
    *y = picture.top + (f.top + f.bottom) / 2 * picture.height / TEST_CARD_HEIGHT;
}

// What is wrong with the picture screen in image: the card as large as
// fits into every row but the last with square pixels, centred, and each
// field's colour at its centre. Empty when all is right.
std::vector<std::string> picture_problems(const rgb_image& image, box* picture) {
    std::vector<std::string> wrong;
    int cw = cell_width(image);
    int ch = cell_height(image);
    if (cw <= 0 || ch <= 0) return {"the window is too small"};
    *picture = drawn_box(image);
    if (picture->width == 0) return {"nothing is drawn"};

    int area_width = COLUMNS * cw;
    int area_height = (ROWS - 1) * ch;
    int want_width = area_width;
    int want_height = area_width * TEST_CARD_HEIGHT / TEST_CARD_WIDTH;
    if (want_height > area_height) {
        want_height = area_height;
        want_width = area_height * TEST_CARD_WIDTH / TEST_CARD_HEIGHT;
    }
    int want_centre_x = INNER_BORDER + area_width / 2;
    int want_centre_y = INNER_BORDER + area_height / 2;
    std::ostringstream want;
    want << "drawn " << box_text(*picture) << ", expected about " << want_width << "x" << want_height
         << " centred on (" << want_centre_x << "," << want_centre_y << ") with " << cw << "x" << ch << " cells";
    // The image covers whole cells, and chafa cuts a sixel image to whole
    // six-pixel bands: up to two rows fewer than the exact shape.
    if (std::abs(picture->width - want_width) > cw || picture->height > want_height + ch ||
        picture->height < want_height - 2 * ch ||
        std::abs(picture->left + picture->width / 2 - want_centre_x) > cw ||
        std::abs(picture->top + picture->height / 2 - want_centre_y) > ch) {
        wrong.push_back(want.str());
    }
    for (const test_card_field& f : TEST_CARD_FIELDS) {
        int x = 0, y = 0;
        field_centre(f, *picture, &x, &y);
        rgb_pixel c = pixel_at(image, x, y);
        if (std::abs(c.r - f.red) > COLOUR_TOLERANCE || std::abs(c.g - f.green) > COLOUR_TOLERANCE ||
            std::abs(c.b - f.blue) > COLOUR_TOLERANCE) {
            std::ostringstream s;
            s << f.name << " at (" << x << "," << y << ") shows " << colour_text(c);
            wrong.push_back(s.str());
        }
    }
    return wrong;
}

// What is wrong with the text screen after the run: the viewer's opening
// lines at the top, and none of the card where it was.
std::vector<std::string> text_screen_problems(const rgb_image& image, const box& picture) {
    std::vector<std::string> wrong;
    bool first_line = false;
    for (int y = INNER_BORDER; y < INNER_BORDER + cell_height(image) && !first_line; ++y) {
        for (int x = 0; x < image.width && !first_line; ++x) first_line = painted(pixel_at(image, x, y));
    }
    if (!first_line) wrong.push_back("the text screen's first line is empty");
    for (const test_card_field& f : TEST_CARD_FIELDS) {
        int x = 0, y = 0;
        field_centre(f, picture, &x, &y);
        rgb_pixel c = pixel_at(image, x, y);
        if (painted(c)) wrong.push_back(std::string(f.name) + " is still shown: " + colour_text(c));
    }
    return wrong;
}

int fail(session* s, const std::vector<std::string>& why) {
    for (const std::string& w : why) std::cout << "FAILED: " << w << "\n";
    std::cout << "screenshots and logs kept in " << s->dir << "\n";
    s->keep_dir = true;
    return 1;
}

int run() {
    for (const char* tool : {MIRANO_XTERM, MIRANO_XVFB, MIRANO_XWD, MIRANO_XDOTOOL}) {
        if (!executable(tool)) {
            std::cout << "SKIPPED: xterm, Xvfb, xwd and xdotool are needed; not found: " << tool << "\n";
            return SKIPPED;
        }
    }
    session s;
    char dir_template[] = "/tmp/mirano-xterm-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return fail(&s, {"no temporary directory"});
    s.dir = dir_template;
    std::filesystem::copy_file(MIRANO_SOURCE_DIR "/samples/test-card.jpg", s.dir + "/test-card.jpg");

    if (!start_xvfb(&s)) {
        std::cout << "SKIPPED: Xvfb does not start here (see " << s.dir << "/xvfb.log)\n";
        s.keep_dir = true;
        return SKIPPED;
    }
    // xdotool has no display option of its own.
    setenv("DISPLAY", s.display.c_str(), 1);
    if (!start_xterm(&s)) return fail(&s, {"the xterm did not start its script"});

    // The picture is drawn once, after decoding, just before the key wait:
    // two screenshots in a row that show it right mean it is complete.
    std::vector<std::string> problems = {"no screenshot"};
    box picture = {0, 0, 0, 0};
    box previous = {-1, -1, -1, -1};
    bool shown = false;
    auto deadline = clock_type::now() + std::chrono::seconds(15);
    while (clock_type::now() < deadline) {
        rgb_image image;
        std::string error;
        if (!screenshot(s, "during-wait", &image, &error)) {
            problems = {error};
        } else {
            problems = picture_problems(image, &picture);
            bool same = picture.left == previous.left && picture.top == previous.top &&
                        picture.width == previous.width && picture.height == previous.height;
            if (problems.empty() && same) {
                shown = true;
                break;
            }
            previous = problems.empty() ? picture : box{-1, -1, -1, -1};
        }
        sleep_ms(200);
    }
    if (!shown) return fail(&s, problems);
    std::cout << "card drawn " << box_text(picture) << "\n";

    // A real key press through the X server (XTEST), into the focused
    // xterm; there is no window manager to give it the focus.
    sleep_ms(300);
    std::string log = s.dir + "/xdotool.log";
    if (run_bounded({MIRANO_XDOTOOL, "windowfocus", "--sync", s.window}, log, 5000) != 0 ||
        run_bounded({MIRANO_XDOTOOL, "key", "space"}, log, 5000) != 0) {
        return fail(&s, {"xdotool could not type the key"});
    }
    if (!wait_for_file(s.dir + "/rc", 10000)) return fail(&s, {"the viewer did not end after the key"});
    std::string rc = read_text(s.dir + "/rc");
    if (rc != "0") return fail(&s, {"the viewer ended with status " + rc});

    deadline = clock_type::now() + std::chrono::seconds(5);
    while (true) {
        rgb_image image;
        std::string error;
        if (!screenshot(s, "after-key", &image, &error)) {
            problems = {error};
        } else {
            problems = text_screen_problems(image, picture);
            if (problems.empty()) break;
        }
        if (clock_type::now() >= deadline) return fail(&s, problems);
        sleep_ms(100);
    }
    std::cout << "text screen back, picture gone\n";
    return 0;
}

}  // namespace

int main() {
    // xdotool or xwd ending early must not take the test with it.
    signal(SIGPIPE, SIG_IGN);
    return run();
}
