#include "fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "run_process.h"

namespace {

// Every temporary directory of a test process lives under one folder of
// that process, $TMPDIR/mirano-test-PID, which goes when the process ends:
// passed, failed, crashed or killed (ctest --timeout sends SIGKILL). A
// guardian process started before main, in a session of its own so that
// neither ctest's kill nor a subreaper test adopts it, waits for the end
// of a pipe from the test process; then it ends the tmux servers whose
// sockets are in the folder and removes the folder. With
// MIRANO_TEST_KEEP=1 the folder of a test process that did not pass stays.
std::string process_root;
int guardian_status = -1;  // the test process's end of the pipe
int guardian_done = -1;    // end of file once the guardian has finished

const char GUARDIAN_SCRIPT[] =
    "status=$(cat)\n"
    "for s in $(find \"$1\" -type s 2>/dev/null); do tmux -S \"$s\" kill-server >/dev/null 2>&1; done\n"
    "if [ \"$status\" != passed ] && [ -n \"${MIRANO_TEST_KEEP:-}\" ] && [ \"$MIRANO_TEST_KEEP\" != 0 ]; then exit 0; fi\n"
    "rm -rf \"$1\"\n";

bool keep_requested() {
    const char* keep = std::getenv("MIRANO_TEST_KEEP");
    return keep != nullptr && *keep != '\0' && std::strcmp(keep, "0") != 0;
}

// At the normal end the guardian is told how the tests went and waited for,
// so that nothing is left once ctest sees the test end.
void end_of_test_process() {
    const bool passed = !testing::UnitTest::GetInstance()->Failed();
    const char* word = passed ? "passed" : "failed";
    signal(SIGPIPE, SIG_IGN);
    if (write(guardian_status, word, std::strlen(word)) < 0) {
        // The guardian is gone: nothing to wait for.
    }
    close(guardian_status);
    pollfd done = {guardian_done, POLLIN, 0};
    char byte = 0;
    while (poll(&done, 1, 60000) > 0 && read(guardian_done, &byte, 1) > 0) {
    }
    close(guardian_done);
    if (!passed && keep_requested() && std::filesystem::exists(process_root)) {
        std::fprintf(stderr, "MIRANO_TEST_KEEP: the test files are in %s\n", process_root.c_str());
    }
}

void start_guardian() {
    static bool started = false;
    if (started) return;
    started = true;
    process_root = (std::filesystem::temp_directory_path() / ("mirano-test-" + std::to_string(getpid()))).string();
    int status_pipe[2];
    int done_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(done_pipe, O_CLOEXEC) != 0) {
        close(status_pipe[0]);
        close(status_pipe[1]);
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        dup2(status_pipe[0], 0);
        dup2(done_pipe[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execl("/bin/sh", "sh", "-c", GUARDIAN_SCRIPT, "sh", process_root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(status_pipe[0]);
    close(done_pipe[1]);
    if (child < 0) {
        close(status_pipe[1]);
        close(done_pipe[0]);
        return;
    }
    waitpid(child, nullptr, 0);
    guardian_status = status_pipe[1];
    guardian_done = done_pipe[0];
    // The test runner is made first, so that it is destroyed only after
    // the exit handler has asked it how the tests went (whatever order the
    // linker gives the static objects).
    testing::UnitTest::GetInstance();
    std::atexit(end_of_test_process);
}

// Before main: a test that makes itself a subreaper later must not adopt
// the guardian.
const bool guardian_started = (start_guardian(), true);

}  // namespace

rgb_image make_test_image(int width, int height, unsigned seed) {
    rgb_image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    unsigned state = seed * 2654435761u + 12345u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) & 15) - 8;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double fx = static_cast<double>(x) / width;
            double fy = static_cast<double>(y) / height;
            int r = static_cast<int>(255 * fx);
            int g = static_cast<int>(255 * fy);
            int b = static_cast<int>(128 + 100 * std::sin(x / 9.0 + y / 13.0 + seed));
            // Hard-edged patches give the AC coefficients something to do.
            if (((x / 24) + (y / 24)) % 5 == 0) {
                r = 255 - r;
                b = 40;
            }
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(r + noise(), 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g + noise(), 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b + noise(), 0, 255));
        }
    }
    return image;
}

bool write_ppm(const std::string& path, const rgb_image& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    bool ok = std::fwrite(image.pixels.data(), 1, image.pixels.size(), f) == image.pixels.size();
    return std::fclose(f) == 0 && ok;
}

bool read_ppm(const std::string& path, rgb_image* image) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int w = 0, h = 0, maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    if (ok) {
        image->width = w;
        image->height = h;
        image->pixels.resize(static_cast<size_t>(w) * h * 3);
        ok = std::fread(image->pixels.data(), 1, image->pixels.size(), f) == image->pixels.size();
    }
    std::fclose(f);
    return ok;
}

std::string make_temp_dir(const std::string& tag) {
    static std::atomic<int> counter{0};
    start_guardian();
    std::filesystem::path base = std::filesystem::path(process_root) / (tag + "-" + std::to_string(counter++));
    std::filesystem::create_directories(base);
    return base.string();
}

std::string make_jpeg(const std::string& dir, const std::string& name, const rgb_image& image,
                      const std::vector<std::string>& cjpeg_arguments) {
    std::string ppm = dir + "/" + name + ".ppm";
    std::string jpeg = dir + "/" + name + ".jpg";
    if (!write_ppm(ppm, image)) return "";
    std::vector<std::string> args = cjpeg_arguments;
    args.push_back("-outfile");
    args.push_back(jpeg);
    args.push_back(ppm);
    process_result r = run_process(MIRANO_CJPEG, args);
    return r.exit_code == 0 ? jpeg : "";
}

bool decode_with_djpeg(const std::string& jpeg, rgb_image* image, const std::vector<std::string>& extra) {
    std::string ppm = jpeg + ".djpeg.ppm";
    std::vector<std::string> args{"-dct", "int", "-nosmooth", "-ppm"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("-outfile");
    args.push_back(ppm);
    args.push_back(jpeg);
    process_result r = run_process(MIRANO_DJPEG, args);
    return r.exit_code == 0 && read_ppm(ppm, image);
}

std::string viewer_path(const std::string& path) {
    return std::filesystem::relative(path, std::filesystem::current_path()).string();
}
