// The input file behind the viewer's own buffer.

#include "parse/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

// Hands out file bytes from a buffer and keeps the file offset of the next one known. Bytes from
// next up to end are unread, and file_base is the offset of buffer[0]. Opening, seeking and
// closing leave the buffer empty, so the next read goes through input_refill, which gives EOF when
// no file is attached.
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

// The FILE itself already stands past the buffered bytes, so the count starts at the base: 4096
// with 10 bytes taken gives 4106.
long input_tell() {
    const input_stream& in = decoder_state.input;
    return in.file_base + static_cast<long>(in.next - in.buffer);
}

namespace {

// What the descriptor holds now, up to n bytes, waiting only while it holds
// none: a pipe or a slow device hands over its bytes as they come. Only a
// read that brought nothing and is no end of file (a signal, a descriptor
// another program made non-blocking) is tried again.
ssize_t read_what_has_come(int fd, uint8_t* out, size_t n) {
    while (true) {
        ssize_t got = read(fd, out, n);
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, -1);
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

}  // namespace

// The report and the board follow the input as it comes, where a read of
// the whole buffer would wait for 64 KB of a pipe; where each read ends
// changes nothing of what is decoded. The descriptor is read directly, so
// the stream's own buffer stays empty and its position the file's; a
// stream with no descriptor (in memory) keeps no one waiting.
int input_refill() {
    input_stream& in = decoder_state.input;
    if (in.file == nullptr) return EOF;
    in.file_base += static_cast<long>(in.end - in.buffer);
    in.next = in.buffer;
    in.end = in.buffer;
    const int fd = fileno(in.file);
    platform_input_may_wait(fd);
    const ssize_t got = fd >= 0 ? read_what_has_come(fd, in.buffer, sizeof in.buffer)
                                : static_cast<ssize_t>(std::fread(in.buffer, 1, sizeof in.buffer, in.file));
    if (got <= 0) return EOF;
    in.end = in.buffer + got;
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
            // input_refill has already taken this byte out of the buffer; the next pass copies
            // what follows it.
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
