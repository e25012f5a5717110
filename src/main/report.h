// Console output and the end of the run.
#pragma once

// Formatted like printf; the bytes go to the console unchanged (Shift-JIS).
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run with an exit code of the error's class (decoder_state.h).
[[noreturn]] void stop_run(int code);

// say() then stop_run(): the one shape of every error in the viewer.
[[noreturn]] void fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
