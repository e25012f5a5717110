// Runs a real executable, as a user's shell would, and keeps what it did.
#pragma once

#include <string>
#include <vector>

struct process_result {
    std::string out;  // standard output, byte for byte
    std::string err;
    int exit_code;    // -1 when it ended by a signal
    int signal;       // the signal, or 0
};

// Where the child's standard output goes.
enum class output_to {
    PIPE,          // read back into process_result::out
    FILE,          // the file output_file, created or emptied
    FULL_DEVICE,   // /dev/full: every write fails with ENOSPC
    CLOSED,        // no standard output at all (a shell's >&-)
    GONE_READER,   // a pipe whose reader has already closed it
};

struct process_setup {
    // The child runs in the C locale, so that the viewer's report comes out
    // as the exact bytes the tests compare, whatever the developer's locale;
    // false keeps the locale of the test's own environment.
    bool c_locale = true;
    std::vector<std::string> environment;  // "NAME=value", set after that
    output_to output = output_to::PIPE;
    std::string output_file;
    bool ignore_sigpipe = false;  // as a shell started with SIGPIPE ignored
};

// stdin_bytes are fed on a pipe; cwd empty means the current directory.
// The child is killed after timeout_seconds.
process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& stdin_bytes = "", const std::string& cwd = "",
                           int timeout_seconds = 60, const process_setup& setup = {});
