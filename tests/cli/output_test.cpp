// The report on standard output wherever it goes: written in full, or a
// failure said on standard error with exit code 5 -- never lost in silence.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_OUTPUT_FAILED = 5;

std::string sample_dir() {
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = make_temp_dir("output");
    fs::copy_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg", dir + "/card.jpg");
    return dir;
}

struct program {
    const char* name;
    std::string exe;
    std::vector<std::string> before;  // arguments before the viewer's own
};

std::vector<program> programs() {
    std::vector<program> all{{"mirano", MIRANO_EXE, {}}, {"mirano-shot", MIRANO_SHOT_EXE, {"out.png"}}};
#ifdef MIRANO_WINDOW_EXE
    all.push_back({"mirano-window", MIRANO_WINDOW_EXE, {}});
#endif
    return all;
}

process_result run(const program& p, const std::vector<std::string>& arguments, process_setup setup) {
    std::vector<std::string> a = p.before;
    a.insert(a.end(), arguments.begin(), arguments.end());
    // mirano-window without a display: the terminal's console, as mirano.
    setup.environment.insert(setup.environment.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    return run_process(p.exe, a, "", sample_dir(), 60, setup);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

struct failure_case {
    const char* name;
    output_to output;
    std::vector<std::string> arguments;
    const char* reason;  // strerror's words in the one line on standard error
};

// A full disk and a closed standard output: one line on standard error
// naming the program and the reason, exit code 5, also when the run itself
// ended with another code; mirano-shot still saves its picture.
TEST(ReportOutput, UnwritableOutputIsSaidAndEndsWithCode5) {
    const failure_case cases[] = {
        {"full device", output_to::FULL_DEVICE, {"-i0", "card.jpg"}, "No space left on device"},
        {"full device, long report", output_to::FULL_DEVICE, {"-i5", "card.jpg"}, "No space left on device"},
        {"full device, file not found", output_to::FULL_DEVICE, {"missing.jpg"}, "No space left on device"},
        {"closed", output_to::CLOSED, {"-i0", "card.jpg"}, "Bad file descriptor"},
        {"closed, long report", output_to::CLOSED, {"-i5", "card.jpg"}, "Bad file descriptor"},
    };
    for (const program& p : programs()) {
        for (const failure_case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            fs::remove(sample_dir() + "/out.png");
            process_setup setup;
            setup.output = c.output;
            process_result r = run(p, c.arguments, setup);
            EXPECT_EQ(r.exit_code, EXIT_OUTPUT_FAILED) << r.err;
            std::vector<std::string> said = lines_with(r.err, "cannot write the report");
            ASSERT_EQ(said.size(), 1u) << r.err;
            EXPECT_EQ(said[0], std::string(p.name) + ": cannot write the report: " + c.reason);
            if (std::string(p.name) == "mirano-shot" && c.arguments.back() == "card.jpg") {
                EXPECT_TRUE(fs::exists(sample_dir() + "/out.png"));
            }
        }
    }
}

// A reader that stopped reading wanted no more: the run ends by SIGPIPE as
// any filter does, or, with SIGPIPE ignored, with its own exit code; both
// without a word on standard error.
TEST(ReportOutput, ReaderThatClosedThePipeIsNoFailure) {
    for (const program& p : programs()) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE default"));
            process_setup setup;
            setup.output = output_to::GONE_READER;
            setup.ignore_sigpipe = ignored;
            process_result r = run(p, {"-i0", "card.jpg"}, setup);
            if (ignored) {
                EXPECT_EQ(r.exit_code, 0);
            } else {
                EXPECT_EQ(r.signal, SIGPIPE);
            }
            EXPECT_TRUE(lines_with(r.err, "cannot write").empty()) << r.err;
        }
    }
}

// The same runs with an output that takes everything: exit codes as ever.
TEST(ReportOutput, WritableOutputKeepsTheRunsOwnExitCode) {
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
    } cases[] = {{{"-i0", "card.jpg"}, 0}, {{"-i5", "card.jpg"}, 0}, {{"missing.jpg"}, 2}, {{}, 1}};
    for (const program& p : programs()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(c.arguments.size()));
            process_result r = run(p, c.arguments, {});
            EXPECT_EQ(r.exit_code, c.exit_code);
            EXPECT_FALSE(r.out.empty());
            EXPECT_TRUE(lines_with(r.err, "cannot write").empty()) << r.err;
        }
    }
}

}  // namespace
