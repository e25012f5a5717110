// libFuzzer target: one input is one whole run of the viewer, in-process.
//
// The first byte chooses the command line (output mode, info level, clear
// mode and offset); the other bytes are the file. The file lives in a memfd
// that the viewer opens through /proc by a relative name, since an argument
// that begins with "/" is an option to it.
//
// The recording platform turns the end of a run into an exception and closes
// the file and frees the strip planes that a stopped run leaves behind; the
// platform clears the rest (init_state and a board reset) before each run.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_options.h"
#include "headless/platform_record.h"
#include "viewer_run.h"

namespace {

int memfd = -1;
std::string input_name;

// "./" then one "../" per level of the current directory, then proc/...:
// relative, and with a "." so that no ".jpg" is appended to it.
std::string relative_proc_name(int fd) {
    std::string name = "./";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
    for (const char* p = cwd; *p != '\0'; ++p) {
        if (*p == '/' && p[1] != '\0') name += "../";
    }
    return name + "proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memfd = memfd_create("mirano-fuzz", MFD_CLOEXEC);
    if (memfd < 0) std::abort();
    input_name = relative_proc_name(memfd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::string> arguments = fuzz_arguments(data[0]);
    if (ftruncate(memfd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size - 1) {
        ssize_t n = pwrite(memfd, data + 1 + done, size - 1 - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    arguments.push_back(input_name);

    record_platform_reset();
    record_platform.record_writes = false;
    int code = record_platform_run(arguments);
    // A file was named, so neither the usage text (1) nor any other code may
    // end the run.
    if (code != 0 && code != 2 && code != 3 && code != 4) {
        std::fprintf(stderr, "exit code %d\n", code);
        std::abort();
    }
    return 0;
}
