// The fast form of the bit reader, used by the MCU decoders: a wide window
// of bits peeked from the input buffer, with the byte-at-a-time reader's
// exact state restored whenever anything else is to see it.
//
// The byte-at-a-time reader (read_bits) fetches a byte only when it needs
// one of its bits. After it has consumed T bits of the data since the last
// point where bit_count was 0, it has therefore fetched exactly the bytes
// holding those bits, bit_count is the number of their bits not yet
// consumed (0..7), and bit_buf ends with the last two data bytes fetched.
// The window keeps more bytes than that: every data byte it fetched (FF 00
// unstuffed to FF) is shifted into acc, and nbits counts the bits of acc
// not yet consumed. window_store gives back the nbits / 8 whole bytes that
// the byte-at-a-time reader would not yet have fetched, which leaves
// bit_count, bit_buf and the input position exactly as that reader would.
//
// The window never fetches a byte that could end the run: it stops before
// any FF not followed by 00 (a marker), before the end of the buffer and at
// end of file. A symbol that might need bits beyond the window is decoded
// by the byte-at-a-time code itself (huff_decode, take_bits), between a
// window_store and a window_load, so every error is met at the same bit
// and with the same message.
#pragma once

#include <cstring>

#include "entropy/bits.h"
#include "entropy/entropy.h"
#include "main/decoder_state.h"

// Lives in the decoder's registers for the time of one MCU.
struct bit_window {
    uint64_t acc;         // the data bytes fetched, last one lowest
    int nbits;            // unconsumed bits: the low nbits of acc
    const uint8_t* next;  // the next input byte
    const uint8_t* end;   // the end of the input buffer
};

// Bits the window tries to hold before each symbol: the longest code (16)
// and the largest additional-bits size (15) with one bit to spare. At most
// 48 are held, so acc also keeps the two bytes below them for bit_buf.
constexpr int WINDOW_WANT = 32;
constexpr int WINDOW_MOST = 48;

inline void window_load(bit_window& w) {
    const decoder_state_record& ds = decoder_state;
    w.acc = ds.bit_buf;
    w.nbits = ds.bit_count;
    w.next = ds.input.next;
    w.end = ds.input.end;
}

inline void window_store(const bit_window& w) {
    decoder_state_record& ds = decoder_state;
    const int unfetch = w.nbits >> 3;
    const uint8_t* next = w.next;
    // A data byte FF stood in the file as FF 00.
    for (int j = 0; j < unfetch; ++j) next -= ((w.acc >> (8 * j)) & 0xFF) == 0xFF ? 2 : 1;
    ds.input.next = next;
    ds.bit_count = static_cast<int16_t>(w.nbits & 7);
    ds.bit_buf = static_cast<uint16_t>(w.acc >> (8 * unfetch));
}

// Fetches whole data bytes while nbits <= WINDOW_MOST - 8, stopping early
// at anything that is not plain data: the exact byte-by-byte form.
inline void window_fill_bytes(bit_window& w) {
    while (w.nbits <= WINDOW_MOST - 8) {
        if (w.end - w.next < 2) return;
        const uint8_t c = w.next[0];
        if (c == 0xFF) {
            if (w.next[1] != 0) return;  // a marker: left to the byte reader
            w.next += 2;
        } else {
            w.next += 1;
        }
        w.acc = w.acc << 8 | c;
        w.nbits += 8;
    }
}

// The same, called before every symbol: in the common case (8 bytes left
// in the buffer, none of the bytes taken is FF) it takes as many whole
// bytes as fit, 0 to 6, in one unaligned load and without a branch that
// depends on the data, so the hot loops meet no unpredictable branch here.
inline void window_fill(bit_window& w) {
    if (w.end - w.next >= 8) {
        uint64_t raw;
        std::memcpy(&raw, w.next, 8);
        raw = __builtin_bswap64(raw);  // the next 8 bytes, first one highest
        const int take = (WINDOW_MOST - w.nbits) >> 3;  // 0..6 bytes
        // The FF bytes of raw: 0x80 in every byte whose complement is 0
        // (a false mark can only lie above a true one, which just sends
        // the bytes the exact way).
        const uint64_t inverse = ~raw;
        const uint64_t marks = (inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull;
        const uint64_t taken_bytes = ~(~0ull >> (8 * take));
        if ((marks & taken_bytes) == 0) {
            w.acc = w.acc << (8 * take) | (raw >> 1 >> (63 - 8 * take));
            w.nbits += 8 * take;
            w.next += take;
            return;
        }
    }
    window_fill_bytes(w);
}

inline unsigned window_peek(const bit_window& w, int n) {
    return static_cast<unsigned>(w.acc >> (w.nbits - n)) & ((1u << n) - 1u);
}

// The canonical decoding of huff_decode on bits already in the window
// (at least 17 are there). Returns -1 where huff_decode would end the run,
// so that the caller lets huff_decode itself do so.
template <int HUFFVAL_ROOM>
inline int window_decode_long(const huff_table_of<HUFFVAL_ROOM>& t, bit_window& w) {
    int used = t.first_len;
    uint16_t code = static_cast<uint16_t>(window_peek(w, used));
    int l = t.first_index;
    while (l < 16 && code >= t.code_end[l]) {
        ++used;
        code = static_cast<uint16_t>(code * 2u + ((w.acc >> (w.nbits - used)) & 1u));
        ++l;
    }
    if (l >= 16) return -1;
    int symbol;
    if (code < 1024) {
        symbol = t.value_by_code[code];
    } else {
        int index = t.valptr[l] + code - t.mincode[l];
        if (index < 0 || index >= HUFFVAL_ROOM) return -1;
        symbol = t.huffval[index];
    }
    w.nbits -= used;
    return symbol;
}

// The byte-at-a-time steps, kept out of line and away from the window, so
// that the hot loops stay small and keep the window in registers.
template <int HUFFVAL_ROOM>
[[gnu::noinline]] int huff_decode_out_of_line(const huff_table_of<HUFFVAL_ROOM>& t) {
    return huff_decode(t);
}

[[gnu::noinline]] inline unsigned take_bits_out_of_line(int n) {
    return take_bits(static_cast<int16_t>(n));
}

// One symbol, exactly as huff_decode would decode it.
template <int HUFFVAL_ROOM>
inline int window_symbol(const huff_table_of<HUFFVAL_ROOM>& t, bit_window& w) {
    window_fill(w);
    if (w.nbits >= WINDOW_WANT) {
        const unsigned e = t.look[window_peek(w, LOOK_BITS)];
        if (e != 0) {
            w.nbits -= static_cast<int>(e >> 8);
            return static_cast<int>(e & 0xFF);
        }
        const int symbol = window_decode_long(t, w);
        if (symbol >= 0) return symbol;
    }
    window_store(w);
    const int symbol = huff_decode_out_of_line(t);
    window_load(w);
    return symbol;
}

// n additional bits (0..15), exactly as take_bits would take them.
inline unsigned window_bits(bit_window& w, int n) {
    if (w.nbits >= n) {
        w.nbits -= n;
        return static_cast<unsigned>(w.acc >> w.nbits) & bit_mask[n];
    }
    window_store(w);
    const unsigned b = take_bits_out_of_line(n);
    window_load(w);
    return b;
}

// The EXTEND procedure (F.2.2.1) on n additional bits.
inline int16_t window_extend(bit_window& w, int n) {
    const uint16_t b = static_cast<uint16_t>(window_bits(w, n));
    if (b < extend_half[n]) return static_cast<int16_t>(b + extend_offset[n]);
    return static_cast<int16_t>(b);
}
