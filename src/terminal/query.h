// What the terminal can show, learned once per run: the environment, the
// window size, the terminal's answers to a few queries and, inside tmux,
// tmux's own report, gathered here and handed to the terminal model
// (model.h), which decides.
#pragma once

#include "terminal/model.h"

// The environment, the window size and the answers decided upon, on the
// first call (which asks the terminal: needs tty_start() and a terminal).
const terminal_model& terminal_capabilities();

// The model at the window's present size.
terminal_model measure_terminal();
