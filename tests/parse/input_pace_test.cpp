// The input read as it comes: a file on a pipe, handed over in pieces whose
// ends fall anywhere (one byte at a time, inside every marker, FF 00 pair
// and run of fill bytes), gives exactly the run of the same file read
// whole: the same text, exit code and port writes, in every mode. Each
// read of the viewer takes what the pipe holds and ends at a piece's end.
// And the report follows the bytes: mirano on a pipe that stalls, or that
// brings 2 KB at a time, writes each line once its bytes have come.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "headless/platform_record.h"
#include "jpeg_builder.h"
#include "run_process.h"
#include "viewer_run.h"

namespace {

namespace fs = std::filesystem;

// A run stuck in a read that waits for more than the pipe will ever hold
// ends the test program rather than hang it.
constexpr unsigned STUCK_SECONDS = 60;

struct run_record {
    int code;
    std::string text;  // after the file-name line
    std::vector<port_write> writes;
    size_t pieces_sent;
};

std::string after_name_line(const std::string& text) {
    size_t name_line = text.find('\n');
    size_t end = name_line == std::string::npos ? std::string::npos : text.find('\n', name_line + 1);
    return end == std::string::npos ? "<no file-name line>" + text : text.substr(end + 1);
}

// The viewer on `file` read whole from a regular file, or, with pieces, on a
// pipe fed one piece per read.
run_record run(const std::string& dir, const bytes& file, const std::vector<std::string>& options,
               const std::vector<std::string>* pieces) {
    const std::string path = dir + (pieces != nullptr ? "/piped.jpg" : "/whole.jpg");
    fs::remove(path);
    int feed = -1;
    if (pieces == nullptr) {
        EXPECT_TRUE(write_file(path, file));
    } else {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Opened for writing and reading, so that neither this open nor the
        // viewer's waits for the other end.
        feed = open(path.c_str(), O_RDWR);
        EXPECT_GE(feed, 0);
    }
    record_platform_reset();
    record_platform.keys = {27};
    if (pieces != nullptr) {
        record_platform.input_feed = feed;
        record_platform.input_pieces = *pieces;
    }
    std::vector<std::string> arguments = options;
    arguments.push_back(viewer_path(path));
    alarm(STUCK_SECONDS);
    int code = record_platform_run(arguments);
    alarm(0);
    // A run that stopped early leaves pieces unsent.
    if (record_platform.input_feed >= 0) close(record_platform.input_feed);
    record_platform.input_feed = -1;
    return {code, after_name_line(record_platform.text), record_platform.writes, record_platform.pieces_sent};
}

// The file cut into pieces of the given lengths, repeated in turn.
std::vector<std::string> cut_by_lengths(const bytes& file, const std::vector<size_t>& lengths) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t k = 0; at < file.size(); ++k) {
        size_t n = std::min(lengths[k % lengths.size()], file.size() - at);
        pieces.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + n));
        at += n;
    }
    return pieces;
}

// Cut before, inside and after every FF (markers, stuffed pairs, fill
// bytes), with long pieces between them.
std::vector<std::string> cut_around_ff(const bytes& file) {
    std::vector<size_t> cuts;
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] == 0xFF)
            for (size_t c : {i, i + 1, i + 2})
                if (c > 0 && c < file.size() && (cuts.empty() || cuts.back() < c)) cuts.push_back(c);
    cuts.push_back(file.size());
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t c : cuts) {
        pieces.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(c));
        at = c;
    }
    return pieces;
}

