#pragma once

// Exit code of the capture tool when its picture cannot be saved: apart
// from the viewer's own codes (0-4), so a script can tell the two apart.
constexpr int EXIT_PNG_FAILED = 5;

// Saves the simulated board's 640 x 400 picture. Writes to a temporary file
// beside `path` (beside the file a symbolic link leads to) and renames it,
// so a failed save leaves no partial file; refuses a path that names
// anything but a regular file. Reports a failure on standard error and
// returns false.
bool write_board_png(const char* path);
