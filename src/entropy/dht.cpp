// Huffman table segments (ISO/IEC 10918-1, B.2.4.2) and the decoding
// tables built from it (Annex C; F.2.2.3).

#include <cassert>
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

// One past the patterns of `width` bits that begin with the same `length`
// bits as `pattern`. A code's range starts where the walk meets it: a
// pattern before it in the range would have decoded to the same code.
inline unsigned range_end(unsigned pattern, int length, int width) {
    const unsigned span = 1u << (width - length);
    assert((pattern & (span - 1u)) == 0);
    return pattern + span;
}

// The coefficient entries of the patterns pattern..end-1, which all begin
// with the code of look entry e: one value each when the additional bits
// fit behind the code, else the same entry that reads them. A DC symbol
// is the size alone; one above 15 is left to the exact way, which stops
// the run on it.
template <int HUFFVAL_ROOM>
void fill_coefficients(huff_table_of<HUFFVAL_ROOM>& t, unsigned pattern, unsigned end, unsigned e) {
    const int length = look_length(e);
    const int symbol = look_symbol(e);
    const bool dc = HUFFVAL_ROOM == HUFFVAL_DC;
    const int size = dc ? symbol : symbol & 15;
    const int run = dc ? 0 : symbol >> 4;
    if (size > 15 || (!dc && size == 0) || length + size > LOOK_BITS) {
        const uint32_t c = size > 15 ? 0 : dc ? coefficient_pending_entry(0, length, size) : coefficient_entry(symbol, length);
        for (; pattern < end; ++pattern) t.coefficient[pattern] = c;
        return;
    }
    const int rest = LOOK_BITS - length - size;  // bits behind the value
    for (; pattern < end; pattern += 1u << rest) {
        const unsigned b = pattern >> rest & ((1u << size) - 1u);
        const uint32_t c = coefficient_value_entry(run, length + size, extend(b, size));
        for (unsigned i = 0; i < 1u << rest; ++i) t.coefficient[pattern + i] = c;
    }
}

// The skip entries of the patterns pattern..end-1, which all begin with the
// code of e, the first symbol. A second symbol lies in the bits behind the
// first's additional bits, which do not matter here: the entries for one
// value of them are worked out from the look-up table and copied for the
// others.
void fill_skips(huff_table_ac& t, unsigned pattern, unsigned end, int e) {
    int size = 0, advance = 0;
    ac_symbol_steps(look_symbol(e), &size, &advance);
    const int first_length = look_length(e) + size;
    // A second symbol only when the first does not end the block by itself
    // (the reader checks a first that carries pos to 64).
    if (advance == 64 || first_length >= SKIP_BITS) {
        const uint32_t s = skip_entry(first_length, advance, first_length, advance);
        for (; pattern < end; ++pattern) t.skip[pattern] = s;
        return;
    }
    const int room = SKIP_BITS - first_length;  // bits behind the first symbol
    const unsigned seconds = 1u << room;
    for (unsigned q = 0; q < seconds; ++q) {
        // The look-up table sees LOOK_BITS >= room bits; a code it finds
        // within the room is the one the canonical decoding finds there.
        const unsigned second = t.look[q << (LOOK_BITS - room)];
        int length = first_length, total = advance;
        if (second != 0 && look_length(second) <= room) {
            int size2 = 0, advance2 = 0;
            ac_symbol_steps(look_symbol(second), &size2, &advance2);
            length += look_length(second) + size2;
            total += advance2;
        }
        t.skip[pattern + q] = skip_entry(length, total, first_length, advance);
    }
    for (unsigned at = pattern + seconds; at < end; at += seconds) {
        std::memcpy(&t.skip[at], &t.skip[pattern], seconds * sizeof t.skip[0]);
    }
}

// The look-up tables, by walking the codes: the one canonical decoding is
// run at the first pattern of each code's range, and its result fills the
// range. Patterns that begin with no code within the bits looked at cost
// a decoding each; a table has few. The look-up tables cost 6 KB per
// table (look and coefficient) and 8 KB more per AC table (skip, built
// when a scan first needs it: most runs read every block in full).
template <int HUFFVAL_ROOM>
void build_look_ahead(huff_table_of<HUFFVAL_ROOM>& t) {
    for (unsigned pattern = 0; pattern < LOOK_SIZE;) {
        const int e = canonical_decode(t, static_cast<uint64_t>(pattern) << (64 - LOOK_BITS), LOOK_BITS);
        if (e <= 0) {
            t.look[pattern] = 0;
            t.coefficient[pattern] = 0;
            ++pattern;
            continue;
        }
        const unsigned end = range_end(pattern, look_length(e), LOOK_BITS);
        for (unsigned i = pattern; i < end; ++i) t.look[i] = static_cast<uint16_t>(e);
        fill_coefficients(t, pattern, end, static_cast<unsigned>(e));
        pattern = end;
    }
    t.skip_built = 0;
}

}  // namespace

// The skip table from the look-up table, walked the same way.
void build_skip_table(huff_table_ac& t) {
    for (unsigned pattern = 0; pattern < SKIP_SIZE;) {
        const int e = canonical_decode(t, static_cast<uint64_t>(pattern) << (64 - SKIP_BITS), SKIP_BITS);
        if (e <= 0) {
            t.skip[pattern++] = 0;
            continue;
        }
        const unsigned end = range_end(pattern, look_length(e), SKIP_BITS);
        fill_skips(t, pattern, end, e);
        pattern = end;
    }
    t.skip_built = -1;
}

namespace {

template <int HUFFVAL_ROOM>
void store_table(huff_table_of<HUFFVAL_ROOM>& t, const built_table& b, const uint8_t* symbols,
                 int available, int k) {
    t.defined = -1;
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

void prepare_skip_tables() {
    decoder_state_record& ds = decoder_state;
    for (int b = 0; b < ds.mcu_blocks; ++b) {
        huff_table_ac& t = ds.ac_tables[ds.mcu_plan[b].ac - ds.ac_tables];
        if (t.skip_built == 0) build_skip_table(t);
    }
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
