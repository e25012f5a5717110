/*
 * Static storage, so every field is zero or null at start.
 */
#include "main/decoder_state.h"

decoder_state_record decoder_state;
