// A baseline photo made by cjpeg, run at info level 3: the full structure
// report, built here from the file's own segments.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "parse_harness.h"

namespace {

std::string n(int v) { return std::to_string(v); }

// Splits the file into its marker segments up to and including SOS and
// writes the level-3 report each of them is to give.
std::string expected_report(const bytes& f) {
    // The text starts with SOI and reading starts at offset 2, without looking at the first two
    // bytes.
    std::string text = "SOI :\n";
    size_t at = 2;
    int hmax = 0, vmax = 0, ncomp = 0;
    // Guards only the marker and length bytes. The parameters behind them are read unchecked,
    // which relies on the complete segments that cjpeg writes.
    while (at + 4 <= f.size()) {
        EXPECT_EQ(f[at], 0xFF);
        uint8_t code = f[at + 1];
        size_t length = static_cast<size_t>(f[at + 2] << 8 | f[at + 3]);
        const uint8_t* p = &f[at + 4];
        // The length field counts its own two bytes, so the parameters take two fewer, and the
        // step to the next marker is the length plus the two marker bytes.
        size_t l = length - 2;
        at += 2 + length;
        if (code == 0xE0) {
            text += "APP0: length=" + n(static_cast<int>(l)) + "\n    : JFIF Version " + n(p[5]) + "." + n(p[6]) + "\n";
        } else if (code == 0xDB) {
            text += "DQT : length=" + n(static_cast<int>(l)) + "\n";
            // A table is read only if at least 65 bytes are left. With l = 130, t goes 0, 65, 130
            // and two tables are reported.
            for (size_t t = 0; t + 64 < l;) {
                int pq = p[t] >> 4;
                std::vector<int> values;
                for (int k = 0; k < 64; ++k) {
                    // The cast to int16_t gives the signed value the decoder stores, so FF FF is
                    // reported as -1.
                    values.push_back(pq == 0 ? p[t + 1 + k]
                                             : static_cast<int16_t>(p[t + 1 + 2 * k] << 8 | p[t + 2 + 2 * k]));
                }
                text += dqt_dump(p[t] & 15, pq == 0 ? 8 : 16, values);
                t += pq == 0 ? 65 : 129;
            }
        } else if (code == 0xC4) {
            text += "DHT : length=" + n(static_cast<int>(l)) + "\n";
            for (size_t t = 0; t + 17 < l;) {
                bytes counts(p + t + 1, p + t + 17);
                size_t k = 0;
                // The 16 counts add up to the number of symbol bytes, which must be skipped to
                // reach the next table: 12 symbols make a step of 29.
                for (uint8_t c : counts) k += c;
                text += dht_dump(p[t], counts);
                t += 17 + k;
            }
        } else if (code == 0xC0) {
            // Kept for the check at SOS that the scan holds all components of the frame.
            ncomp = p[5];
            text += "SOF0: Baseline DCT\n    : 画像サイズ " + n(p[3] << 8 | p[4]) + " X " + n(p[1] << 8 | p[2]) +
                    "\n    : コンポーネント数 " + n(ncomp) + "\n";
            for (int i = 0; i < ncomp; ++i) {
                // Three bytes per component from offset 6: identifier, sampling factors and table
                // number. A sampling byte of 0x22 is written as (2,2).
                const uint8_t* c = p + 6 + 3 * i;
                text += "    : ｺﾝﾎﾟｰﾈﾝﾄID = " + n(c[0]) + " , 量子化ﾃｰﾌﾞﾙID = " + n(c[2]) + " , sampling比 = (" +
                        n(c[1] >> 4) + "," + n(c[1] & 15) + ")\n";
                hmax = std::max(hmax, c[1] >> 4);
                vmax = std::max(vmax, c[1] & 15);
            }
            text += "    : 最大サンプリング比 = (" + n(hmax) + "," + n(vmax) + ")\n";
        } else if (code == 0xDA) {
            text += "SOS : Baseline scan\n    : スキャン数 " + n(p[0]) + "\n";
            for (int j = 0; j < p[0]; ++j) {
                text += "    : ｺﾝﾎﾟｰﾈﾝﾄID = " + n(p[1 + 2 * j]) + " , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = " + n(p[2 + 2 * j] >> 4) +
                        " , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = " + n(p[2 + 2 * j] & 15) + "\n";
            }
            EXPECT_EQ(p[0], ncomp);
            // Returns at the first SOS, because coded data follows and not segments. The
            // Interleave line is right only if the count above matches.
            return text + "    : Interleave\nEOI :\n";
        } else {
            // int() makes the stream print a number; a uint8_t would come out as a character.
            ADD_FAILURE() << "segment " << int(code) << " not expected from cjpeg";
        }
    }
    ADD_FAILURE() << "no SOS";
    return text;
}

TEST(RealFile, CjpegPhotoAtLevelThreeReportsItsWholeStructure) {
    std::string dir = make_temp_dir("real");
    // The two option sets differ in sampling, quality and Huffman tables, so the report cannot be
    // right for fixed values alone.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-sample", "2x2", "-quality", "75"}, {"-sample", "1x1", "-quality", "95", "-optimize"}}) {
        std::string jpeg = make_jpeg(dir, "photo", make_test_image(48, 32), options);
        ASSERT_FALSE(jpeg.empty());
        const bytes file = read_file(jpeg);
        run_outcome r = run_in_process(file, 3);
        EXPECT_EQ(r.text, expected_report(file));
        EXPECT_EQ(r.code, 0);
        // The executable at level 1 must reduce the same file to its size line.
        run_outcome shown = run_program(file, 1);
        EXPECT_EQ(shown.text, sof0_short(48, 32));
        EXPECT_EQ(shown.code, 0);
        EXPECT_EQ(shown.err, "");
    }
}

}  // namespace