// Two fill bytes FF before each restart marker of the scan.
bytes with_fill_bytes(const bytes& file) {
    bytes out;
    size_t scan = 0;
    for (size_t i = 0; i + 1 < file.size() && scan == 0; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
    for (size_t i = 0; i < file.size(); ++i) {
        if (scan != 0 && i > scan && file[i] == 0xFF && i + 1 < file.size() && file[i + 1] >= 0xD0 &&
            file[i + 1] <= 0xD7)
            out.insert(out.end(), {0xFF, 0xFF});
        out.push_back(file[i]);
    }
    return out;
}

class InputPace : public ::testing::Test {
protected:
    static std::string dir;
    struct fixture {
        std::string name;
        bytes file;
    };
    static std::vector<fixture> fixtures;

    static void SetUpTestSuite() {
        dir = make_temp_dir("pace");
        fixtures.push_back({"the test card", read_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg")});
        const bytes restarts =
            read_file(make_jpeg(dir, "restarts", make_test_image(200, 120, 5), {"-sample", "2x2", "-restart", "1"}));
        fixtures.push_back({"4:2:0, a restart every MCU row, fill bytes", with_fill_bytes(restarts)});
        const bytes blocks = read_file(
            make_jpeg(dir, "blocks", make_test_image(96, 64, 9), {"-sample", "1x1", "-restart", "3B", "-quality", "100"}));
        fixtures.push_back({"4:4:4, restarts every 3 MCUs", blocks});
        fixtures.push_back({"cut short inside the scan", bytes(restarts.begin(), restarts.begin() + restarts.size() * 2 / 3)});
        bytes marker_inside = blocks;
        marker_inside[marker_inside.size() / 2] = 0xFF;
        marker_inside[marker_inside.size() / 2 + 1] = 0xC4;
        fixtures.push_back({"a marker inside the data", marker_inside});
        // One component: the viewer looks for a marker in the scan's data.
        fixtures.push_back({"grey-scale", read_file(make_jpeg(dir, "grey", make_test_image(160, 96, 2), {"-grayscale"}))});
        jpeg_builder comment;
        comment.soi().com(std::string(300, 'c') + "\xFF\xD9").raw(bytes(blocks.begin() + 2, blocks.end()));
        fixtures.push_back({"a comment with FF D9 in it", comment.data});
        for (const fixture& f : fixtures) ASSERT_GT(f.file.size(), 1000u) << f.name;
    }

    static void TearDownTestSuite() { fs::remove_all(dir); }
};

std::string InputPace::dir;
std::vector<InputPace::fixture> InputPace::fixtures;

TEST_F(InputPace, AnyCutOfTheInputGivesTheRunOfTheWholeFile) {
    struct pace {
        const char* name;
        bool around_ff;
        std::vector<size_t> lengths;
    };
    const pace paces[] = {
        {"one byte at a time", false, {1}},
        {"around every FF", true, {}},
        {"2 to 9 bytes", false, {2, 3, 4, 5, 6, 7, 8, 9}},
        {"odd long pieces", false, {61, 4093, 17}},
    };
    const std::vector<std::vector<std::string>> option_sets = {
        // The board is not cleared: those writes come before any input.
        {"-i5", "-m0", "-c0"}, {"-i5", "-m1", "-c0"}, {"-i5", "-m2", "-c0"},
        {"-i5", "-m3", "-c0"}, {"-i5", "-m8", "-c0"}, {"-i1", "-m3", "-c0", "-o-1"},
    };
    for (const fixture& f : fixtures) {
        for (const auto& options : option_sets) {
            SCOPED_TRACE(f.name + " " + options[0] + " " + options[1]);
            const run_record whole = run(dir, f.file, options, nullptr);
            for (const pace& p : paces) {
                SCOPED_TRACE(p.name);
                const std::vector<std::string> pieces = p.around_ff ? cut_around_ff(f.file) : cut_by_lengths(f.file, p.lengths);
                const run_record piped = run(dir, f.file, options, &pieces);
                EXPECT_EQ(piped.code, whole.code);
                EXPECT_EQ(piped.text, whole.text);
                EXPECT_TRUE(piped.writes == whole.writes) << piped.writes.size() << " port writes against "
                                                          << whole.writes.size();
                // A complete file is read to its end, a piece at a time.
                if (whole.code == 0) {
                    EXPECT_EQ(piped.pieces_sent, pieces.size());
                }
            }
        }
    }
}

// Milliseconds of the monotonic clock (this file is compiled to Shift-JIS,
// which <chrono>'s unit names do not survive).
long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Far beyond the milliseconds a line takes: the tests wait for the text,
// never for a time.
constexpr int LINE_MS = 10000;

// mirano reading a FIFO in its own folder, its report read as it comes: on
// a pipe (standard input /dev/null) or on a pseudo-terminal.
struct report_watch {
    pid_t pid = -1;
    int out = -1;
    std::string seen;

    void start(const std::string& dir, const std::vector<std::string>& arguments, bool terminal) {
        std::vector<std::string> args{MIRANO_EXE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int ends[2] = {-1, -1};
        if (terminal) {
            pid = forkpty(&out, nullptr, nullptr, nullptr);
        } else {
            ASSERT_EQ(pipe(ends), 0);
            pid = fork();
        }
        if (pid == 0) {
            if (!terminal) {
                int null = open("/dev/null", O_RDONLY);
                dup2(null, 0);
                dup2(ends[1], 1);
                close(ends[0]);
                close(ends[1]);
            }
            setenv("LC_ALL", "C", 1);
            setenv("TERM", "dumb", 1);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (!terminal) {
            close(ends[1]);
            out = ends[0];
        }
        ASSERT_GT(pid, 0);
    }

    // Reads until text holding `what` has come; false when it did not
    // within LINE_MS.
    bool wait_for(const std::string& what) {
        const long deadline = now_ms() + LINE_MS;
        while (seen.find(what) == std::string::npos) {
            const long left = deadline - now_ms();
            if (left <= 0) return false;
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) return seen.find(what) != std::string::npos;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    int finish() {
        wait_for("\x01never\x01");
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

class ReportPace : public ::testing::Test {
protected:
    std::string dir = make_temp_dir("report-pace");
    std::string fifo = dir + "/feed.jpg";

    void SetUp() override { ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); }

    // mirano's report of a regular file named like the FIFO.
    static std::string report_of(const bytes& file, const std::string& level) {
        const std::string cut_dir = make_temp_dir("cut");
        EXPECT_TRUE(write_file(cut_dir + "/feed.jpg", file));
        std::string report = run_process(MIRANO_EXE, {level, "feed.jpg"}, "", cut_dir).out;
        fs::remove_all(cut_dir);
        return report;
    }

    // What mirano reports before it waits for the byte after `sent` bytes:
    // the report of the file cut there, as far as it is the whole file's
    // report (the cut file's own end is no part of it), to its last line
    // or trace entry.
    static std::string report_before(const bytes& file, size_t sent, const std::string& level,
                                     const std::string& whole) {
        const std::string cut = report_of(bytes(file.begin(), file.begin() + static_cast<long>(sent)), level);
        size_t same = 0;
        while (same < cut.size() && same < whole.size() && cut[same] == whole[same]) ++same;
        while (same > 0 && cut[same - 1] != '\n' && cut[same - 1] != ' ') --same;
        return cut.substr(0, same);
    }
};

// The test card stalls after 1,298 of its 2,360 bytes, in its scan: the
// report up to the scan's line is there, on a pipe and on a terminal,
// while the rest has not come.
TEST_F(ReportPace, AStalledInputShowsTheReportOfWhatHasCome) {
    const bytes card = read_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg");
    ASSERT_EQ(card.size(), 2360u);
    constexpr size_t SENT = 1298;
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
        report_watch run;
        run.start(dir, {"-i2", "feed.jpg"}, terminal);
        int feed = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, card.data(), SENT), static_cast<ssize_t>(SENT));
        EXPECT_TRUE(run.wait_for("SOS : Baseline scan")) << run.seen;
        ASSERT_EQ(write(feed, card.data() + SENT, card.size() - SENT), static_cast<ssize_t>(card.size() - SENT));
        close(feed);
        EXPECT_TRUE(run.wait_for("EOI :")) << run.seen;
        // The key wait on the terminal, once it rings: a key typed before
        // the bell is type-ahead, which the viewer drops.
        if (terminal) {
            EXPECT_TRUE(run.wait_for("\a")) << run.seen;
            ASSERT_EQ(write(run.out, "x", 1), 1);
        }
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// 2 KB every 100 ms: each piece's lines and restart entries are out before
// the next piece is sent. The time each took is printed.
TEST_F(ReportPace, EachLineFollowsItsBytes) {
    constexpr size_t PIECE = 2048;
    constexpr int EVERY_MS = 100;
    const bytes file =
        read_file(make_jpeg(dir, "rows", make_test_image(640, 400, 4), {"-sample", "2x2", "-restart", "1"}));
    ASSERT_GT(file.size(), 10 * PIECE);
    const std::string whole = report_of(file, "-i5");
    report_watch run;
    run.start(dir, {"-i5", "feed.jpg"}, false);
    int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    long slowest_ms = 0;
    for (size_t sent = 0; sent < file.size();) {
        const std::string expected = report_before(file, std::min(sent + PIECE, file.size()), "-i5", whole);
        const size_t n = std::min(PIECE, file.size() - sent);
        const long start = now_ms();
        ASSERT_EQ(write(feed, file.data() + sent, n), static_cast<ssize_t>(n));
        sent += n;
        if (sent == file.size()) close(feed);
        ASSERT_TRUE(run.wait_for(expected)) << sent << " bytes sent; the report shows\n"
                                            << run.seen << "\nnot yet\n" << expected.substr(run.seen.size());
        const long took = now_ms() - start;
        slowest_ms = std::max(slowest_ms, took);
        if (took < EVERY_MS) poll(nullptr, 0, static_cast<int>(EVERY_MS - took));
    }
    std::printf("slowest line after its bytes: %ld ms\n", slowest_ms);
    EXPECT_TRUE(run.wait_for("EOI :\n")) << run.seen;
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
