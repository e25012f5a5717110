// The bit reader and Huffman symbol decoding (ISO/IEC 10918-1, F.2.2.3 to
// F.2.2.5, byte stuffing F.1.2.3): a window of up to 63 bits of the
// entropy-coded data, fetched from the input buffer ahead of need.
//
// Between any two steps:
//  W1  0 <= nbits <= 63, and the top nbits bits of `bits` are the stream's
//      next bits, FF 00 already unstuffed to FF;
//  W2  the bits below them are 0 or the stream's bits that follow (a fill
//      ORs whole bytes in right below the unconsumed bits, and a byte that
//      only partly fits leaves its first bits there for the next fill);
//  W3  the whole unconsumed bytes all came from the current input buffer.
//
// Fetching ahead must not change what the viewer does at a marker, at the
// buffer's end or at the end of the file, where a reader that fetches a
// byte only when it needs one of its bits stops. So the fast fills fetch
// only plain data inside the buffer: they stop before an FF not followed
// by 00 and before the buffer's last byte. A symbol or value that may need
// more bits than the window holds takes the exact way: one data byte at a
// time, through the input itself, only when one of its bits is needed
// (window_fetch_byte), with that reader's messages; it leaves at most 7
// bits, which keeps W3 across a buffer refill. Before anything else reads
// the input (the restart marker search, the marker scanner after the scan)
// the whole unconsumed bytes are given back (window_give_back), which puts
// the input exactly behind the last byte that had a bit consumed.
#pragma once

#include <bit>
#include <cassert>
#include <cstring>

#include "entropy/entropy.h"
#include "main/decoder_state.h"

// Lives in the decoder's registers for the time of one MCU; bits and
// nbits are decoder_state.reader, next and end the input's.
struct bit_window {
    uint64_t bits;
    int nbits;
    const uint8_t* next;  // the next input byte not fetched into bits
    const uint8_t* end;   // the end of the input buffer
};

// Bits the window must hold for a symbol and its additional bits to be
// taken without the exact way: a code is found within 17 bits (16, and
// the 17th that shows a code matched none), and a value has up to 15.
constexpr int WINDOW_WANT = 32;

inline void window_load(bit_window& w) {
    const decoder_state_record& ds = decoder_state;
    w.bits = ds.reader.bits;
    w.nbits = ds.reader.count;
    w.next = ds.input.next;
    w.end = ds.input.end;
}

inline void window_store(const bit_window& w) {
    decoder_state_record& ds = decoder_state;
    assert(w.nbits >= 0 && w.nbits <= 63);
    ds.reader.bits = w.bits;
    ds.reader.count = w.nbits;
    ds.input.next = w.next;
}

// Fetches whole data bytes while fewer than 56 bits are held, stopping
// early at anything that is not plain data inside the buffer.
inline void window_fill_bytes(bit_window& w) {
    while (w.nbits < 56) {
        if (w.end - w.next < 2) return;
        const uint8_t c = w.next[0];
        if (c == 0xFF) {
            if (w.next[1] != 0) return;  // a marker: left to the exact way
            w.next += 2;
        } else {
            w.next += 1;
        }
        w.bits |= static_cast<uint64_t>(c) << (56 - w.nbits);
        w.nbits += 8;
    }
}

