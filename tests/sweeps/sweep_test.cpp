// Fault sweeps: real cjpeg files cut at every byte offset, and with single
// bytes set to 0x00, 0xFF or a random value at every offset, decoded in every
// output mode. Every run must end with exit code 0, 2, 3 or 4 right after a
// message of its class, never by a signal or a sanitizer report, and never
// hang. Most runs happen in-process under a watchdog alarm; every 32nd
// variant also runs through the real executable with a timeout.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "jpeg_builder.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "run_process.h"
#include "viewer_messages.h"

namespace {

const std::array<const char*, 5> MODES = {"-m0", "-m1", "-m2", "-m3", "-m8"};
constexpr int IN_PROCESS_SECONDS = 20;  // one small picture takes milliseconds
constexpr int PROCESS_EVERY = 32;

struct sweep_file {
    const char* name;
    std::vector<std::string> cjpeg_arguments;
};

// 4:2:0 with a restart marker after every MCU row, and 4:4:4 with one
// after every fifth MCU: 96 x 64 pixels, a few kilobytes each.
const sweep_file FILES[] = {
    {"h2v2_restart_rows", {"-sample", "2x2", "-restart", "1"}},
    {"h1v1_restart_5mcus", {"-sample", "1x1", "-restart", "5B"}},
};

enum fault_kind { CUT, SET_00, SET_FF, SET_RANDOM };
const char* const KIND_NAMES[] = {"cut", "set_00", "set_ff", "set_random"};

const bytes& original(int file) {
    static std::map<int, bytes> made;
    auto found = made.find(file);
    if (found != made.end()) return found->second;
    std::string dir = make_temp_dir("sweep");
    std::string path = make_jpeg(dir, FILES[file].name, make_test_image(96, 64, 7), FILES[file].cjpeg_arguments);
    if (path.empty()) {
        static const bytes none;
        return none;
    }
    return made[file] = read_file(path);
}

// The variant of kind at offset: the first `offset` bytes, or one byte set.
bytes variant(const bytes& data, fault_kind kind, size_t offset, uint8_t random_value) {
    if (kind == CUT) return bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    bytes out = data;
    out[offset] = kind == SET_00 ? 0x00 : kind == SET_FF ? 0xFF : random_value;
    return out;
}

// The in-process input: a memfd the viewer opens by a relative /proc name
// (an argument that begins with "/" is an option to it).
struct memory_file {
    int fd = -1;
    std::string name;
    memory_file() {
        fd = memfd_create("mirano-sweep", MFD_CLOEXEC);
        std::string depth;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            for (const char* p = cwd; *p != '\0'; ++p) {
                if (*p == '/' && p[1] != '\0') depth += "../";
            }
        }
        name = "./" + depth + "proc/self/fd/" + std::to_string(fd);
    }
    ~memory_file() { close(fd); }
    bool store(const bytes& data) const {
        if (ftruncate(fd, 0) != 0) return false;
        return data.empty() || pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    }
};

// What the watchdog names when an in-process run does not end in time.
char current_run[256];

void watchdog(int) {
    const char prefix[] = "\nsweep run did not end in time: ";
    ssize_t ignored = write(2, prefix, sizeof prefix - 1);
    ignored = write(2, current_run, std::strlen(current_run));
    (void)ignored;
    _exit(124);
}

struct outcome_counts {
    std::map<int, int> by_code;
    int in_process = 0;
    int processes = 0;
};

void check_outcome(int code, const std::string& text, const std::string& what) {
    bool code_ok = code == 0 || code == 2 || code == 3 || code == 4;
    EXPECT_TRUE(code_ok) << what << ": exit code " << code;
    if (code_ok) {
        EXPECT_TRUE(ends_with_viewer_message(text, code)) << what << ": exit code " << code << " after \""
                                                          << last_line(text) << "\"";
    }
}

class Sweep : public testing::TestWithParam<std::tuple<int, fault_kind>> {};

