// The command line as a user meets it: the real mirano run with arguments,
// standard input and a working directory; standard output is compared byte
// for byte and the exit code exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "jpeg_builder.h"
#include "main/decoder_state.h"
#include "headless/platform_record.h"
#include "platform/option_hint.h"
#include "viewer_run.h"
#include "run_process.h"

namespace {

// The banner's title is the project's own wording; its version text is fixed.
const std::string BANNER = "MIRANO  フルカラーボード用 JPEG ビューア  Ver 1.03 bata\n";

// The numbers in brackets at the line ends are the defaults, and the Defaults row further down
// expects the same ones: mode 3, offset 0, clear mode 1, level 1. Full-width characters count two
// bytes and half-width kana one, as in Shift-JIS, which is how the four option lines come to equal
// length.
const std::string USAGE_LINES[5] = {
    "使用法 : MIRANO [options] filename\n",
    "options:  -m数字 = 出力モード [0:ｶﾗｰ,1:ﾓﾉｸﾛ,2:1/2,3:ﾌﾞﾛｯｸ,8:1/8ｸｲｯｸ]  (3)\n",
    "(省略値)  -o数字 = 画面左端からのオフセット表示                       (0)\n",
    "          -c数字 = 画面消去条件 [0:消去せず 1:部分画像時のみ 2:必ず]  (1)\n",
    "          -i数字 = 詳細情報表示                                       (1)\n",
};

std::string usage() {
    std::string text;
    for (const std::string& line : USAGE_LINES) text += line;
    return text;
}

// The argument is echoed exactly as typed, blanks included: "-m  " comes back with both its spaces
// between the brackets.
std::string rejected(const std::string& argument) {
    return "パラメタ（" + argument + "）の指定が間違っています．\n";
}

// This text has no newline, unlike the three below it; the comparison is exact, so adding one
// would fail OnlyOptionsNoFileName.
const std::string NO_FILE = "ＪＰＥＧファイルが指定されてません。";
const std::string CANNOT_OPEN = "ＪＰＥＧファイルをオープンできません。\n";
const std::string NO_PICTURE = "画像のないデータです。\n";
const std::string EOF_SEARCHING = "ｊｐｅｇファイルが途中で終りました。\n";

// The one English line on standard error for an option users bring from
// other programs; the run itself is unchanged.
std::string hint(const std::string& option) {
    // The quotes around -? are part of the expected text; in a shell they keep the question mark
    // from being taken as a file pattern.
    return "mirano: " + option + " is no option of this viewer; its options: mirano '-?', man mirano\n";
}

// Expected only once the file is open, so the CANNOT_OPEN rows leave it out. The name is the one
// opened, extension included: typing PIC gives PIC.jpg here.
std::string file_line(const std::string& name) { return "ファイル名 = " + name + "\n"; }

// What a run on the picture-less file prints after its name line: the notice
// at every level, the SOI and EOI trace from level 2 on.
std::string no_picture_run(const std::string& name, int level = 1) {
    std::string text = BANNER + file_line(name);
    // The notice stands between the two trace lines, and the file's two EOI markers give only one
    // EOI line.
    if (level >= 2) text += "SOI :\n";
    text += NO_PICTURE;
    if (level >= 2) text += "EOI :\n";
    return text;
}

// SOI, EOI, EOI: the notice, then the closing search finds EOI; exit 0.
bytes no_picture_file() { return jpeg_builder{}.soi().eoi().eoi().data; }

// A file that is only a decoy: opening it by mistake gives a different run.
bytes decoy_file() { return {}; }

// Built on the first call and shared by every later one in the same process, so tests must not
// alter its files.
std::string fixture_dir() {
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = make_temp_dir("cli");
    namespace fs = std::filesystem;
    // Must exist before the loop below writes DIR.D/PIC. The names with a backslash or a colon
    // need no folder: on a POSIX file system these are ordinary characters in a file name.
    fs::create_directories(dir + "/DIR.D");
    struct file {
        const char* name;
        bytes content;
    };
    // Most names come in pairs: the real file under the name the extension rules should lead to,
    // and an empty one under the name a wrong rule would open. Typing PIC must reach PIC.jpg and
    // exit 0; opening PIC itself would end while searching, with code 2. EMPTY.jpg has no partner
    // because its row wants that very ending.
    const file files[] = {
        {"PIC.jpg", no_picture_file()},     {"PIC", decoy_file()},
        {"PIC.JPG", no_picture_file()},     {"PIC.JPG.jpg", decoy_file()},
        {"A:PIC.jpg", no_picture_file()},   {"A:PIC", decoy_file()},
        {"DIR.D\\PIC.jpg", no_picture_file()}, {"DIR.D\\PIC", decoy_file()},
        {"PIC.", no_picture_file()},        {"PIC..jpg", decoy_file()},
        {"DIR.D/PIC", no_picture_file()},   {"DIR.D/PIC.jpg", decoy_file()},
        {"EMPTY.jpg", decoy_file()},
        // 表 is 95 5C in Shift-JIS: its second byte is a backslash.
        {"A.B表.jpg", no_picture_file()},   {"A.B表", decoy_file()},
    };
    for (const file& f : files) write_file(dir + "/" + f.name, f.content);
    return dir;
}

// One run and everything it must leave behind. The last two fields have defaults, so a row names
// them only when it differs; a row that sets expected_err must therefore spell out stdin_bytes
// too.
struct cli_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected_out;
    // In the table 0 is a completed run, 1 the usage text, and 2 a rejected argument, a missing
    // file name, or a file that cannot be opened or ends too early.
    int expected_code;
    std::string stdin_bytes = "\x1b";  // the answer to the closing key wait
    // Empty by default, so a stray word on standard error fails a row.
    std::string expected_err = "";
};

