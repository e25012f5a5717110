#pragma once

// The decoder state zeroed, with the command line's defaults.
void init_state();
void print_banner();
void print_usage();
// The whole run, from the command line to the exit code. Never returns.
// It starts from the zero state of a new process; a second run in the
// same process needs init_state() first.
[[noreturn]] void run_viewer(int argc, char** argv);
