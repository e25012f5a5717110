// Quantization tables (ISO/IEC 10918-1, B.2.4.1), kept in zig-zag order.

#include "main/decoder_state.h"
#include "main/report.h"
#include "parse/parse.h"

namespace {

// A 16-bit table that starts with 65 to 128 bytes left runs past the
// segment; its missing values come from what seg_buf holds there, and
// from zero past the buffer's end, never from outside it.
uint8_t seg_byte(int at) {
    return at < static_cast<int>(sizeof(segment_buffer)) ? decoder_state.seg_buf[at] : 0;
}

}  // namespace

void read_dqt() {
    decoder_state_record& ds = decoder_state;
    uint16_t length = read_segment("ＤＱＴのパラメタ域が長すぎます(%u)。\n", "ＤＱＴの途中でファイルが終りました。\n");
    if (ds.info_level >= 2) say("DQT : length=%u\n", static_cast<unsigned>(length));

    int at = 0;
    uint16_t left = length;
    while (left > 64) {
        int tq = ds.seg_buf[at] & 15;
        int pq = ds.seg_buf[at] >> 4;
        if (tq > 3) fail(EXIT_BAD_JPEG, "量子化テーブルの番号(%d)が異常です。\n", tq);
        quant_table& t = ds.qt[tq];
        if (pq == 0) {
            for (int k = 0; k < 64; ++k) t.q[k] = ds.seg_buf[at + 1 + k];
            at += 65;
            left = left > 65 ? static_cast<uint16_t>(left - 65) : 0;
        } else if (pq == 1) {
            for (int k = 0; k < 64; ++k) {
                t.q[k] = static_cast<int16_t>(seg_byte(at + 1 + 2 * k) << 8 | seg_byte(at + 2 + 2 * k));
            }
            at += 129;
            left = left > 129 ? static_cast<uint16_t>(left - 129) : 0;
        } else {
            fail(EXIT_BAD_JPEG, "量子化テーブルの精度(%d)が異常です。\n", pq);
        }
        t.defined = -1;

        if (ds.info_level >= 3) {
            say("    : ID = %X , Prec = %dbits\n", static_cast<unsigned>(tq), pq == 0 ? 8 : 16);
            for (int r = 0; r < 8; ++r) {
                const int16_t* q = t.q + 8 * r;
                say("    : %4d%4d%4d%4d%4d%4d%4d%4d\n", q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
            }
        }
    }
}
