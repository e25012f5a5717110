// mirano-window on a slow input: while the viewer waits for more of its
// file, the window shows every row and every line of text that the bytes
// so far have given, on a private Xvfb server.

#include <fstream>

#include <gtest/gtest.h>

#include "picture_support.h"
#include "run_process.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

class WindowPace : public ::testing::Test {
protected:
    static x_server server;
    static std::string dir;

    static void SetUpTestSuite() {
        // Scale 1: the window's pixels are the board's.
        if (!start_window_display(server)) return;
        dir = make_temp_dir("window-pace");
    }

    static void TearDownTestSuite() {
        server.stop();
        if (!dir.empty()) fs::remove_all(dir);
    }

    void SetUp() override {
        if (server.display == nullptr) GTEST_SKIP() << "Xvfb is missing or does not start here";
    }

    // mirano-shot's board for a file: what the window shows without text.
    static rgb_image shot(const std::vector<std::string>& arguments) {
        std::vector<std::string> args{"expected.png"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        run_process(MIRANO_SHOT_EXE, args, "", dir);
        rgb_image image{0, 0, {}};
        read_png(dir + "/expected.png", &image);
        fs::remove(dir + "/expected.png");
        return image;
    }

    static void write_prefix(const std::string& name, const std::vector<char>& bytes, size_t n) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
    }

    // Runs the viewer in a terminal on a FIFO fed `sent` bytes of `bytes`,
    // hands the window to `look`, then sends the rest and ends the wait.
    template <typename Look>
    static void stalled_run(const std::vector<std::string>& arguments, const std::vector<char>& bytes, size_t sent,
                            Look look) {
        const std::string fifo = dir + "/feed.jpg";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        terminal_run run;
        std::vector<std::string> args = arguments;
        args.push_back("feed.jpg");
        ASSERT_TRUE(run.start(dir, args));
        int feed = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, bytes.data(), sent), static_cast<ssize_t>(sent));
        Window window = wait_for_window(server.display, "feed.jpg");
        EXPECT_NE(window, 0u) << "no window while the input stalls";
        if (window != 0) look(window);
        ASSERT_EQ(write(feed, bytes.data() + sent, bytes.size() - sent), static_cast<ssize_t>(bytes.size() - sent));
        close(feed);
        fs::remove(fifo);
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        ASSERT_EQ(write(run.master, " ", 1), 1);
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
        if (window != 0) {
            EXPECT_TRUE(window_gone(server.display, "feed.jpg"));
        }
    }

    void TearDown() override {
        if (server.display == nullptr) return;
        // The window's process, handed to us as the subreaper.
        for (pid_t pid : our_processes({server.pid})) wait_for_end(pid);
    }
};

x_server WindowPace::server;
std::string WindowPace::dir;

// A 640 x 400 picture with half its bytes sent: the window shows exactly the
// rows of that half, as mirano-shot shows the file cut there.
TEST_F(WindowPace, HalfAFileShowsItsRows) {
    setenv("MIRANO_WINDOW_TEXT", "off", 1);
    const std::string path = make_jpeg(dir, "screen", make_test_image(640, 400, 6), {"-sample", "2x2", "-quality", "95"});
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t half = bytes.size() / 2;
    ASSERT_GT(half, 20000u);
    write_prefix("half.jpg", bytes, half);
    for (const char* mode : {"-m3", "-m0"}) {
        SCOPED_TRACE(mode);
        const rgb_image expected = shot({"-i0", mode, "half.jpg"});
        ASSERT_EQ(expected.width, 640);
        stalled_run({mode}, bytes, half, [&](Window window) {
            EXPECT_EQ(differing(settled_window(server.display, window, expected), expected), 0u)
                << "pixels differing from mirano-shot's of the half file";
        });
    }
    unsetenv("MIRANO_WINDOW_TEXT");
}

// The test card stalled in its scan, after 1,298 of its 2,360 bytes, at
// -i2: the text screen shows the report through the scan's line (row 13),
// and nothing below it but the cursor (row 14).
TEST_F(WindowPace, AStalledInputShowsTheReportOfWhatHasCome) {
    setenv("MIRANO_WINDOW_TEXT", "on", 1);
    std::ifstream in(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg", std::ios::binary);
    const std::vector<char> card((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(card.size(), 2360u);
    constexpr size_t SENT = 1298;
    write_prefix("cut.jpg", card, SENT);
    const rgb_image board = shot({"-i0", "cut.jpg"});
    ASSERT_EQ(board.width, 640);
    // Window pixels that are not the board's, in text rows [first, last].
    auto text_pixels = [&](const rgb_image& got, int first, int last) {
        size_t n = 0;
        for (int y = first * 16; y < (last + 1) * 16 && y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                const size_t i = (static_cast<size_t>(y) * got.width + x) * 3;
                if (!std::equal(&got.pixels[i], &got.pixels[i] + 3, &board.pixels[i])) ++n;
            }
        return n;
    };
    stalled_run({"-i2"}, card, SENT, [&](Window window) {
        rgb_image got = read_window(server.display, window);
        const auto deadline = clock_type::now() + std::chrono::milliseconds(APPEAR_MS);
        while (text_pixels(got, 13, 13) == 0 && clock_type::now() < deadline) {
            sleep_ms(20);
            got = read_window(server.display, window);
        }
        ASSERT_EQ(got.width, 640);
        EXPECT_GT(text_pixels(got, 13, 13), 50u) << "no text in row 13, the scan's line";
        // Row 14 holds the cursor alone: its underline, the cell's last two
        // pixel rows of its first 8 columns.
        EXPECT_LE(text_pixels(got, 14, 24), 16u) << "text below the scan's line";
    });
    unsetenv("MIRANO_WINDOW_TEXT");
}

}  // namespace