TEST_P(Sweep, EveryVariantEndsWithAMessageAndAnExitCodeOfItsClass) {
    const int file = std::get<0>(GetParam());
    const fault_kind kind = std::get<1>(GetParam());
    const bytes& data = original(file);
    ASSERT_FALSE(data.empty());

    memory_file input;
    ASSERT_GE(input.fd, 0);
    std::string dir = make_temp_dir("sweep-run");
    std::string disk_name = std::string(FILES[file].name) + ".jpg";
    signal(SIGALRM, watchdog);

    std::mt19937 random(12345u + static_cast<unsigned>(file));
    outcome_counts counts;
    // A cut at every length from empty to one byte short; a set byte at
    // every offset.
    const size_t variants = data.size();
    for (size_t offset = 0; offset < variants; ++offset) {
        const uint8_t random_value = static_cast<uint8_t>(random() & 0xFF);
        const bytes faulty = variant(data, kind, offset, random_value);
        ASSERT_TRUE(input.store(faulty));
        for (size_t m = 0; m < MODES.size(); ++m) {
            std::snprintf(current_run, sizeof current_run, "%s %s offset %zu value %u %s\n", FILES[file].name,
                          KIND_NAMES[kind], offset, random_value, MODES[m]);
            record_platform_reset();
            record_platform.record_writes = false;
            alarm(IN_PROCESS_SECONDS);
            int code = record_platform_run({MODES[m], "-i1", "-c0", input.name});
            alarm(0);
            ++counts.in_process;
            ++counts.by_code[code];
            check_outcome(code, record_platform.text, current_run);
        }
        if (offset % PROCESS_EVERY == 0) {
            // The real program, in one mode per variant, in turn.
            const char* mode = MODES[offset / PROCESS_EVERY % MODES.size()];
            ASSERT_TRUE(write_file(dir + "/" + disk_name, faulty));
            process_result r = run_process(MIRANO_EXE, {mode, "-i0", "-c0", disk_name}, "", dir, 30);
            std::string what = std::string(FILES[file].name) + " " + KIND_NAMES[kind] + " offset " +
                               std::to_string(offset) + " " + mode + " (process)";
            EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
            check_outcome(r.exit_code, r.out, what + "\n" + r.err);
            ++counts.processes;
        }
        if (HasFailure()) break;  // one failing variant is reported, not thousands
    }

    std::string summary = "in-process runs " + std::to_string(counts.in_process) + ", processes " +
                          std::to_string(counts.processes) + "; exit codes:";
    // Appended piece by piece: GCC 12 takes " " + std::string for an
    // overlapping copy (a false -Wrestrict).
    for (const auto& [code, n] : counts.by_code) {
        summary += ' ';
        summary += std::to_string(code);
        summary += '=';
        summary += std::to_string(n);
    }
    std::printf("%s %s: %s\n", FILES[file].name, KIND_NAMES[kind], summary.c_str());
}

std::string sweep_name(const testing::TestParamInfo<std::tuple<int, fault_kind>>& info) {
    return std::string(FILES[std::get<0>(info.param)].name) + "_" + KIND_NAMES[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(CjpegFiles, Sweep,
                         testing::Combine(testing::Values(0, 1), testing::Values(CUT, SET_00, SET_FF, SET_RANDOM)),
                         sweep_name);

}  // namespace

// The sweeps' judge of a run's last message, on texts whose answer is known.
TEST(ViewerMessages, LastMessageIsMatchedByItsFormatAndItsExitCode) {
    struct {
        const char* text;
        int code;
        bool expected;
    } cases[] = {
        {"ファイル名 = a.jpg\n画像サイズ = 96 X 64\n", 0, true},
        {"ファイル名 = a.jpg\n画像サイズ = 96 X 64\n", 3, false},
        {"画像サイズ = 96 X\n", 0, false},
        {"画像サイズ(-96 X 64)が異常です。\n", 3, true},
        {"解釈できないマーカー(C8)が現れました。\n", 3, true},
        {"解釈できないマーカー(c8)が現れました。\n", 3, false},
        {"データ中にマーカー(D9)が現れました。\nmore\n", 3, false},
        {"ｊｐｅｇファイルが途中で終りました。\n", 2, true},
        {"ｊｐｅｇファイルが途中で終りました。\n", 3, false},
        {"ＪＰＥＧファイルが途中で終りました。\n", 3, true},
        {"コメント域 = two\nlines\n", 0, true},
        {"色空間が未知なので表示できません。\n", 4, true},
        {"色空間が未知なので表示できません。", 4, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ends_with_viewer_message(c.text, c.code), c.expected) << c.text << " / " << c.code;
    }
}
