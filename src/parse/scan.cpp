// The scan header (ISO/IEC 10918-1, B.2.3). Ss, Se, Ah and Al are not read:
// every scan is decoded as a baseline sequential one.

#include "main/decoder_state.h"
#include "main/report.h"
#include "parse/parse.h"
#include "picture/picture.h"

// Checks that everything a scan refers to exists, then starts the picture decoding. Each scan
// component is tied to its Huffman tables and, through find_component, to the entry read_sof0
// filled, so the frame header must have been read first. A bad reference ends the run; an
// unsupported scan layout only prints a message and returns to the marker walk.
void read_sos() {
    decoder_state_record& ds = decoder_state;
    read_segment("SOSのパラメタ域が長すぎます(%u)。\n", "スキャンヘッダの途中でファイルが終りました。\n");
    const uint8_t* p = ds.seg_buf;

    int16_t ns = p[0];
    if (ns > 4) fail(EXIT_BAD_JPEG, "スキャンの数(%d)が多すぎます。\n", ns);

    for (int j = 0; j < ns; ++j) {
        scan_component& s = ds.scan[j];
        s.comp_id = p[1 + 2 * j];
        // The high half of the byte picks the DC table, the low half the AC table: 0x10 means DC
        // 1, AC 0.
        s.dc_table = static_cast<int16_t>(p[2 + 2 * j] >> 4);
        // The range test stands first so that the short circuit keeps an id of 4 to 15 from
        // indexing the table array.
        if (s.dc_table > 3 || !ds.dc_tables[s.dc_table].defined) {
            fail(EXIT_BAD_JPEG, "未定義のＤＣハフマンテーブル(%d)を使用しています。\n", s.dc_table);
        }
        s.ac_table = static_cast<int16_t>(p[2 + 2 * j] & 15);
        if (s.ac_table > 3 || !ds.ac_tables[s.ac_table].defined) {
            fail(EXIT_BAD_JPEG, "未定義のＡＣハフマンテーブル(%d)を使用しています。\n", s.ac_table);
        }
        s.comp_index = find_component(s.comp_id);
        if (s.comp_index == -1) fail(EXIT_BAD_JPEG, "未定義の成分(%d)がスキャンに現れました。\n", s.comp_id);
        int16_t tq = ds.comp[s.comp_index].tq;
        // Tested here rather than in the frame header, because a DQT may stand between the two.
        if (!ds.qt[tq].defined) fail(EXIT_BAD_JPEG, "未定義の量子化テーブル(%d)を使用しています。\n", tq);
    }

    if (ds.info_level >= 2) say("SOS : Baseline scan\n");
    if (ds.info_level >= 3) {
        say("    : スキャン数 %d\n", ns);
        for (int j = 0; j < ns; ++j) {
            const scan_component& s = ds.scan[j];
            say("    : ｺﾝﾎﾟｰﾈﾝﾄID = %d , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = %d , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = %d\n", s.comp_id,
                s.dc_table, s.ac_table);
        }
    }

    // A picture of one component fails this test too, so it gets the message and is not displayed.
    if (ns == ds.ncomp && ds.ncomp > 1) {
        if (ds.info_level >= 3) say("    : Interleave\n");
        display_picture();
    } else {
        say("    : Non-interleave\n");
        say("Non-interleave はサポートしていません。\n");
    }
}
