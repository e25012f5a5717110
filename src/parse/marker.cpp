// The marker walk: SOI, the segments handled in place, the frame, and the
// closing search for EOI (ISO/IEC 10918-1, B.1.1.2 and table B.1).

#include <cstring>

#include "entropy/entropy.h"
#include "main/decoder_state.h"
#include "main/report.h"
#include "parse/input.h"
#include "parse/parse.h"

uint16_t get_be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint16_t read_length() {
    int high = get_byte();
    if (high == EOF) fail(EXIT_BAD_JPEG, "ＪＰＲＧファイルが途中で終りました。\n");
    int low = get_byte();
    if (low == EOF) fail(EXIT_BAD_JPEG, "ＪＰＥＧファイルが途中で終りました。\n");
    return static_cast<uint16_t>(high << 8 | low);
}

uint16_t read_segment(const char* too_long_message, const char* cut_off_message) {
    // A length field of 0 or 1 wraps to 65534 or 65535 and is too long.
    uint16_t length = static_cast<uint16_t>(read_length() - 2u);
    if (length > SEG_PARAM_MAX) fail(EXIT_BAD_JPEG, too_long_message, static_cast<unsigned>(length));
    if (input_read(decoder_state.seg_buf, length) != length) {
        fail(EXIT_BAD_JPEG, "%s", cut_off_message);
    }
    return length;
}

void skip_segment() {
    read_segment("パラメタ域が長すぎます(%u)。\n", "スキップの途中でＪＰＥＧファイルが終りました。\n");
}

int16_t next_marker() {
    for (;;) {
        int c;
        do {
            c = get_byte();
            if (c == EOF) fail(EXIT_COMMAND, "ｊｐｅｇファイルが途中で終りました。\n");
        } while (c != 0xFF);

        int code = get_byte();
        switch (code) {
        case EOF:
            fail(EXIT_BAD_JPEG, "ＪＰＲＧファイルが途中で終りました。\n");
        case 0xC4: read_dht(); break;
        case 0xDB: read_dqt(); break;
        case 0xDC: read_dnl(); break;
        case 0xDD: read_dri(); break;
        case 0xE0: read_app0(); break;
        case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE5:
        case 0xE6: case 0xE7: case 0xE8: case 0xE9: case 0xEA:
        case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF:
            skip_segment();
            break;
        case 0xFE: read_com(); break;
        // Frame markers, RSTn, SOI, EOI and SOS belong to the caller.
        case 0xC0: case 0xC1: case 0xC2: case 0xC3:
        case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB:
        case 0xCD: case 0xCE: case 0xCF:
        case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        case 0xD8: case 0xD9: case 0xDA:
            return static_cast<int16_t>(code);
        default:
            // DAC, JPG, DHP, EXP, JPGn, reserved codes, 0x00 and a second 0xFF.
            fail(EXIT_BAD_JPEG, "解釈できないマーカー(%X)が現れました。\n", static_cast<unsigned>(code));
        }
    }
}

namespace {

void find_soi() {
    for (;;) {
        int c = get_byte();
        if (c == EOF) fail(EXIT_COMMAND, "ｊｐｅｇファイルが途中で終りました。\n");
        if (c != 0xFF) continue;
        // The byte after an 0xFF is not looked at again: FF FF D8 is no SOI.
        if (get_byte() == 0xD8) return;
    }
}

}  // namespace

void parse_jpeg() {
    find_soi();
    if (decoder_state.info_level >= 2) say("SOI :\n");

    int16_t m = next_marker();
    switch (m) {
    case 0xC0:
        read_sof0();
        break;
    case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
        fail(EXIT_BAD_JPEG, "未サポートのｊｐｅｇフォーマット(%d)です。\n", m);
    case 0xD9:
        say("画像のないデータです。\n");
        break;
    default:
        fail(EXIT_BAD_JPEG, "フレームが見つかりません(%d)。\n", m);
    }

    // The closing search; any marker but EOI is dropped without a word.
    m = next_marker();
    if (m == 0xD9 && decoder_state.info_level >= 2) say("EOI :\n");
}
