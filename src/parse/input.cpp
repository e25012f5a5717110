// The input file behind the viewer's own buffer.

#include "parse/input.h"

#include <cstring>

#include "platform/platform.h"

void input_open_file(FILE* file) {
    input_stream& in = decoder_state.input;
    in.file = file;
    in.next = in.buffer;
    in.end = in.buffer;
    in.file_base = 0;
    if (file != nullptr) {
        long at = std::ftell(file);
        in.file_base = at < 0 ? 0 : at;
    }
}

void input_close() {
    input_stream& in = decoder_state.input;
    if (in.file != nullptr) std::fclose(in.file);
    in.file = nullptr;
    in.next = in.buffer;
    in.end = in.buffer;
}

long input_tell() {
    const input_stream& in = decoder_state.input;
    return in.file_base + static_cast<long>(in.next - in.buffer);
}

int input_refill() {
    input_stream& in = decoder_state.input;
    if (in.file == nullptr) return EOF;
    in.file_base += static_cast<long>(in.end - in.buffer);
    platform_input_may_wait(fileno(in.file));
    size_t got = std::fread(in.buffer, 1, sizeof in.buffer, in.file);
    in.next = in.buffer;
    in.end = in.buffer + got;
    if (got == 0) return EOF;
    return *in.next++;
}

size_t input_read(uint8_t* out, size_t n) {
    input_stream& in = decoder_state.input;
    size_t done = 0;
    while (done < n) {
        size_t have = static_cast<size_t>(in.end - in.next);
        if (have == 0) {
            int c = input_refill();
            if (c == EOF) break;
            out[done++] = static_cast<uint8_t>(c);
            continue;
        }
        size_t take = have < n - done ? have : n - done;
        std::memcpy(out + done, in.next, take);
        in.next += take;
        done += take;
    }
    return done;
}
