// Replays inputs that once crashed the viewer (found by fuzzing or by
// review), in-process exactly as the fuzz target runs them: the first byte
// chooses the command line, the rest is the file. Each must end with its
// exit code after a message of that class, and without a sanitizer report.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "fuzz_options.h"
#include "jpeg_builder.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "viewer_messages.h"

namespace {

struct regression {
    const char* input;  // under tests/fuzz_regressions/inputs
    int exit_code;
    const char* what;
};

const regression REGRESSIONS[] = {
    {"fast_fill_past_strip_h2v2", 0,
     "2x2 luma and 1x1 chroma, the scan naming one chroma component twice and leaving out a 3x1 one: "
     "the 16-pixel fill passed the end of a strip rounded to 24"},
};

class FuzzRegression : public testing::TestWithParam<regression> {};

TEST_P(FuzzRegression, EndsWithItsExitCodeAfterItsMessage) {
    const regression& r = GetParam();
    bytes input = read_file(std::string(MIRANO_SOURCE_DIR) + "/tests/fuzz_regressions/inputs/" + r.input);
    ASSERT_FALSE(input.empty()) << r.input;

    std::string dir = make_temp_dir("fuzz-regression");
    std::string path = dir + "/input.jpg";
    ASSERT_TRUE(write_file(path, bytes(input.begin() + 1, input.end())));
    std::vector<std::string> arguments = fuzz_arguments(input[0]);
    arguments.push_back(viewer_path(path));

    record_platform_reset();
    record_platform.record_writes = false;
    int code = record_platform_run(arguments);
    EXPECT_EQ(code, r.exit_code) << r.what << "\n" << record_platform.text;
    // A normal end is recognised by its last line at info levels 0 and 1.
    const bool terse = input[0] / 5 % 6 < 2;
    if (code != 0 || terse) {
        EXPECT_TRUE(ends_with_viewer_message(record_platform.text, code)) << last_line(record_platform.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(REGRESSIONS),
                         [](const testing::TestParamInfo<regression>& info) { return std::string(info.param.input); });

}  // namespace
