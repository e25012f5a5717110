// The picture as sixel graphics in a real xterm: a private Xvfb server, an
// xterm that says it is a VT340 (whose device attributes list sixel), and
// the viewer on the test card inside it, in a window of ordinary size, in a
// maximised one (larger than the biggest graphic xterm accepts), in one
// enlarged during the key wait, and with the card at 1/8 on a black board. Screenshots of the xterm window show the
// card during the key wait, at the board's shape within xterm's limit and
// centred, with each field and each grey step in the board's own colour; a
// key typed through the X server ends the run and the text screen comes back
// without the picture.
//
// Exit status: 0 passed, 1 failed, 77 skipped (no xterm, Xvfb, xwd or
// xdotool, or an X server that cannot start here). Every wait polls for
// what it waits for: a file the script writes, or a screenshot that shows
// the expected screen.

#include <fcntl.h>
#include <png.h>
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
#include <cstring>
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
// Large enough for the maximised window to exceed xterm's largest graphic.
constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;
// The font set explicitly (xfonts-base's fixed font), so that the cells'
// size is known however large xterm makes a maximised window.
constexpr char FONT[] = "6x13";
constexpr int CELL_WIDTH = 6;
constexpr int CELL_HEIGHT = 13;
// xterm's internal border, kept at its usual 2 pixels but set explicitly:
// the text area starts there in a screenshot taken without the frame.
constexpr int INNER_BORDER = 2;
// Anything brighter than this on the black background is drawn.
constexpr int PAINTED_LEVEL = 40;
// A sixel colour is given in percent: a level shown may be off by the
// rounding to 1/100 and back, one or two levels, never more. Neighbouring
// grey steps are 17 levels apart.
constexpr int COLOUR_TOLERANCE = 2;
// xterm's maxGraphicSize unless configured otherwise; larger images are
// refused.
constexpr int XTERM_GRAPHIC_LIMIT = 1000;
// The viewer keeps the board's shape in whole steps of 8 x 5 pixels.
constexpr int SHAPE_STEP_WIDTH = 8;
constexpr int SHAPE_STEP_HEIGHT = 5;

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

// One viewer run in its own xterm, and what the test knows of it.
struct test_case {
    const char* name;
    const char* mode;  // the viewer's output mode option, "" for none
    bool maximised;    // else 100 x 40 cells
    bool resized;      // made as large as the screen once the card is shown
    // The card fills the board, so the drawn part of the screen is the
    // whole image and its size and place can be checked.
    bool card_fills_board;
};

const test_case CASES[] = {
    {"ordinary window", "", false, false, true},
    {"maximised window", "", true, false, true},
    {"window enlarged during the wait", "", false, true, true},
    {"card at 1/8 on a black board", "-m8", false, false, false},
};

struct server {
    std::string dir;
    std::string display;  // ":N"
    pid_t xvfb = -1;
    bool keep_dir = false;

    ~server() {
        stop(&xvfb);
        if (!keep_dir && !dir.empty()) std::filesystem::remove_all(dir);
    }
};

struct session {
    std::string dir;     // the case's own folder inside the server's
    std::string window;  // the xterm's window id, decimal
    pid_t xterm = -1;

    ~session() { stop(&xterm); }
};

// Xvfb picks a free display number itself and writes it to -displayfd
// once it accepts clients: no clash with other servers or parallel tests,
// and no guess at when it is ready.
bool start_xvfb(server* s) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    s->xvfb = spawn({MIRANO_XVFB, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                     std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT) + "x24"},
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

// The script the xterm runs: it notes the window, runs the viewer with a plain environment (a kitty or iTerm2
// variable inherited from the user's own terminal would make libchafa pick
// that protocol, and COLORTERM would give symbols exact colours), notes the
// exit status, and keeps the terminal open for the last screenshot.
void write_script(const session& s, const test_case& c) {
    std::ofstream out(s.dir + "/run.sh");
    out << "#!/bin/sh\n"
        << "cd '" << s.dir << "' || exit 1\n"
        << "echo \"$WINDOWID\" > window.part && mv window.part window\n"
        << "env -i TERM=\"$TERM\" PATH=/usr/bin:/bin '" << MIRANO_EXE << "' " << c.mode
        << " test-card.jpg 2> viewer.err\n"
        << "echo $? > rc.part && mv rc.part rc\n"
        << "exec sleep 60\n";
}

