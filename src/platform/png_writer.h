#pragma once

// Exit code of the capture tool when its picture cannot be saved.
constexpr int EXIT_PNG_FAILED = 5;

// Saves the simulated board's 640 x 400 picture. Writes to a temporary file
// beside `path` and renames it, so a failed save leaves no partial file.
// Reports a failure on standard error and returns false.
bool write_board_png(const char* path);
