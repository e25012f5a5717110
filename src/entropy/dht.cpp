// Huffman table segments (ISO/IEC 10918-1, B.2.4.2) and the decoding
// tables built from it (Annex C; F.2.2.3).

#include <cstring>

#include "entropy/bit_window.h"
#include "entropy/entropy.h"
#include "main/report.h"
#include "parse/parse.h"

namespace {

struct built_table {
    int16_t first_len;
    int16_t count[16];
    uint16_t mincode[16];
    uint16_t code_end[16];
    int16_t valptr[16];
    int16_t value_by_code[1024];
};

// The additional-bits size and the zig-zag advance of an AC symbol.
void ac_symbol_steps(int symbol, int* size, int* advance) {
    const int run = symbol >> 4;
    *size = symbol & 15;
    *advance = *size != 0 ? run + 1 : run == 15 ? 16 : 64;
}

// The look-up tables, from the one canonical decoding run on every bit
// pattern they are indexed by. Costs 2 KB per table (look) and 8 KB per AC
// table (skip).
template <int HUFFVAL_ROOM>
void build_look_ahead(huff_table_of<HUFFVAL_ROOM>& t) {
    for (unsigned pattern = 0; pattern < LOOK_SIZE; ++pattern) {
        const int e = canonical_decode(t, static_cast<uint64_t>(pattern) << (64 - LOOK_BITS), LOOK_BITS);
        t.look[pattern] = static_cast<uint16_t>(e > 0 ? e : 0);
    }
    if constexpr (HUFFVAL_ROOM == HUFFVAL_AC) {
        for (unsigned pattern = 0; pattern < SKIP_SIZE; ++pattern) {
            const uint64_t bits = static_cast<uint64_t>(pattern) << (64 - SKIP_BITS);
            t.skip[pattern] = 0;
            const int first = canonical_decode(t, bits, SKIP_BITS);
            if (first <= 0) continue;
            int size = 0, advance = 0;
            ac_symbol_steps(look_symbol(first), &size, &advance);
            const int first_length = look_length(first) + size;
            int length = first_length, total = advance;
            // A second symbol, when the first does not end the block by
            // itself (the reader checks a first that carries pos to 64).
            if (advance < 64 && first_length < SKIP_BITS) {
                const int second = canonical_decode(t, bits << first_length, SKIP_BITS - first_length);
                if (second > 0) {
                    int size2 = 0, advance2 = 0;
                    ac_symbol_steps(look_symbol(second), &size2, &advance2);
                    length += look_length(second) + size2;
                    total += advance2;
                }
            }
            t.skip[pattern] = skip_entry(length, total, first_length, advance);
        }
    }
}

template <int HUFFVAL_ROOM>
void store_table(huff_table_of<HUFFVAL_ROOM>& t, const built_table& b, const uint8_t* symbols,
                 int available, int k) {
    t.defined = -1;
    t.first_index = static_cast<int16_t>(b.first_len - 1);
    t.first_len = b.first_len;
    std::memcpy(t.count, b.count, sizeof t.count);
    std::memcpy(t.mincode, b.mincode, sizeof t.mincode);
    std::memcpy(t.code_end, b.code_end, sizeof t.code_end);
    std::memcpy(t.valptr, b.valptr, sizeof t.valptr);
    std::memcpy(t.value_by_code, b.value_by_code, sizeof t.value_by_code);
    // Symbols past the room of the table, or past the segment, are not
    // stored: a table that names them decodes to an error, not to memory
    // outside the table.
    int stored = k < HUFFVAL_ROOM ? k : HUFFVAL_ROOM;
    for (int j = 0; j < stored; ++j) t.huffval[j] = j < available ? symbols[j] : 0;
    build_look_ahead(t);
}

}  // namespace

int build_huff_table(const uint8_t* p, uint16_t left) {
    decoder_state_record& ds = decoder_state;
    built_table b;
    std::memset(&b, 0, sizeof b);
    // Symbol bytes that would lie past the segment read as 0.
    const uint8_t* symbols = p + 17;
    int available = left > 17 ? left - 17 : 0;

    int k = 0;
    uint16_t code = 0;
    for (int i = 0; i < 16; ++i) {
        b.valptr[i] = static_cast<int16_t>(k);
        b.count[i] = p[1 + i];
        b.mincode[i] = code;
        for (int s = 0; s < b.count[i]; ++s) {
            uint16_t c = static_cast<uint16_t>(code + s);
            int at = k + s;
            if (c < 1024) b.value_by_code[c] = at < available ? symbols[at] : 0;
        }
        code = static_cast<uint16_t>(code + b.count[i]);
        b.code_end[i] = code;
        k += b.count[i];
        code = static_cast<uint16_t>(code * 2u);
    }
    b.first_len = 16;
    for (int i = 0; i < 16; ++i) {
        if (b.valptr[i] > 0) {
            b.first_len = static_cast<int16_t>(i);
            break;
        }
    }

    int id = p[0];
    if (id < 16) {
        if (id > 3) fail(EXIT_BAD_JPEG, "ＤＣハフマンテーブルの番号(%d)が異常です。\n", id);
        store_table(ds.dc_tables[id], b, symbols, available, k);
    } else {
        if (id > 0x13) fail(EXIT_BAD_JPEG, "ＡＣハフマンテーブルの番号(%d)が異常です。\n", id);
        store_table(ds.ac_tables[id - 16], b, symbols, available, k);
    }

    if (ds.info_level >= 3) {
        const int16_t* n = b.count;
        say("    : ID = %X\n", static_cast<unsigned>(id));
        say("    : bits = %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", n[0], n[1], n[2], n[3], n[4],
            n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], n[15]);
    }
    return k;
}

void read_dht() {
    uint16_t length = read_segment("ＤＨＴのパラメタ域が長すぎます(%u)。\n",
                                   "ＤＨＴの途中でＪＰＥＧファイルが終りました。\n");
    if (decoder_state.info_level >= 2) say("DHT : length=%u\n", static_cast<unsigned>(length));

    // A table is built only when it brings at least one byte past its counts.
    const uint8_t* p = decoder_state.seg_buf;
    int remaining = length;
    while (remaining > 17) {
        int k = build_huff_table(p, static_cast<uint16_t>(remaining));
        if (k + 17 >= remaining) break;
        remaining -= k + 17;
        p += k + 17;
    }
}
