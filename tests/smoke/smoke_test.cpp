// A whole run in both ways the tests use: in-process and as a real program.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "sim_board/sim_board.h"
#include "run_process.h"

// Encodes one generated 64x48 picture with cjpeg and gives that file to both runs, taking exit
// code 0 and the EOI line in the text as the sign that decoding reached the end.
TEST(Smoke, BaselineFileDecodesToItsEndInProcessAndAsAProgram) {
    std::string dir = make_temp_dir("smoke");
    std::string jpeg = make_jpeg(dir, "card", make_test_image(64, 48), {"-sample", "2x2"});
    // make_jpeg returns an empty string when the PPM cannot be written or cjpeg fails, so stop
    // before running on no file.
    ASSERT_FALSE(jpeg.empty());

    record_platform_reset();
    record_platform.keys = {27};
    EXPECT_EQ(record_platform_run({"-i2", "-m0", viewer_path(jpeg)}), 0);
    EXPECT_NE(record_platform.text.find("EOI :\n"), std::string::npos);
    EXPECT_TRUE(sim_board_display_on());

    process_result r = run_process(MIRANO_EXE, {"-i2", viewer_path(jpeg)});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("EOI :\n"), std::string::npos);
}
