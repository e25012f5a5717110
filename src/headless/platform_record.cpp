/*
 * Keeps one shared record, record_platform, that port writes and console calls add to and scripted
 * answers are taken from, while port writes also go on to the simulated board. A caller resets it,
 * then fills in keys and input pieces, since the reset replaces the whole record, and catches
 * run_stopped when the run ends.
 */
#include "headless/platform_record.h"

#include <unistd.h>

#include "board/board_ports.h"
#include "board/pixel.h"
#include "platform/platform.h"
#include "sim_board/sim_board.h"

record_platform_state record_platform;

void record_platform_reset() {
    // The empty braces zero the counters and leave input_feed at -1, but also make record_writes
    // false, so it is switched on afterwards.
    record_platform = record_platform_state{};
    record_platform.record_writes = true;
    sim_board_reset();
}

void out_byte(uint16_t port, uint8_t value) {
    // Logged even when record_writes is false; any nonzero value counts as on.
    if (port == PORT_DISPLAY) record_platform.calls += value == 0 ? '0' : '1';
    if (record_platform.record_writes) record_platform.writes.push_back({port, value, false});
    sim_board_out_byte(port, value);
}

void out_word(uint16_t port, uint16_t value) {
    if (record_platform.record_writes) record_platform.writes.push_back({port, value, true});
    sim_board_out_word(port, value);
}

// Every write of the run, one by one, so that the record shows exactly the
// port sequence the pixels stand for.
void out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r, const uint8_t* g,
                const uint8_t* b, ptrdiff_t stride) {
    out_pixels_one_by_one(row, rows, column, count, r, g, b, stride);
}

int16_t console_key_waiting() {
    record_platform.calls += 'w';
    ++record_platform.status_polls;
    return record_platform.keys_waiting > 0 ? 1 : 0;
}

int16_t console_read_key() {
    record_platform.calls += 'r';
    if (record_platform.keys_waiting > 0) --record_platform.keys_waiting;
    // An exhausted script answers 0x1A on every further read. keys_waiting does not matter here: a
    // queued key is returned even when it is 0.
    if (record_platform.keys.empty()) return 0x1A;
    int16_t key = record_platform.keys.front();
    record_platform.keys.erase(record_platform.keys.begin());
    return key;
}

void console_put_char(int16_t c) {
    record_platform.calls += c == 7 ? 'b' : 'c';
    if (c == 7) ++record_platform.bells;
}

void console_write_text(const char* text, size_t length) {
    record_platform.text.append(text, length);
}

void text_display_off() {
    record_platform.calls += 'o';
    ++record_platform.text_off_calls;
}
void text_display_on() {
    record_platform.calls += 'n';
    ++record_platform.text_on_calls;
}

void platform_input_may_wait(int) {
    record_platform_state& r = record_platform;
    if (r.input_feed < 0) return;
    // With two pieces, the first two calls write and the third closes the end; the -1 makes later
    // calls return at once.
    if (r.pieces_sent == r.input_pieces.size()) {
        close(r.input_feed);
        r.input_feed = -1;
        return;
    }
    const std::string& piece = r.input_pieces[r.pieces_sent++];
    // One write may take only part of a piece, so the remainder is offered again.
    for (size_t done = 0; done < piece.size();) {
        ssize_t n = write(r.input_feed, piece.data() + done, piece.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void platform_exit(int code) {
    // Throwing keeps control from returning to the code that asked to exit.
    throw run_stopped{code};
}
