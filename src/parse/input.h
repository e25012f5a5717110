// The one input position that the marker scanner and the bit reader share.
#pragma once

#include <cstdio>

#include "main/decoder_state.h"

// A byte 0..255, or EOF; straight from the stream's buffer, no lock taken.
inline int get_byte() {
    return getc_unlocked(decoder_state.input);
}
