// The recording platform for tests and the fuzz target: every port write is
// kept in order and also reaches the simulated board; the console is
// scripted; the end of a run becomes an exception the caller can catch, so
// whole runs happen inside one process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct port_write {
    uint16_t port;
    uint16_t value;
    bool word;  // out_word rather than out_byte
    bool operator==(const port_write&) const = default;
};

struct run_stopped {
    int code;
};

struct record_platform_state {
    std::vector<port_write> writes;
    std::string text;           // every byte the viewer wrote to the console
    std::vector<int16_t> keys;  // answers for console_read_key, in order
    int16_t keys_waiting;       // how many of them console_key_waiting reports
    int status_polls;           // console_key_waiting calls
    int bells;
    int text_off_calls;
    int text_on_calls;
    bool record_writes;         // false skips keeping writes (large pictures)
    // The console and text-screen calls and the board display switches, in
    // the order they happened: 'o' text off, 'n' text on, 'w' key status,
    // 'r' key read, 'b' bell, 'c' other character, '1'/'0' display on/off.
    std::string calls;
    // The input's pace, for a run that reads a pipe whose writing end is
    // input_feed: each time the viewer is about to read its input, the next
    // of input_pieces is written there, and after the last one the end is
    // closed. So every read of the viewer ends exactly at a piece's end.
    int input_feed = -1;
    std::vector<std::string> input_pieces;
    size_t pieces_sent;
};

extern record_platform_state record_platform;

// Empties the record, resets the simulated board to its power-on state.
void record_platform_reset();
