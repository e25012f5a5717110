// Files made by cjpeg, run at info level 3: the whole structure report
// against a golden report per file. The files are kept beside their
// reports (golden/), so a newer cjpeg changes neither; each report was
// checked by hand against `djpeg -verbose -verbose` on its file (the
// tables there in natural order, here in the segment's zig-zag order).
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "parse_harness.h"
#include "text/report_text.h"

namespace {

struct golden_case {
    const char* file;  // in tests/parse/golden, with its report FILE.i3.txt
    int exit_code;
    bool shown;  // the picture is drawn: level 1 reports its size
};

const golden_case GOLDEN[] = {
    {"photo-420-q75", 0, true},
    {"photo-444-q95-optimized", 0, true},  // Huffman tables of its own
    {"photo-422-q50-restart", 0, true},    // a DRI segment
    {"grey-q80", 0, false},                // one component: the notice
};

TEST(RealFile, CjpegFilesAtLevelThreeReportTheirWholeStructure) {
    const std::string dir = std::string(MIRANO_SOURCE_DIR) + "/tests/parse/golden/";
    for (const golden_case& c : GOLDEN) {
        SCOPED_TRACE(c.file);
        const bytes file = read_file(dir + c.file + ".jpg");
        ASSERT_FALSE(file.empty());
        const bytes golden = read_file(dir + c.file + ".i3.txt");
        ASSERT_FALSE(golden.empty());
        run_outcome r = run_in_process(file, 3);
        // The golden reports are UTF-8, to be read in a review.
        std::string report;
        EXPECT_TRUE(text_shift_jis_to_utf8(r.text, &report));
        EXPECT_EQ(report, std::string(golden.begin(), golden.end()));
        EXPECT_EQ(r.code, c.exit_code);
        if (!c.shown) continue;
        run_outcome shown = run_program(file, 1);
        EXPECT_EQ(shown.text, sof0_short(48, 32));
        EXPECT_EQ(shown.code, 0);
        EXPECT_EQ(shown.err, "");
    }
}

}  // namespace
