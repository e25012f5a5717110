// The entropy-coded data as a bit stream, most significant bit first, with
// byte stuffing undone (ISO/IEC 10918-1, F.1.2.3) and restart markers taken
// between intervals (F.1.2.3, B.2.1).

#include "entropy/entropy.h"
#include "main/report.h"
#include "parse/input.h"

const uint16_t bit_mask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF,
};

namespace {

// The one place a data byte is fetched: FF 00 is a data byte FF, FF and
// anything else is a marker where data was still needed.
uint8_t fetch_data_byte() {
    int c = get_byte();
    if (c == EOF) fail(EXIT_BAD_JPEG, "ＪＰＥＧファイルが途中で終りました。\n");
    if (c == 0xFF) {
        int d = get_byte();
        if (d == EOF) fail(EXIT_BAD_JPEG, "ＪＰＥＧファイルが途中で終りました。\n");
        if (d != 0) fail(EXIT_BAD_JPEG, "データ中にマーカー(%X)が現れました。\n", static_cast<unsigned>(d));
    }
    return static_cast<uint8_t>(c);
}

}  // namespace

// Called only when fewer than n bits are buffered, so it fetches exactly the
// bytes it needs: one, or two when n > bit_count + 8.
uint16_t read_bits(int16_t n) {
    decoder_state_record& ds = decoder_state;
    if (n <= ds.bit_count + 8) {
        ds.bit_buf = static_cast<uint16_t>(ds.bit_buf << 8 | fetch_data_byte());
        ds.bit_count = static_cast<int16_t>(ds.bit_count + 8 - n);
        return static_cast<uint16_t>((ds.bit_buf >> ds.bit_count) & bit_mask[n]);
    }
    // At most 7 + 16 = 23 bits are live in the accumulator.
    uint32_t acc = ds.bit_buf;
    while (ds.bit_count < n) {
        acc = acc << 8 | fetch_data_byte();
        ds.bit_count = static_cast<int16_t>(ds.bit_count + 8);
    }
    ds.bit_count = static_cast<int16_t>(ds.bit_count - n);
    ds.bit_buf = static_cast<uint16_t>(acc);
    return static_cast<uint16_t>((acc >> ds.bit_count) & bit_mask[n]);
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
    ds.bit_count = 0;
    for (int i = 0; i < ds.ncomp; ++i) ds.comp[i].dc_pred = 0;
}
