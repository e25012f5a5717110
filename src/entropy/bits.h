// The inline steps of the per-coefficient path: taking bits from the
// buffer, and Huffman symbol decoding (ISO/IEC 10918-1, F.2.2.3).
#pragma once

#include "entropy/entropy.h"

// n bits (0..16), from the buffer while it holds them.
inline uint16_t take_bits(int16_t n) {
    decoder_state_record& ds = decoder_state;
    if (ds.bit_count >= n) {
        ds.bit_count = static_cast<int16_t>(ds.bit_count - n);
        return static_cast<uint16_t>((ds.bit_buf >> ds.bit_count) & bit_mask[n]);
    }
    return read_bits(n);
}

inline uint16_t take_bit() {
    decoder_state_record& ds = decoder_state;
    if (ds.bit_count > 0) {
        --ds.bit_count;
        return static_cast<uint16_t>((ds.bit_buf >> ds.bit_count) & 1u);
    }
    return read_bits(1);
}

// One symbol: first_len bits at once, then one bit per extra length until
// the code lies below code_end of its length.
template <int HUFFVAL_ROOM>
inline int16_t huff_decode(const huff_table_of<HUFFVAL_ROOM>& table) {
    decoder_state_record& ds = decoder_state;
    uint16_t code;
    if (ds.bit_count > table.first_index) {
        ds.bit_count = static_cast<int16_t>(ds.bit_count - table.first_len);
        code = static_cast<uint16_t>((ds.bit_buf >> ds.bit_count) & bit_mask[table.first_len]);
    } else {
        code = read_bits(table.first_len);
    }
    int16_t l = table.first_index;
    while (l < 16 && code >= table.code_end[l]) {
        code = static_cast<uint16_t>(code * 2u + take_bit());
        ++l;
    }
    // No code of 16 bits or fewer matched: an incomplete table or bad data.
    if (l >= 16) fail_bad_code();
    if (code < 1024) return table.value_by_code[code];
    int index = table.valptr[l] + code - table.mincode[l];
    // Only a table whose counts overfill its code space or its room gets here.
    if (index < 0 || index >= HUFFVAL_ROOM) fail_bad_code();
    return table.huffval[index];
}

// The EXTEND procedure (F.2.2.1): s bits as a signed value of size s.
inline int16_t receive_extend(int16_t s) {
    uint16_t b = take_bits(s);
    if (b < extend_half[s]) return static_cast<int16_t>(b + extend_offset[s]);
    return static_cast<int16_t>(b);
}
