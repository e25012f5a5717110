// The tests run the viewer in two ways: in-process on the recording
// platform, and as the programs themselves. Most areas take one of them
// for both; this guards that they are the same run: in every mode, the
// same report to the byte and the same exit code from the in-process run,
// from mirano and from mirano-shot.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "headless/platform_record.h"
#include "run_process.h"
#include "sim_board/sim_board.h"
#include "viewer_run.h"

TEST(Smoke, InProcessRunsAreThePrograms) {
    const std::string dir = make_temp_dir("smoke");
    const std::string jpeg = make_jpeg(dir, "card", make_test_image(64, 48), {"-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m8"}) {
        SCOPED_TRACE(mode);
        record_platform_reset();
        record_platform.keys = {27};
        const int code = record_platform_run({"-i2", mode, viewer_path(jpeg)});
        EXPECT_EQ(code, 0);
        EXPECT_NE(record_platform.text.find("EOI :\n"), std::string::npos);
        EXPECT_TRUE(sim_board_display_on());

        const process_result viewer = run_process(MIRANO_EXE, {"-i2", mode, viewer_path(jpeg)});
        EXPECT_EQ(viewer.exit_code, code);
        EXPECT_EQ(viewer.out, record_platform.text);

        const process_result shot = run_process(MIRANO_SHOT_EXE, {dir + "/card.png", "-i2", mode, viewer_path(jpeg)});
        EXPECT_EQ(shot.exit_code, code);
        EXPECT_EQ(shot.out, record_platform.text);
        EXPECT_TRUE(std::filesystem::exists(dir + "/card.png"));
    }
}
