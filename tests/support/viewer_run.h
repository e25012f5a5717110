// Whole runs of the viewer inside the test process, on the recording
// platform.
#pragma once

#include <string>
#include <vector>

// Runs the whole viewer with these arguments (without the program name) and
// returns its exit code; text and port writes are in record_platform.
int record_platform_run(const std::vector<std::string>& arguments);