// Lets GoogleTest print a case by its name instead of dumping the object's bytes. It has to stay
// in the namespace of cli_case to be found.
std::ostream& operator<<(std::ostream& os, const cli_case& c) { return os << c.name; }

// One byte apart, the two names fix the limit: 4093 bytes are refused as an argument, while 4092
// pass that check and fail only at opening, as a single path component that long is beyond common
// file systems.
const std::string LONG_NAME_REFUSED(4093, 'n');
const std::string LONG_NAME_TAKEN(4092, 'n');

// Arguments count from left to right and the first one that ends the run decides: "-? -x" gives
// the usage text, "-m4 -?" the rejection. The hint looks further, past the argument that stopped
// the run: "-x -help --version" rejects -x but names -help, the first foreign one.
std::vector<cli_case> cli_cases() {
    // The picture-less file prints the same text in every mode, so rows expecting this prove only
    // that an option was accepted. The values stored are checked by CommandLineSettings.
    const std::string run_pic = no_picture_run("PIC.jpg");
    // A number is read from the front of the value: "-m3abc" is 3 and "-m4x" is a rejected 4,
    // while "-mx" has no number and is accepted without effect. An empty or blank mode is
    // rejected, yet a bare "-i" means level 1. A name gets .jpg only if no dot remains after the
    // last backslash or colon; a slash does not count, so DIR.D/PIC is opened as typed.
    return {
        {"NoArgumentsShowsUsage", {}, BANNER + usage(), 1},
        {"QuestionMarkAlone", {"-?"}, BANNER + usage(), 1},
        {"QuestionMarkAfterFileName", {"PIC", "-?"}, BANNER + usage(), 1},
        {"SlashQuestionMarkAfterOptions", {"-m0", "-i3", "/?"}, BANNER + usage(), 1},
        {"QuestionMarkBeforeBadOption", {"-?", "-x"}, BANNER + usage(), 1},
        {"QuestionMarkAfterRejectedArgument", {"-m4", "-?"}, BANNER + rejected("-m4"), 2},
        {"UpperCaseModeEight", {"-M8", "PIC"}, run_pic, 0},
        {"SlashModeEight", {"/m8", "PIC"}, run_pic, 0},
        {"ModeFourRejected", {"-m4", "PIC"}, BANNER + rejected("-m4"), 2},
        {"ModeWithoutValueRejected", {"-m", "PIC"}, BANNER + rejected("-m"), 2},
        {"ModeOnlyBlanksRejected", {"-m  ", "PIC"}, BANNER + rejected("-m  "), 2},
        {"ClearThreeRejected", {"-c3", "PIC"}, BANNER + rejected("-c3"), 2},
        {"ClearNegativeRejected", {"-c-1", "PIC"}, BANNER + rejected("-c-1"), 2},
        {"ClearWithoutValueRejected", {"-c", "PIC"}, BANNER + rejected("-c"), 2},
        {"OffsetWithoutValueRejected", {"-o", "PIC"}, BANNER + rejected("-o"), 2},
        {"UnknownLetterRejected", {"-x", "PIC"}, BANNER + rejected("-x"), 2},
        {"LoneDashRejected", {"-", "PIC"}, BANNER + rejected("-"), 2},
        {"LoneSlashRejected", {"PIC", "/"}, BANNER + rejected("/"), 2},
        {"RejectionStopsBeforeLaterArguments", {"-x", "-m4", "PIC", "OTHER"}, BANNER + rejected("-x"), 2},
        {"ModeNotANumberAccepted", {"-mx", "PIC"}, run_pic, 0},
        {"ClearNotANumberAccepted", {"-cx", "PIC"}, run_pic, 0},
        {"ModeNotANumberKeepsBadValueRejected", {"-m4x", "PIC"}, BANNER + rejected("-m4x"), 2},
        {"ModeWithTrailingTextAccepted", {"-m3abc", "PIC"}, run_pic, 0},
        {"ModeWithLeadingBlankAccepted", {"-m 8", "PIC"}, run_pic, 0},
        {"ClearTwoUpperCaseAccepted", {"/C2", "PIC"}, run_pic, 0},
        {"InfoLevelTwoTraces", {"/I2", "PIC"}, no_picture_run("PIC.jpg", 2), 0},
        {"InfoWithoutValueIsLevelOne", {"-i3", "-i", "PIC"}, run_pic, 0},
        {"InfoNegativeIsLevelOne", {"-i3", "-i-2", "PIC"}, run_pic, 0},
        {"InfoZeroEndsWithoutKeyWait", {"-i0", "PIC"}, run_pic, 0, ""},
        {"LaterOptionOverridesEarlier", {"-i2", "-i0", "PIC"}, run_pic, 0, ""},
        {"NegativeOffsetAccepted", {"-o-100", "PIC"}, run_pic, 0},
        {"SecondFileNameRejected", {"PIC", "OTHER"}, BANNER + rejected("OTHER"), 2},
        {"OnlyOptionsNoFileName", {"-m0", "-i2"}, BANNER + NO_FILE, 2},
        {"NameWithoutExtensionGetsJpg", {"PIC"}, run_pic, 0},
        {"NameWithExtensionOpenedAsTyped", {"PIC.JPG"}, no_picture_run("PIC.JPG"), 0},
        {"ColonClearsNoDot", {"A:PIC"}, no_picture_run("A:PIC.jpg"), 0},
        {"BackslashClearsTheDot", {"DIR.D\\PIC"}, no_picture_run("DIR.D\\PIC.jpg"), 0},
        {"NameEndingInDotUnchanged", {"PIC."}, no_picture_run("PIC."), 0},
        {"SlashKeepsTheDot", {"DIR.D/PIC"}, no_picture_run("DIR.D/PIC"), 0},
        {"DoubleByteSecondByteBackslashClearsTheDot", {"A.B表"}, no_picture_run("A.B表.jpg"), 0},
        {"OptionsAfterFileNameApply", {"PIC", "-i2"}, no_picture_run("PIC.jpg", 2), 0},
        {"UnopenableFileHasNoNameLine", {"MISSING"}, BANNER + CANNOT_OPEN, 2},
        {"DirectoryIsUnopenable", {"DIR.D/"}, BANNER + CANNOT_OPEN, 2},
        {"EmptyFileEndsWhileSearching", {"EMPTY.jpg"}, BANNER + file_line("EMPTY.jpg") + EOF_SEARCHING, 2},
        {"OverLongFileNameRejected", {LONG_NAME_REFUSED}, BANNER + rejected(LONG_NAME_REFUSED), 2},
        {"LongestFileNameTakenThenUnopenable", {LONG_NAME_TAKEN}, BANNER + CANNOT_OPEN, 2},
        {"GnuHelpRejectedWithAHint", {"--help"}, BANNER + rejected("--help"), 2, "\x1b", hint("--help")},
        {"GnuVersionRejectedWithAHint", {"--version", "PIC"}, BANNER + rejected("--version"), 2, "\x1b",
         hint("--version")},
        {"DashHAfterTheNameRejectedWithAHint", {"PIC", "-h"}, BANNER + rejected("-h"), 2, "\x1b", hint("-h")},
        {"UpperCaseVRejectedWithAHint", {"-V"}, BANNER + rejected("-V"), 2, "\x1b", hint("-V")},
        {"UsageTextStaysWithAHint", {"-?", "--help"}, BANNER + usage(), 1, "\x1b", hint("--help")},
        {"HintNamesTheFirstOne", {"-x", "-help", "--version"}, BANNER + rejected("-x"), 2, "\x1b", hint("-help")},
    };
}

