// The fast form of the bit reader, used by the MCU decoders: a wide window
// of bits peeked from the input buffer, with the byte-at-a-time reader's
// exact state restored whenever anything else is to see it.
//
// The byte-at-a-time reader (read_bits) fetches a byte only when it needs
// one of its bits. After it has consumed T bits of the data since the last
// point where bit_count was 0, it has therefore fetched exactly the bytes
// holding those bits, bit_count is the number of their bits not yet
// consumed (0..7), and bit_buf ends with the last two data bytes fetched.
// The window fetches more bytes than that (FF 00 unstuffed to FF): bits
// holds the unconsumed bits, nbits counts them. window_store gives back
// the nbits / 8 whole bytes that the byte-at-a-time reader would not yet
// have fetched, which leaves bit_count, bit_buf and the input position
// exactly as that reader would.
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

// Lives in the decoder's registers for the time of one MCU, or of a run of
// MCUs decoded in one call.
struct bit_window {
    uint64_t bits;         // unconsumed bits from the top; below them zeros or the next stream bits
    int nbits;             // how many: 0..63
    const uint8_t* next;   // the next input byte not fetched into bits
    const uint8_t* end;    // the end of the input buffer
    const uint8_t* start;  // the input position at window_load
    uint16_t start_buf;    // bit_buf at window_load
};

// Bits the window must hold for a symbol to be decoded without the byte
// reader: the longest code (16 bits, 17 with the bit that shows a code
// matched none) and the largest additional-bits size (15).
constexpr int WINDOW_WANT = 32;

inline void window_load(bit_window& w) {
    const decoder_state_record& ds = decoder_state;
    w.nbits = ds.bit_count;
    // The low bit_count bits of bit_buf, moved to the top (none: 0).
    w.bits = static_cast<uint64_t>(ds.bit_buf) << 48 << (16 - ds.bit_count);
    w.next = ds.input.next;
    w.end = ds.input.end;
    w.start = w.next;
    w.start_buf = ds.bit_buf;
}

inline void window_store(const bit_window& w) {
    decoder_state_record& ds = decoder_state;
    // Give back the whole bytes not yet needed; a data byte FF stood in
    // the file as FF 00.
    const int unfetch = w.nbits >> 3;
    // The whole unconsumed bytes, last fetched lowest, and their complement,
    // whose zero bytes are exactly the FF bytes (the bytes above the whole
    // ones are 0 in whole, so FF in inverse, and count as none).
    const uint64_t unconsumed = w.bits >> 1 >> (63 - w.nbits);
    const uint64_t whole = unconsumed & (~0ull >> 1 >> (63 - 8 * unfetch));
    const uint64_t inverse = ~whole;
    // Exactly the zero bytes of inverse get their high bit set here.
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t zero = ~(((inverse & low7) + low7) | inverse | low7);
    // Their count: the marks (one bit per byte) summed by one multiplication.
    const int stuffed = static_cast<int>(((zero >> 7) * 0x0101010101010101ull) >> 56);
    const uint8_t* const next = w.next - unfetch - stuffed;
    ds.input.next = next;
    ds.bit_count = static_cast<int16_t>(w.nbits & 7);
    // bit_buf ends with the last two data bytes fetched. Those fetched since
    // window_load are read back from the buffer: between start and next
    // lie whole encoded data bytes, and an FF there always begins an FF 00.
    uint16_t buf = w.start_buf;
    const uint8_t* q = next;
    uint8_t last[2] = {0, 0};
    int kept = 0;
    while (kept < 2 && q > w.start) {
        if (q - 2 >= w.start && q[-1] == 0 && q[-2] == 0xFF) {
            last[kept] = 0xFF;
            q -= 2;
        } else {
            last[kept] = q[-1];
            q -= 1;
        }
        ++kept;
    }
    if (kept == 2) buf = static_cast<uint16_t>(last[1] << 8 | last[0]);
    if (kept == 1) buf = static_cast<uint16_t>(buf << 8 | last[0]);
    ds.bit_buf = buf;
}

// Fetches whole data bytes while fewer than 56 bits are held, stopping
// early at anything that is not plain data: the exact byte-by-byte form.
inline void window_fill_bytes(bit_window& w) {
    while (w.nbits < 56) {
        if (w.end - w.next < 2) return;
        const uint8_t c = w.next[0];
        if (c == 0xFF) {
            if (w.next[1] != 0) return;  // a marker: left to the byte reader
            w.next += 2;
        } else {
            w.next += 1;
        }
        w.bits |= static_cast<uint64_t>(c) << (56 - w.nbits);
        w.nbits += 8;
    }
}

// The same, called before every symbol. In the common case (8 bytes left
// in the buffer, none of them FF) it tops the window up to 56..63 bits with
// one unaligned load and no branch that depends on the data: the bits of
// the 8 bytes go right below the unconsumed ones, the whole bytes among
// them are counted as fetched, and the bits of a partly taken byte sit
// below the window as the same stream bits the next fill puts there.
inline void window_fill(bit_window& w) {
    if (w.end - w.next >= 8) {
        uint64_t raw;
        std::memcpy(&raw, w.next, 8);
        raw = __builtin_bswap64(raw);  // first byte highest
        // 0x80 in every byte whose complement is 0, that is every FF (a
        // false mark beside a true one only sends the bytes the exact way).
        const uint64_t inverse = ~raw;
        if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
            w.bits |= raw >> w.nbits;
            w.next += (63 - w.nbits) >> 3;
            w.nbits |= 56;
            return;
        }
    }
    window_fill_bytes(w);
}

// The next n bits (1..32); the window holds at least n.
inline unsigned window_peek(const bit_window& w, int n) {
    return static_cast<unsigned>(w.bits >> (64 - n));
}

inline void window_consume(bit_window& w, int n) {
    w.bits <<= n;
    w.nbits -= n;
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
        code = static_cast<uint16_t>(code * 2u + ((w.bits >> (63 - used)) & 1u));
        ++used;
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
    window_consume(w, used);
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
            window_consume(w, static_cast<int>(e >> 8));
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
        const unsigned b = static_cast<unsigned>(w.bits >> 1 >> (63 - n));  // 0 for n = 0
        window_consume(w, n);
        return b;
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