// Eight input bytes as one value, the first byte highest: one load, and on
// a little-endian machine a byte swap.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a machine of one byte order");
inline uint64_t load_big_endian_64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The same, called before every symbol. In the common case (8 bytes left
// in the buffer, none of them FF) it tops the window up to 56..63 bits with
// one unaligned load and no branch that depends on the data: the bits of
// the 8 bytes go right below the unconsumed ones, the whole bytes among
// them are counted as fetched, and the bits of a partly taken byte sit
// below the window as W2 allows.
inline void window_fill(bit_window& w) {
    if (w.end - w.next >= 8) {
        const uint64_t raw = load_big_endian_64(w.next);
        // 0x80 in every byte whose complement is 0, that is every FF (a
        // false mark beside a true one only sends the bytes the plain way).
        const uint64_t inverse = ~raw;
        if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
            w.bits |= raw >> w.nbits;
            w.next += (63 - w.nbits) >> 3;
            w.nbits |= 56;  // nbits + 8 x the whole bytes added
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
    assert(n >= 0 && n <= w.nbits);
    w.bits <<= n;
    w.nbits -= n;
}

// The exact way: one more data byte, read through the input; FF 00 is a
// data byte FF, FF and anything else a marker where data was needed.
// Ends the run at a marker or at the end of the file.
void window_fetch_byte(bit_window& w);
// Gives the whole unconsumed bytes back to the input, leaving 0..7 bits.
void window_give_back(bit_window& w);
// Ends the run, with the input where a byte-at-a-time reader would stand:
// behind the byte that holds the last of the first `looked_at` bits.
[[noreturn]] void window_fail_bad_code(bit_window w, int looked_at);
// Ends the run on a DC size symbol above 15, which the window has taken.
[[noreturn]] void window_fail_dc_size(bit_window w, int size);

// A look entry: code length << 8 | symbol, never 0 for a code.
constexpr uint16_t look_entry(int length, int symbol) {
    return static_cast<uint16_t>(length << 8 | symbol);
}
constexpr int look_length(unsigned e) { return static_cast<int>(e >> 8); }
constexpr int look_symbol(unsigned e) { return static_cast<int>(e & 0xFF); }

// A coefficient entry, for decoding AC data with its values. Low to high:
// the bits taken (6 bits: the code, and its additional bits too when they
// lie within the LOOK_BITS bits), so that the shift that consumes them
// needs no more than a mask of the entry, which a machine whose shifts
// take the count mod 64 does for free; the run of zeros before the
// coefficient (6 bits); the count of its additional bits still to be read
// (4 bits); and its value as 16 bits when it was taken with the code. ZRL
// is a run of 15 before a zero coefficient, which lands on a zero already
// there; end of block a run of 63, which carries any position past the
// block, so that the one check of the position ends the block for both. 0
// is no code within the bits.
constexpr int COEFFICIENT_END_RUN = 63;
constexpr uint32_t coefficient_value_entry(int run, int taken, int16_t value) {
    return static_cast<uint32_t>(taken) | static_cast<uint32_t>(run) << 6 |
           static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
}
// A coefficient whose `size` additional bits are still to be read.
constexpr uint32_t coefficient_pending_entry(int run, int taken, int size) {
    return static_cast<uint32_t>(taken) | static_cast<uint32_t>(run) << 6 | static_cast<uint32_t>(size) << 12;
}
// The same for an AC symbol.
constexpr uint32_t coefficient_entry(int symbol, int taken) {
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (size == 0 && run != 15) return coefficient_value_entry(COEFFICIENT_END_RUN, taken, 0);
    return coefficient_pending_entry(run, taken, size);
}
constexpr int coefficient_taken(uint32_t e) { return static_cast<int>(e & 63); }
constexpr int coefficient_run(uint32_t e) { return static_cast<int>(e >> 6 & 63); }
constexpr int coefficient_pending(uint32_t e) { return static_cast<int>(e >> 12 & 15); }
constexpr bool coefficient_has_pending(uint32_t e) { return (e & 0xF000u) != 0; }
constexpr int16_t coefficient_value(uint32_t e) { return static_cast<int16_t>(e >> 16); }

// A skip entry, for passing over AC data without its values. Four bytes,
// low to high: the bits taken by the first symbol and by a second one
// whose code also lies in the SKIP_BITS bits, with their additional bits,
// and the zig-zag positions they advance (run + 1, 16 for ZRL, 64 for end
// of block); then the same two for the first symbol alone. With no second
// symbol, or a first that ends the block, both halves are the same. The
// bits of both come lowest, so that the shift that consumes them needs no
// more than a mask of the entry.
constexpr uint32_t skip_entry(int both_length, int both_advance, int first_length, int first_advance) {
    return static_cast<uint32_t>(both_length) | static_cast<uint32_t>(both_advance) << 8 |
           static_cast<uint32_t>(first_length) << 16 | static_cast<uint32_t>(first_advance) << 24;
}
constexpr int skip_both_length(uint32_t e) { return static_cast<int>(e & 0xFF); }
constexpr int skip_both_advance(uint32_t e) { return static_cast<int>(e >> 8 & 0xFF); }
constexpr int skip_first_length(uint32_t e) { return static_cast<int>(e >> 16 & 0xFF); }
constexpr int skip_first_advance(uint32_t e) { return static_cast<int>(e >> 24); }
// The most bits one skip entry takes: an 11-bit code and 15 additional
// bits, or two symbols whose codes lie in the 11 bits and the second's
// up to 15 additional bits.
constexpr int SKIP_ENTRY_MOST = SKIP_BITS + 15;

// The one canonical decoding (F.2.2.3, Figure F.16): first_len bits, then
// one bit more at a time until the code lies below code_end of its length.
// `bits` holds the stream's next bits from the top, `available` of them.
// Returns look_entry(length, symbol); 0 when a bit beyond `available` is
// needed; minus the bits looked at when none of 16 lengths matched (17
// bits) or when the code's symbol would lie outside the table's room (a
// table whose counts overfill it). The table builder and both ways of
// decoding use it, whatever the table, however malformed.
// A caller that knows no code shorter than `shortest` bits matches (a
// look-up found none) starts there.
template <int HUFFVAL_ROOM>
inline int canonical_decode(const huff_table_of<HUFFVAL_ROOM>& t, uint64_t bits, int available, int shortest = 1) {
    // The first look-up takes first_len bits at once; l is that length's
    // place in the per-length arrays.
    int used = t.first_len;
    int l = t.first_len - 1;
    if (shortest > used) {
        used = shortest;
        l = shortest - 1;
    }
    if (used > available) return 0;
    unsigned code = static_cast<unsigned>(bits >> (64 - used));
    while (l < 16 && code >= t.code_end[l]) {
        if (used >= available) return 0;
        code = code * 2u + static_cast<unsigned>((bits >> (63 - used)) & 1u);
        ++used;
        ++l;
    }
    if (l >= 16) return -used;
    int symbol;
    if (code < 1024) {
        symbol = t.value_by_code[code];
    } else {
        const int index = t.valptr[l] + static_cast<int>(code) - t.mincode[l];
        if (index < 0 || index >= HUFFVAL_ROOM) return -used;
        symbol = t.huffval[index];
    }
    return look_entry(used, symbol & 0xFF);
}

// A symbol whose code may need bits beyond the window, on the reader in
// decoder_state: fetched a byte at a time as the decoding asks for them.
// Out of line, away from the hot loops, and the window is handed over
// through decoder_state, so that the hot loops' copy never has its address
// taken and stays in registers.
template <int HUFFVAL_ROOM>
[[gnu::noinline]] int reader_symbol_exact(const huff_table_of<HUFFVAL_ROOM>& t) {
    bit_window w;
    window_load(w);
    for (;;) {
        const int e = canonical_decode(t, w.bits, w.nbits);
        if (e > 0) {
            window_consume(w, look_length(static_cast<unsigned>(e)));
            window_store(w);
            return look_symbol(static_cast<unsigned>(e));
        }
        if (e < 0) window_fail_bad_code(w, -e);
        window_fetch_byte(w);
    }
}

[[gnu::noinline]] inline unsigned reader_bits_exact(int n) {
    bit_window w;
    window_load(w);
    while (w.nbits < n) window_fetch_byte(w);
    const unsigned b = static_cast<unsigned>(w.bits >> 1 >> (63 - n));  // 0 for n = 0
    window_consume(w, n);
    window_store(w);
    return b;
}

// One symbol.
template <int HUFFVAL_ROOM>
inline int window_symbol(const huff_table_of<HUFFVAL_ROOM>& t, bit_window& w) {
    window_fill(w);
    if (w.nbits >= WINDOW_WANT) {
        unsigned e = t.look[window_peek(w, LOOK_BITS)];
        if (e == 0) {
            // A code longer than LOOK_BITS; W1 gives the 17 bits it may need.
            const int long_code = canonical_decode(t, w.bits, w.nbits, LOOK_BITS + 1);
            if (long_code < 0) window_fail_bad_code(w, -long_code);
            e = static_cast<unsigned>(long_code);
        }
        window_consume(w, look_length(e));
        return look_symbol(e);
    }
    // Fewer bits than a code may need: the data stops within them, at a
    // marker (the end of a restart interval) or at the buffer's end. A code
    // that lies within the bits held is found by the look-up all the same,
    // whatever stands below them (W2); only one that may reach past them
    // takes the exact way.
    const unsigned near_end = t.look[window_peek(w, LOOK_BITS)];
    if (near_end != 0 && look_length(near_end) <= w.nbits) {
        window_consume(w, look_length(near_end));
        return look_symbol(near_end);
    }
    window_store(w);
    const int symbol = reader_symbol_exact(t);
    window_load(w);
    return symbol;
}

// n additional bits (0..15).
inline unsigned window_bits(bit_window& w, int n) {
    if (w.nbits >= n) {
        const unsigned b = static_cast<unsigned>(w.bits >> 1 >> (63 - n));  // 0 for n = 0
        window_consume(w, n);
        return b;
    }
    window_store(w);
    const unsigned b = reader_bits_exact(n);
    window_load(w);
    return b;
}

// The EXTEND procedure (F.2.2.1): n additional bits b as a signed value.
inline int16_t extend(unsigned b, int n) {
    const unsigned half = (1u << n) >> 1;  // 0 for n = 0
    return static_cast<int16_t>(b < half ? b - ((1u << n) - 1u) : b);
}