bool start_xterm(const server& x, session* s, const test_case& c) {
    write_script(*s, c);
    std::vector<std::string> argv = {MIRANO_XTERM, "-display", x.display, "-ti", "vt340", "-fn", FONT};
    if (c.maximised) {
        argv.push_back("-maximized");
    } else {
        argv.insert(argv.end(), {"-geometry", "100x40+0+0"});
    }
    argv.insert(argv.end(), {"-b", std::to_string(INNER_BORDER), "+sb", "-bg", "black", "-fg", "white", "-e",
                             "/bin/sh", s->dir + "/run.sh"});
    s->xterm = spawn(argv, s->dir + "/xterm.log");
    if (!wait_for_file(s->dir + "/window", 10000)) return false;
    s->window = read_text(s->dir + "/window");
    return !s->window.empty();
}

// The xterm window without its frame.
bool screenshot(const server& x, const session& s, const std::string& name, rgb_image* image,
                std::string* error) {
    std::string path = s.dir + "/" + name + ".xwd";
    std::filesystem::remove(path);
    if (run_bounded({MIRANO_XWD, "-silent", "-nobdrs", "-display", x.display, "-id", s.window, "-out", path},
                    s.dir + "/xwd.log", 5000) != 0) {
        *error = "xwd failed";
        return false;
    }
    return read_xwd(path, image, error);
}

// What the board shows at the end of the same run, saved by mirano-shot.
bool board_picture(const session& s, const test_case& c, rgb_image* board, std::string* error) {
    std::vector<std::string> argv = {MIRANO_SHOT, s.dir + "/board.png"};
    if (c.mode[0] != '\0') argv.push_back(c.mode);
    argv.push_back("test-card.jpg");
    // mirano-shot reads its file relative to the current folder.
    std::string here = std::filesystem::current_path();
    std::filesystem::current_path(s.dir);
    int status = run_bounded(argv, s.dir + "/shot.log", 10000);
    std::filesystem::current_path(here);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (status != 0 || !png_image_begin_read_from_file(&png, (s.dir + "/board.png").c_str())) {
        *error = "mirano-shot saved no board";
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    board->width = static_cast<int>(png.width);
    board->height = static_cast<int>(png.height);
    board->pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, board->pixels.data(), 0, nullptr)) {
        *error = "the board's PNG cannot be read";
        return false;
    }
    return true;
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

// The window's size in cells, from its size in a screenshot.
int columns(const rgb_image& image) { return (image.width - 2 * INNER_BORDER) / CELL_WIDTH; }
int rows(const rgb_image& image) { return (image.height - 2 * INNER_BORDER) / CELL_HEIGHT; }

// The card's fields and the sixteen steps of its grey ramp.
std::vector<test_card_field> card_places() {
    std::vector<test_card_field> places(std::begin(TEST_CARD_FIELDS), std::end(TEST_CARD_FIELDS));
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < TEST_CARD_RAMP_STEPS; ++i) names.push_back("grey step " + std::to_string(i));
    int step = TEST_CARD_WIDTH / TEST_CARD_RAMP_STEPS;
    for (int i = 0; i < TEST_CARD_RAMP_STEPS; ++i) {
        places.push_back({names[static_cast<size_t>(i)].c_str(), i * step, TEST_CARD_RAMP_TOP, (i + 1) * step,
                          TEST_CARD_RAMP_BOTTOM, 0, 0, 0});
    }
    return places;
}

// The centre of a card field inside the drawn card.
void field_centre(const test_card_field& f, const box& card, int* x, int* y) {
    *x = card.left + (f.left + f.right) / 2 * card.width / TEST_CARD_WIDTH;
    *y = card.top + (f.top + f.bottom) / 2 * card.height / TEST_CARD_HEIGHT;
}

