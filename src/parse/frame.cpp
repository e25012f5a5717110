// The baseline frame header (ISO/IEC 10918-1, B.2.2).

#include "main/decoder_state.h"
#include "main/report.h"
#include "parse/parse.h"

// Checks the baseline frame header, fills the component table and passes control on to the scan.
// read_sof0 tests the fields as it stores them, then lets next_marker take table segments in place
// until a marker comes back that decides the outcome. read_sos later turns scan ids into table
// indexes through the search here: the first match wins, and -1 means no match.
int16_t find_component(int16_t id) {
    for (int16_t i = 0; i < decoder_state.ncomp; ++i) {
        if (decoder_state.comp[i].id == id) return i;
    }
    return -1;
}

void read_sof0() {
    decoder_state_record& ds = decoder_state;
    read_segment("SOFのパラメタ域が長すぎます(%u)。\n", "フレームヘッダの途中でファイルが終りました。\n");
    // A header shorter than its fields reads what earlier segments left in
    // seg_buf; every offset below lies well inside it.
    const uint8_t* p = ds.seg_buf;

    if (p[0] != 8) fail(EXIT_BAD_JPEG, "データ精度の値(%d)が異常です。\n", p[0]);

    // The fields are signed 16-bit, so sizes from 32768 up turn negative and are refused below
    // together with zero: 40000 becomes -25536.
    ds.height = static_cast<int16_t>(get_be16(p + 1));
    ds.width = static_cast<int16_t>(get_be16(p + 3));
    if (ds.height <= 0 || ds.width <= 0) {
        fail(EXIT_BAD_JPEG, "画像サイズ(%d X %d)が異常です。\n", ds.width, ds.height);
    }

    ds.ncomp = p[5];
    if (ds.ncomp > 4) fail(EXIT_BAD_JPEG, "コンポーネントの数(%d)が多すぎます。\n", ds.ncomp);

    int16_t hmax = 0;
    int16_t vmax = 0;
    for (int i = 0; i < ds.ncomp; ++i) {
        component_spec& c = ds.comp[i];
        // Three bytes per component from offset 6; a sampling byte of 0x21 gives h = 2, v = 1.
        const uint8_t* f = p + 6 + 3 * i;
        c.id = f[0];
        c.h = static_cast<int16_t>(f[1] >> 4);
        c.v = static_cast<int16_t>(f[1] & 15);
        c.tq = f[2];
        if (c.h < 1 || c.h > 4) fail(EXIT_BAD_JPEG, "水平方向のサンプリング比の値(%d)が異常です。\n", c.h);
        if (c.v < 1 || c.v > 4) fail(EXIT_BAD_JPEG, "垂直方向のサンプリング比の値(%d)が異常です。\n", c.v);
        // Only the range is tested, which keeps qt[tq] in bounds. read_sos tests that the table is
        // defined, since a DQT may still follow this header.
        if (c.tq > 3) fail(EXIT_BAD_JPEG, "量子化テーブルＩＤの値(%d)が異常です。\n", c.tq);
        if (c.v > vmax) vmax = c.v;
        if (c.h > hmax) hmax = c.h;
    }
    ds.vmax = vmax;
    ds.hmax = hmax;

    if (ds.info_level < 2) {
        say("画像サイズ = %d X %d\n", ds.width, ds.height);
    } else {
        say("SOF0: Baseline DCT\n");
        say("    : 画像サイズ %d X %d\n", ds.width, ds.height);
        say("    : コンポーネント数 %d\n", ds.ncomp);
    }
    if (ds.info_level >= 3) {
        for (int i = 0; i < ds.ncomp; ++i) {
            const component_spec& c = ds.comp[i];
            say("    : ｺﾝﾎﾟｰﾈﾝﾄID = %d , 量子化ﾃｰﾌﾞﾙID = %d , sampling比 = (%d,%d)\n", c.id, c.tq, c.h,
                c.v);
        }
        say("    : 最大サンプリング比 = (%d,%d)\n", ds.hmax, ds.vmax);
    }

    // Segments handled on the way reuse seg_buf, so p no longer points at frame data after this
    // call.
    int16_t m = next_marker();
    if (m == 0xDA) {
        read_sos();
    } else if (m == 0xD9) {
        say("いきなりデータが終わってしまいました。SOSがありません。\n");
    } else {
        fail(EXIT_BAD_JPEG, "予期しないマーカー(%d)が現れました。\n", m);
    }
}
