// The bit reader's steps that touch the input itself (the window and its
// invariants are in bit_window.h): the exact byte fetch with its messages,
// giving fetched bytes back, and restart markers between intervals
// (ISO/IEC 10918-1, F.1.2.3, B.2.1).

#include "entropy/bit_window.h"
#include "entropy/entropy.h"
#include "main/report.h"
#include "parse/input.h"

void window_fetch_byte(bit_window& w) {
    assert(w.nbits <= 55);
    window_store(w);
    const int c = get_byte();
    if (c == EOF) fail(EXIT_BAD_JPEG, "ＪＰＥＧファイルが途中で終りました。\n");
    if (c == 0xFF) {
        const int d = get_byte();
        if (d == EOF) fail(EXIT_BAD_JPEG, "ＪＰＥＧファイルが途中で終りました。\n");
        if (d != 0) fail(EXIT_BAD_JPEG, "データ中にマーカー(%X)が現れました。\n", static_cast<unsigned>(d));
    }
    // get_byte may have refilled the buffer.
    window_load(w);
    w.bits |= static_cast<uint64_t>(c) << (56 - w.nbits);
    w.nbits += 8;
}

// The whole unconsumed bytes are the last ones fetched, the last one lowest;
// a data byte FF stood in the file as FF 00.
void window_give_back(bit_window& w) {
    while (w.nbits >= 8) {
        const unsigned last = static_cast<unsigned>(w.bits >> (64 - w.nbits)) & 0xFFu;
        w.next -= last == 0xFF ? 2 : 1;
        w.nbits -= 8;
    }
    assert(w.next >= decoder_state.input.buffer);  // W3
}

void window_fail_bad_code(bit_window w, int looked_at) {
    window_consume(w, looked_at);
    window_give_back(w);
    window_store(w);
    fail(EXIT_BAD_JPEG, "データ中に解読できないハフマン符号が現れました。\n");
}

// The size symbol has been consumed.
void window_fail_dc_size(bit_window w, int size) {
    window_give_back(w);
    window_store(w);
    fail(EXIT_BAD_JPEG, "ＤＣ差分のサイズ(%d)が異常です。\n", size);
}

void reader_give_back() {
    bit_window w;
    window_load(w);
    window_give_back(w);
    window_store(w);
}

void process_restart() {
    decoder_state_record& ds = decoder_state;
    int c;
    do {
        c = get_byte();
        if (c == EOF) fail(EXIT_BAD_JPEG, "ＪＰＥＧファイルが途中で終りました。\n");
    } while (c != 0xFF);
    int m;
    do {
        m = get_byte();  // fill bytes
    } while (m == 0xFF);
    if (m < 0xD0 || m > 0xD7) {
        // End of file is shown as the 16-bit -1, FFFF.
        fail(EXIT_BAD_JPEG, "データ中に予期しないマーカー(%X)が現れました。\n",
             static_cast<unsigned>(static_cast<uint16_t>(m)));
    }
    if (ds.info_level >= 5) say("RST%d: ", m - 0xD0);
    ds.restart_left = ds.restart_interval;
    // The bits left are the padding of the interval's last byte.
    ds.reader.bits = 0;
    ds.reader.count = 0;
    for (int i = 0; i < ds.ncomp; ++i) ds.comp[i].dc_pred = 0;
}
