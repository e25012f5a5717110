// The one input position that the marker scanner and the bit reader share.
#pragma once

#include <cstddef>
#include <cstdio>

#include "main/decoder_state.h"

// Attaches an open file (or nullptr) to decoder_state.input, with an empty
// buffer; the next byte read is the one at the file's current position.
void input_open_file(FILE* file);
// Closes the file, if one is open.
void input_close();
// The file offset of the next byte get_byte would return.
long input_tell();
// Refills the empty buffer; returns the next byte, or EOF at end of file.
int input_refill();
// Reads up to n bytes into out, as fread would; returns how many were read.
size_t input_read(uint8_t* out, size_t n);

// A byte 0..255, or EOF.
inline int get_byte() {
    input_stream& in = decoder_state.input;
    if (in.next < in.end) return *in.next++;
    return input_refill();
}
