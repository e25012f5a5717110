// One viewer run typed at a pane's shell prompt, with what the shell saw.
#pragma once

#include <string>

#include "tmux_pane.h"

// Copies the sample test card into the pane's directory as test-card.jpg
// and returns the pane directory.
std::string put_sample(const tmux_pane& pane);

// Types, in the pane's directory: the shell's stty modes to dir/before,
// then prefix + mirano + arguments, then the exit status to dir/rc and the
// modes to dir/after (the rc file appears last: it marks the end).
void start_viewer(const tmux_pane& pane, const std::string& arguments, const std::string& prefix = "");

// After Ctrl-C the shell drops the rest of the line: once the prompt is
// back, the status and the modes are recorded by a line of their own.
void record_after_interrupt(const tmux_pane& pane);

// Waits for the bell, which rings once the picture is up and the key wait
// has begun.
bool wait_for_bell(const tmux_pane& pane);

// Waits for the run's end and returns its exit status, or -1.
int wait_for_end(const tmux_pane& pane);

// True when the shell's terminal modes after the run are those before it.
bool modes_restored(const tmux_pane& pane);

// The UTF-8 bytes of a u8 literal (the tests are compiled to Shift-JIS).
std::string utf8(const char8_t* text);
