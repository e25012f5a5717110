// The messages: UTF-8 on a terminal whose locale is not Shift-JIS; in files
// and pipes the locale's encoding, the viewer's own Shift-JIS bytes under
// the C locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "pane_run.h"
#include "run_process.h"
#include "tmux_pane.h"

namespace {

// This file is compiled to Shift-JIS, so a plain literal holds the bytes the
// viewer writes; a u8 literal holds what a UTF-8 terminal must show.
const char USAGE_SJIS[] = "使用法 : MIRANO [options] filename\n";

bool screen_has(const tmux_pane& pane, const std::string& text) {
    for (const std::string& line : capture_text(pane, 100)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class TextOnATerminal : public testing::TestWithParam<const char*> {};

TEST_P(TextOnATerminal, IsShownAsUtf8) {
    tmux_pane pane = start_pane(100, 24, {std::string("LC_ALL=") + GetParam(), "TERM=xterm-256color"});
    put_sample(pane);
    start_viewer(pane, "-?");
    EXPECT_EQ(wait_for_end(pane), 1);
    EXPECT_TRUE(screen_has(pane, utf8(u8"使用法 : MIRANO [options] filename")));
    // Half-width katakana are single bytes in Shift-JIS.
    EXPECT_TRUE(screen_has(pane, utf8(u8"[0:ｶﾗｰ,1:ﾓﾉｸﾛ,2:1/2,3:ﾌﾞﾛｯｸ,8:1/8ｸｲｯｸ]")));
    stop_pane(pane);
}

// The C locale says nothing of the terminal's encoding; UTF-8 is what
// terminals read today.
INSTANTIATE_TEST_SUITE_P(terminal, TextOnATerminal, testing::Values("C.UTF-8", "C"));

TEST(terminal_text, ABadByteInACommentIsShownAsAReplacementCharacter) {
    tmux_pane pane = start_pane(100, 24, {"LC_ALL=C.UTF-8", "TERM=xterm-256color"});
    std::string jpeg = read_text_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg");
    // "日本語" in Shift-JIS, 0x80 (no Shift-JIS character), "ok".
    std::string comment = "\x93\xfa\x96\x7b\x8c\xea\x80ok";
    std::string segment = "\xff\xfe";
    segment += static_cast<char>(0);
    segment += static_cast<char>(comment.size() + 2);
    segment += comment;
    std::ofstream(pane.dir + "/comment.jpg", std::ios::binary) << jpeg.substr(0, 2) + segment + jpeg.substr(2);
    start_viewer(pane, "-i0 comment.jpg");
    EXPECT_EQ(wait_for_end(pane), 0);
    EXPECT_TRUE(screen_has(pane, utf8(u8"コメント域 = 日本語\uFFFDok")));
    stop_pane(pane);
}

struct name_case {
    const char* name;
    const char8_t* file;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const name_case& c, std::ostream* out) { *out << c.name; }

class FileNameOnATerminal : public testing::TestWithParam<name_case> {};

// The name is shown as it was typed, not taken for Shift-JIS.
TEST_P(FileNameOnATerminal, IsShownAsTyped) {
    std::string file = utf8(GetParam().file);
    tmux_pane pane = start_pane(100, 24, {"LC_ALL=C.UTF-8", "TERM=xterm-256color"});
    put_sample(pane);
    std::filesystem::copy_file(pane.dir + "/test-card.jpg", pane.dir + "/" + file);
    start_viewer(pane, "-i0 " + file);
    EXPECT_EQ(wait_for_end(pane), 0);
    EXPECT_TRUE(screen_has(pane, utf8(u8"ファイル名 = ") + file));
    stop_pane(pane);
}

INSTANTIATE_TEST_SUITE_P(terminal, FileNameOnATerminal,
                         testing::Values(name_case{"japanese", u8"写真.jpg"}, name_case{"latin", u8"café.jpg"}),
                         [](const testing::TestParamInfo<name_case>& info) { return std::string(info.param.name); });

// From a terminal's shell, redirected: the locale's encoding, or under the
// C locale the viewer's own bytes.
TEST(terminal_text, RedirectedFollowsTheLocaleInAFileAndOnAPipe) {
    const struct {
        const char* locale;
        std::string usage;
    } cases[] = {{"C.UTF-8", utf8(u8"使用法 : MIRANO [options] filename\n")}, {"C", USAGE_SJIS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        tmux_pane pane = start_pane(100, 24, {std::string("LC_ALL=") + c.locale, "TERM=xterm-256color"});
        start_viewer(pane, "-? > out.txt");
        EXPECT_EQ(wait_for_end(pane), 1);
        std::string file = read_text_file(pane.dir + "/out.txt");
        EXPECT_NE(file.find(c.usage), std::string::npos) << file;
        std::filesystem::remove(pane.dir + "/rc");
        start_viewer(pane, "-? | cat > piped.txt");
        EXPECT_EQ(wait_for_end(pane), 0);  // cat's
        std::string piped = read_text_file(pane.dir + "/piped.txt");
        EXPECT_NE(piped.find(c.usage), std::string::npos) << piped;
        stop_pane(pane);
    }

    process_result r = run_process(MIRANO_EXE, {"-?"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(USAGE_SJIS), std::string::npos) << r.out;
}

}  // namespace