// What is wrong with the picture screen in image: the board as large as
// fits into every row but the last and into xterm's largest graphic, at
// its own shape, centred; and each field and grey step of the card in the
// colour the board gives it. Empty when all is right.
std::vector<std::string> picture_problems(const rgb_image& image, const rgb_image& board, const test_case& c,
                                          box* card) {
    std::vector<std::string> wrong;
    int cw = CELL_WIDTH;
    int ch = CELL_HEIGHT;
    if (rows(image) < 2 || columns(image) < 1) return {"the window is too small"};
    *card = drawn_box(image);
    if (card->width == 0) return {"nothing is drawn"};

    if (c.card_fills_board) {
        int area_width = columns(image) * cw;
        int area_height = (rows(image) - 1) * ch;
        int room_width = std::min(area_width, XTERM_GRAPHIC_LIMIT);
        int room_height = std::min(area_height, XTERM_GRAPHIC_LIMIT);
        int want_width = std::min(room_width, room_height * TEST_CARD_WIDTH / TEST_CARD_HEIGHT);
        int want_height = want_width * TEST_CARD_HEIGHT / TEST_CARD_WIDTH;
        int want_centre_x = INNER_BORDER + area_width / 2;
        int want_centre_y = INNER_BORDER + area_height / 2;
        double shape = static_cast<double>(card->width) / card->height;
        double board_shape = static_cast<double>(TEST_CARD_WIDTH) / TEST_CARD_HEIGHT;
        std::ostringstream want;
        want << "drawn " << box_text(*card) << " (shape " << shape << "), expected " << want_width << "x"
             << want_height << " less at most one step, shape " << board_shape << ", centred on ("
             << want_centre_x << "," << want_centre_y << ") with " << cw << "x" << ch << " cells";
        if (card->width > room_width || card->height > room_height ||
            card->width < want_width - SHAPE_STEP_WIDTH || card->height < want_height - SHAPE_STEP_HEIGHT ||
            std::abs(shape - board_shape) > board_shape * 0.005 ||
            std::abs(card->left + card->width / 2 - want_centre_x) > cw ||
            std::abs(card->top + card->height / 2 - want_centre_y) > ch) {
            wrong.push_back(want.str());
        }
    }
    box board_card = drawn_box(board);
    for (const test_card_field& f : card_places()) {
        int x = 0, y = 0, bx = 0, by = 0;
        field_centre(f, *card, &x, &y);
        field_centre(f, board_card, &bx, &by);
        rgb_pixel shown = pixel_at(image, x, y);
        rgb_pixel want = pixel_at(board, bx, by);
        if (std::abs(shown.r - want.r) > COLOUR_TOLERANCE || std::abs(shown.g - want.g) > COLOUR_TOLERANCE ||
            std::abs(shown.b - want.b) > COLOUR_TOLERANCE) {
            std::ostringstream out;
            out << f.name << " at (" << x << "," << y << ") shows " << colour_text(shown) << ", the board "
                << colour_text(want);
            wrong.push_back(out.str());
        }
    }
    return wrong;
}

// What is wrong with the text screen after the run: the viewer's opening
// lines at the top, and none of the card where it was.
std::vector<std::string> text_screen_problems(const rgb_image& image, const box& card) {
    std::vector<std::string> wrong;
    bool first_line = false;
    for (int y = INNER_BORDER; y < INNER_BORDER + CELL_HEIGHT && !first_line; ++y) {
        for (int x = 0; x < image.width && !first_line; ++x) first_line = painted(pixel_at(image, x, y));
    }
    if (!first_line) wrong.push_back("the text screen's first line is empty");
    for (const test_card_field& f : TEST_CARD_FIELDS) {
        int x = 0, y = 0;
        field_centre(f, card, &x, &y);
        rgb_pixel c = pixel_at(image, x, y);
        if (painted(c)) wrong.push_back(std::string(f.name) + " is still shown: " + colour_text(c));
    }
    return wrong;
}

// Waits for the picture screen to show the card right; the problems seen
// last when it does not. The picture is drawn once, after decoding, just
// before the key wait, and again after a resize: two screenshots in a row
// that show it right (and, after a resize, not where it was before) mean
// it is complete.
std::vector<std::string> wait_for_picture(const server& x, const session& s, const test_case& c,
                                          const rgb_image& board, box* card, const box* before = nullptr) {
    std::vector<std::string> problems = {"no screenshot"};
    box previous = {-1, -1, -1, -1};
    std::string error;
    auto deadline = clock_type::now() + std::chrono::seconds(15);
    while (clock_type::now() < deadline) {
        rgb_image image;
        if (!screenshot(x, s, "during-wait", &image, &error)) {
            problems = {error};
        } else {
            problems = picture_problems(image, board, c, card);
            if (before != nullptr && card->width == before->width && card->height == before->height) {
                problems.push_back("the picture was not drawn again for the new size");
            }
            bool same = card->left == previous.left && card->top == previous.top &&
                        card->width == previous.width && card->height == previous.height;
            if (problems.empty() && same) {
                std::cout << c.name << ": card drawn " << box_text(*card) << " in " << columns(image) << "x"
                          << rows(image) << " cells\n";
                return {};
            }
            previous = problems.empty() ? *card : box{-1, -1, -1, -1};
        }
        sleep_ms(100);
    }
    return problems;
}

