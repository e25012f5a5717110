// DRI, DNL, APP0 (JFIF) and COM: read in place wherever they stand.

#include <cstring>

#include "main/decoder_state.h"
#include "main/message_shapes.h"
#include "main/report.h"
#include "parse/parse.h"

// read_segment consumes the whole segment before the value is used, so next_marker goes on at the
// byte after it.
void read_dri() {
    decoder_state_record& ds = decoder_state;
    uint16_t length = read_segment("ＤＲＩのパラメタ域が長すぎます(%u)。\n", "ＤＲＩの途中でファイルが終りました。\n");
    // The bytes are big-endian: 01 00 gives 256, and the countdown below then starts at 257; 65535
    // wraps it to 0.
    ds.restart_interval = static_cast<int16_t>(get_be16(ds.seg_buf));
    // The countdown runs in 16-bit unsigned arithmetic (see the MCU
    // decoders), so an interval of 65535 still means 65535 MCUs.
    ds.restart_left = static_cast<int16_t>(static_cast<uint16_t>(ds.restart_interval) + 1u);
    if (ds.info_level >= 2) say("DRI : length=%u\n", static_cast<unsigned>(length));
    if (ds.info_level >= 3) say("    : interval = %d\n", ds.restart_interval);
}

void read_dnl() {
    decoder_state_record& ds = decoder_state;
    uint16_t length = read_segment("ＤＮＬのパラメタ域が長すぎます(%u)。\n", "ＤＮＬの途中でファイルが終りました。\n");
    // Replaces the height already held; the width stays as it was.
    ds.height = static_cast<int16_t>(get_be16(ds.seg_buf));
    if (ds.info_level >= 2) say("DNL : length=%u\n", static_cast<unsigned>(length));
    if (ds.info_level >= 3) say("    : 修正された画像サイズ %d X %d\n", ds.width, ds.height);
}

void read_app0() {
    decoder_state_record& ds = decoder_state;
    uint16_t length = read_segment("パラメタ域が長すぎます(%u)。\n", "スキップの途中でファイルが終りました。\n");
    if (ds.info_level >= 2) say("APP0: length=%u\n", static_cast<unsigned>(length));
    // "JFIF" with its terminating zero: the JFIF identifier exactly.
    if (std::memcmp(ds.seg_buf, "JFIF", 5) == 0) {
        // Nothing here clears the flag, so a later APP0 with another identifier leaves it set.
        ds.jfif_seen = 1;
        // These two bytes follow the five compared above: 01 02 prints as 1.2.
        if (ds.info_level >= 3) say("    : JFIF Version %d.%d\n", ds.seg_buf[5], ds.seg_buf[6]);
    } else if (ds.info_level >= 3) {
        say("    : 未知の形式です。JFIFではありません。\n");
    }
}

void read_com() {
    decoder_state_record& ds = decoder_state;
    uint16_t length = read_segment("パラメタ域が長すぎます(%u)。\n", "スキップの途中でファイルが終りました。\n");
    // Segments share seg_buf, so without this zero the text could run on into bytes left by a
    // longer one. At the largest length, 4096, it lands in the buffer's last byte.
    ds.seg_buf[length] = 0;
    const char* text = reinterpret_cast<const char*>(ds.seg_buf);
    if (ds.info_level >= 2) {
        say(TRACE_COMMENT_MESSAGE_LEAD "%s" TRACE_COMMENT_MESSAGE_TAIL, static_cast<unsigned>(length), text);
    } else {
        // Levels 0 and 1 both show the comment, up to its first zero byte.
        say(COMMENT_MESSAGE_LEAD "%s" COMMENT_MESSAGE_TAIL, text);
    }
}
