// What the tests and the benchmark ask of the viewer's input that the viewer
// itself never does: whether a file is attached, and a jump to an offset.
#pragma once

#include <cstdio>

#include "main/decoder_state.h"

inline bool input_is_open() { return decoder_state.input.file != nullptr; }

// Moves to a file offset, as fseek(SEEK_SET) would; the buffer is emptied.
inline void input_seek(long offset) {
    input_stream& in = decoder_state.input;
    if (in.file != nullptr) std::fseek(in.file, offset, SEEK_SET);
    in.next = in.buffer;
    in.end = in.buffer;
    in.file_base = offset;
}
