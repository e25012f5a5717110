#pragma once

void init_state();
void print_banner();
void print_usage();
// The whole run, from the command line to the exit code. Never returns.
[[noreturn]] void run_viewer(int argc, char** argv);
