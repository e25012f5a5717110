#pragma once

// When the picture cannot be saved the capture tool ends with
// EXIT_OUTPUT_FAILED (platform/report_output.h).

// Saves the simulated board's 640 x 400 picture. Writes to a temporary file
// beside `path` (beside the file a symbolic link leads to) and renames it,
// so a failed save leaves no partial file; refuses a path that names
// anything but a regular file. Reports a failure on standard error and
// returns false.
bool write_board_png(const char* path);