class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, PrintsExactBytesAndExitCode) {
    const cli_case& c = GetParam();
    // The fixture folder is the working directory, which is what lets the rows use bare names and
    // get them back unchanged in the output.
    process_result r = run_process(MIRANO_EXE, c.arguments, c.stdin_bytes, fixture_dir());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.expected_out);
    EXPECT_EQ(r.exit_code, c.expected_code);
    EXPECT_EQ(r.err, c.expected_err);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(cli_cases()),
                         [](const ::testing::TestParamInfo<cli_case>& info) { return std::string(info.param.name); });

// Calls the check directly, without a run. Short options match as a whole, in either case: "-v" is
// foreign, "-vx" is not. An unknown letter such as "-x" is merely wrong and earns no hint, and
// neither does a slash form.
TEST(CommandLineHint, ForeignOptionsAreTheOnesUsersBringFromOtherPrograms) {
    const struct {
        const char* argument;
        bool foreign;
    } cases[] = {
        {"--help", true}, {"--version", true}, {"--", true},   {"-h", true},   {"-H", true},
        {"-help", true},  {"-v", true},        {"-V", true},   {"-vx", false}, {"-v1", false},
        {"-m0", false},   {"-?", false},       {"-x", false},  {"-", false},   {"/h", false},
        {"h.jpg", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_foreign_option(c.argument), c.foreign) << c.argument;
}

// Measures what the program really prints, not USAGE_LINES, so a change made to both texts at once
// is still caught here.
TEST(CommandLineUsage, OptionLinesAreSeventyThreeBytesBeforeTheNewline) {
    process_result r = run_process(MIRANO_EXE, {});
    ASSERT_EQ(r.exit_code, 1);
    ASSERT_EQ(r.out.compare(0, BANNER.size(), BANNER), 0);
    std::vector<std::string> lines;
    size_t at = BANNER.size();
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        // Must stop the test: with no newline found, end + 1 would wrap round to 0 and the loop
        // would start over without end.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u);
    // Starts at 1 because the first line, with the form of the command, is shorter. For the mode
    // line the sum is 68 bytes up to the closing bracket of the list, then two blanks and "(3)",
    // making 73.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(lines[i].size(), 73u) << "usage line " << i + 1;
}

// A rejected argument gives the shortest output after the banner. Since the rest must equal the
// rejection exactly, a banner of two lines would fail.
TEST(CommandLineUsage, BannerIsOneLineWithTheVersionText) {
    process_result r = run_process(MIRANO_EXE, {"-x"});
    size_t end = r.out.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(r.out.substr(0, end).find("Ver 1.03 bata"), std::string::npos);
    EXPECT_EQ(r.out.substr(end + 1), rejected("-x"));
}

// The settings themselves, seen in the state record after an in-process run.
struct settings_case {
    const char* name;
    std::vector<std::string> options;
    // The rows give the four values in this order: 3, 1, 0, 1 is mode 3, clear mode 1, offset 0,
    // level 1.
    uint16_t output_mode;
    int16_t clear_mode;
    int16_t x_offset;
    int16_t info_level;
};

std::ostream& operator<<(std::ostream& os, const settings_case& c) { return os << c.name; }

class CommandLineSettings : public ::testing::TestWithParam<settings_case> {};

TEST_P(CommandLineSettings, StoresTheValues) {
    const settings_case& c = GetParam();
    std::vector<std::string> arguments = c.options;
    // A full path, since this run happens inside the test process and is handed no working
    // directory.
    arguments.push_back(viewer_path(fixture_dir() + "/PIC.jpg"));
    // The record is global and shared between tests, so it is reset first and the key put in
    // afterwards. Key 27 is Escape, the same answer the process tests send on standard input.
    record_platform_reset();
    record_platform.keys = {27};
    // Stops on failure, because the state of a run that went wrong says nothing about the options.
    ASSERT_EQ(record_platform_run(arguments), 0) << record_platform.text;
    EXPECT_EQ(decoder_state.output_mode, c.output_mode);
    EXPECT_EQ(decoder_state.clear_mode, c.clear_mode);
    EXPECT_EQ(decoder_state.x_offset, c.x_offset);
    EXPECT_EQ(decoder_state.info_level, c.info_level);
    // The closing key wait runs from level 1 on, and never at level 0.
    EXPECT_EQ(record_platform.bells, c.info_level >= 1 ? 1 : 0);
    EXPECT_EQ(record_platform.text_off_calls, c.info_level >= 1 ? 1 : 0);
}

// Where an earlier value should survive, it differs from the default, so keeping it cannot be
// mistaken for resetting it: "-o7 -o?" must give 7, not 0. Likewise "-i3 -i" must give 1, which
// shows that a bare option does replace the 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSettings,
    ::testing::Values(settings_case{"Defaults", {}, 3, 1, 0, 1},
                      settings_case{"UpperCaseMode", {"-M8"}, 8, 1, 0, 1},
                      settings_case{"SlashMode", {"/m8"}, 8, 1, 0, 1},
                      settings_case{"ModeNotANumberKeepsEarlierValue", {"-m0", "-mx"}, 0, 1, 0, 1},
                      settings_case{"ModeTrailingTextIgnored", {"-m0", "-m3abc"}, 3, 1, 0, 1},
                      settings_case{"ModeLeadingBlanksAndSign", {"-m +2"}, 2, 1, 0, 1},
                      settings_case{"ClearNotANumberKeepsEarlierValue", {"-c0", "-cx"}, 3, 0, 0, 1},
                      settings_case{"ClearAlways", {"-c2"}, 3, 2, 0, 1},
                      settings_case{"NegativeOffset", {"-o-100"}, 3, 1, -100, 1},
                      settings_case{"OffsetNotANumberKeepsEarlierValue", {"-o7", "-o?"}, 3, 1, 7, 1},
                      settings_case{"InfoAloneIsOne", {"-i3", "-i"}, 3, 1, 0, 1},
                      settings_case{"InfoNegativeIsOne", {"-i3", "-i-2"}, 3, 1, 0, 1},
                      settings_case{"InfoNotANumberKeepsEarlierValue", {"-i4", "-ix"}, 3, 1, 0, 4},
                      settings_case{"InfoZero", {"-i0"}, 3, 1, 0, 0},
                      settings_case{"InfoFive", {"/I5"}, 3, 1, 0, 5}),
    [](const ::testing::TestParamInfo<settings_case>& info) { return std::string(info.param.name); });