// One case from the xterm's start to the text screen after the key; the
// problems found, empty when all is right.
std::vector<std::string> run_case(server* x, const test_case& c) {
    session s;
    s.dir = x->dir + "/" + std::to_string(&c - CASES);
    std::filesystem::create_directory(s.dir);
    std::filesystem::copy_file(MIRANO_SOURCE_DIR "/samples/test-card.jpg", s.dir + "/test-card.jpg");
    rgb_image board;
    std::string error;
    if (!board_picture(s, c, &board, &error)) return {error};
    if (!start_xterm(*x, &s, c)) return {"the xterm did not start its script"};

    box card = {0, 0, 0, 0};
    std::vector<std::string> problems = wait_for_picture(*x, s, c, board, &card);
    if (!problems.empty()) return problems;
    if (c.resized) {
        // The new size reaches the viewer as a resize signal during its
        // key wait, and it draws the picture again for the new window.
        box before = card;
        if (run_bounded({MIRANO_XDOTOOL, "windowsize", s.window, std::to_string(SCREEN_WIDTH),
                         std::to_string(SCREEN_HEIGHT)},
                        s.dir + "/xdotool.log", 5000) != 0) {
            return {"xdotool could not resize the window"};
        }
        problems = wait_for_picture(*x, s, c, board, &card, &before);
        if (!problems.empty()) return problems;
    }

    // A real key press through the X server (XTEST), into the focused
    // xterm; there is no window manager to give it the focus.
    std::string log = s.dir + "/xdotool.log";
    if (run_bounded({MIRANO_XDOTOOL, "windowfocus", "--sync", s.window}, log, 5000) != 0 ||
        run_bounded({MIRANO_XDOTOOL, "key", "space"}, log, 5000) != 0) {
        return {"xdotool could not type the key"};
    }
    if (!wait_for_file(s.dir + "/rc", 10000)) return {"the viewer did not end after the key"};
    std::string rc = read_text(s.dir + "/rc");
    if (rc != "0") return {"the viewer ended with status " + rc};

    auto deadline = clock_type::now() + std::chrono::seconds(5);
    while (true) {
        rgb_image image;
        if (!screenshot(*x, s, "after-key", &image, &error)) {
            problems = {error};
        } else {
            problems = text_screen_problems(image, card);
            if (problems.empty()) break;
        }
        if (clock_type::now() >= deadline) return problems;
        sleep_ms(100);
    }
    std::cout << c.name << ": text screen back, picture gone\n";
    return {};
}

int run() {
    for (const char* tool : {MIRANO_XTERM, MIRANO_XVFB, MIRANO_XWD, MIRANO_XDOTOOL}) {
        if (!executable(tool)) {
            std::cout << "SKIPPED: xterm, Xvfb, xwd and xdotool are needed; not found: " << tool << "\n";
            return SKIPPED;
        }
    }
    server x;
    char dir_template[] = "/tmp/mirano-xterm-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        std::cout << "FAILED: no temporary directory\n";
        return 1;
    }
    x.dir = dir_template;
    if (!start_xvfb(&x)) {
        std::cout << "SKIPPED: Xvfb does not start here (see " << x.dir << "/xvfb.log)\n";
        x.keep_dir = true;
        return SKIPPED;
    }
    // xdotool has no display option of its own.
    setenv("DISPLAY", x.display.c_str(), 1);
    bool failed = false;
    for (const test_case& c : CASES) {
        for (const std::string& w : run_case(&x, c)) {
            std::cout << "FAILED: " << c.name << ": " << w << "\n";
            failed = true;
        }
    }
    if (failed) {
        std::cout << "screenshots and logs kept in " << x.dir << "\n";
        x.keep_dir = true;
        return 1;
    }
    return 0;
}

}  // namespace

int main() {
    // xdotool or xwd ending early must not take the test with it.
    signal(SIGPIPE, SIG_IGN);
    return run();
}
