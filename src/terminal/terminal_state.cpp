/*
 * Defines the shared terminal record.
 */
#include "terminal/terminal_state.h"

// Static storage zeroes members without initialisers, such as saved_modes.
terminal_state_record terminal_state;
