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

// stdin_bytes are fed on a pipe; cwd empty means the current directory.
// The child is killed after timeout_seconds.
process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& stdin_bytes = "", const std::string& cwd = "",
                           int timeout_seconds = 60);
