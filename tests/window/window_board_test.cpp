// mirano-window on private Xvfb servers: the board in the window. Its
// pixels read back from the X server against mirano-shot's PNG in every
// mode, while the input stalls, scaled to the desktop and resized, and
// kept from other users.

#include "window_harness.h"

namespace {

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