// base_name holds at most 127 bytes and its terminator, whatever the name.
struct base_name_case {
    const char* name;
    std::string argument;
    std::string expected_base;
};

std::ostream& operator<<(std::ostream& os, const base_name_case& c) { return os << c.name; }

class CommandLineBaseName : public ::testing::TestWithParam<base_name_case> {};

TEST_P(CommandLineBaseName, KeepsTheNameLessItsExtension) {
    const base_name_case& c = GetParam();
    record_platform_reset();
    // Level 0 has no key wait, so no key is supplied. The names are not in the fixture folder and
    // need not exist: the base name must be right whether the file opens (0) or not (2).
    int code = record_platform_run({"-i0", c.argument});
    EXPECT_TRUE(code == 0 || code == 2) << code;
    EXPECT_EQ(std::string(decoder_state.base_name), c.expected_base);
}

// The extension goes first and the cut to 127 comes after: 300 letters and ".jpg" leave 127, and
// exactly 127 before ".x" stay whole. The last dot counts unless a colon or backslash follows it,
// so DIR.D/PIC, where only a slash does, shrinks to DIR.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineBaseName,
    ::testing::Values(base_name_case{"NoExtension", "PIC", "PIC"},
                      base_name_case{"ExtensionCut", "PIC.JPG", "PIC"},
                      base_name_case{"LastDotCounts", "A.B.C", "A.B"},
                      base_name_case{"ColonClearsTheDot", "X.Y:PIC", "X.Y:PIC"},
                      base_name_case{"BackslashClearsTheDot", "DIR.D\\PIC", "DIR.D\\PIC"},
                      base_name_case{"SlashDoesNotClear", "DIR.D/PIC", "DIR"},
                      base_name_case{"EndingDotCut", "PIC.", "PIC"},
                      base_name_case{"DoubleByteBackslashClearsTheDot", "A.B表", "A.B表"},
                      base_name_case{"LongNameCutTo127", std::string(4092, 'b'), std::string(127, 'b')},
                      base_name_case{"LongBaseBeforeDotCutTo127", std::string(300, 'c') + ".jpg", std::string(127, 'c')},
                      base_name_case{"BaseOf127Kept", std::string(127, 'd') + ".x", std::string(127, 'd')}),
    [](const ::testing::TestParamInfo<base_name_case>& info) { return std::string(info.param.name); });

}  // namespace
