// The report on standard output wherever it goes: in the encoding of the
// user's locale on pipes and in files, the viewer's own bytes under the C
// and POSIX locales; written in full, or a failure said on standard error
// with exit code 5 -- never lost in silence.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoded_words.h"
#include "fixtures.h"
#include "run_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_OUTPUT_FAILED = 5;

std::string sample_dir() {
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = make_temp_dir("output");
    fs::copy_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg", dir + "/card.jpg");
    return dir;
}

struct program {
    const char* name;
    std::string exe;
    std::vector<std::string> before;  // arguments before the viewer's own
};

std::vector<program> programs() {
    std::vector<program> all{{"mirano", MIRANO_EXE, {}}, {"mirano-shot", MIRANO_SHOT_EXE, {"out.png"}}};
#ifdef MIRANO_WINDOW_EXE
    all.push_back({"mirano-window", MIRANO_WINDOW_EXE, {}});
#endif
    return all;
}

process_result run(const program& p, const std::vector<std::string>& arguments, process_setup setup) {
    std::vector<std::string> a = p.before;
    a.insert(a.end(), arguments.begin(), arguments.end());
    // mirano-window without a display: the terminal's console, as mirano.
    setup.environment.insert(setup.environment.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    return run_process(p.exe, a, "", sample_dir(), 60, setup);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

struct failure_case {
    const char* name;
    output_to output;
    std::vector<std::string> arguments;
    const char* reason;  // strerror's words in the one line on standard error
    int exit_code;
};

// A full disk and a closed standard output: one line on standard error
// naming the program and the reason, and exit code 5 for a run that would
// have succeeded; a run that failed keeps its own code. mirano-shot still
// saves its picture.
TEST(ReportOutput, UnwritableOutputIsSaidAndEndsWithCode5) {
    const failure_case cases[] = {
        {"full device", output_to::FULL_DEVICE, {"-i0", "card.jpg"}, "No space left on device", EXIT_OUTPUT_FAILED},
        {"full device, long report", output_to::FULL_DEVICE, {"-i5", "card.jpg"}, "No space left on device", EXIT_OUTPUT_FAILED},
        {"full device, file not found", output_to::FULL_DEVICE, {"missing.jpg"}, "No space left on device", 2},
        {"closed", output_to::CLOSED, {"-i0", "card.jpg"}, "Bad file descriptor", EXIT_OUTPUT_FAILED},
        {"closed, long report", output_to::CLOSED, {"-i5", "card.jpg"}, "Bad file descriptor", EXIT_OUTPUT_FAILED},
    };
    for (const program& p : programs()) {
        for (const failure_case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            fs::remove(sample_dir() + "/out.png");
            process_setup setup;
            setup.output = c.output;
            process_result r = run(p, c.arguments, setup);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
            std::vector<std::string> said = lines_with(r.err, "cannot write the report");
            ASSERT_EQ(said.size(), 1u) << r.err;
            EXPECT_EQ(said[0], std::string(p.name) + ": cannot write the report: " + c.reason);
            if (std::string(p.name) == "mirano-shot" && c.arguments.back() == "card.jpg") {
                EXPECT_TRUE(fs::exists(sample_dir() + "/out.png"));
            }
        }
    }
}

// A reader that stopped reading wanted no more: the run ends with its own
// exit code, whether SIGPIPE was ignored or not, and without a word on
// standard error. Whether the reader left before the first write or after
// the last changes nothing.
TEST(ReportOutput, ReaderThatClosedThePipeIsNoFailure) {
    for (const program& p : programs()) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE default"));
            process_setup setup;
            setup.output = output_to::GONE_READER;
            setup.ignore_sigpipe = ignored;
            process_result r = run(p, {"-i0", "card.jpg"}, setup);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.signal, 0);
            EXPECT_TRUE(lines_with(r.err, "cannot write").empty()) << r.err;
        }
    }
}

// A reader that ends as soon as it starts (true, in a shell's pipeline):
// it closes the pipe before, during or after the viewer's writes, and the
// viewer's exit code is 0 every time. The shell gives each exit status.
TEST(ReportOutput, ReaderThatEndsAtOnceGivesTheSameCodeEveryTime) {
    for (const program& p : programs()) {
        SCOPED_TRACE(p.name);
        std::string command = "for i in $(seq 30); do \"$0\" \"$@\" | true; echo \"${PIPESTATUS[0]}\"; done";
        std::vector<std::string> arguments{"-c", command, p.exe};
        arguments.insert(arguments.end(), p.before.begin(), p.before.end());
        arguments.push_back("card.jpg");
        process_setup setup;
        setup.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        process_result r = run_process("/bin/bash", arguments, "", sample_dir(), 120, setup);
        std::string all_zero;
        for (int i = 0; i < 30; ++i) all_zero += "0\n";
        EXPECT_EQ(r.out, all_zero);
    }
}

// The same runs with an output that takes everything: exit codes as ever.
TEST(ReportOutput, WritableOutputKeepsTheRunsOwnExitCode) {
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
    } cases[] = {{{"-i0", "card.jpg"}, 0}, {{"-i5", "card.jpg"}, 0}, {{"missing.jpg"}, 2}, {{}, 1}};
    for (const program& p : programs()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(c.arguments.size()));
            process_result r = run(p, c.arguments, {});
            EXPECT_EQ(r.exit_code, c.exit_code);
            EXPECT_FALSE(r.out.empty());
            EXPECT_TRUE(lines_with(r.err, "cannot write").empty()) << r.err;
        }
    }
}


std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Locales of Japanese, built here into a private folder (LOCPATH), so the
// tests need neither root nor generated system locales.
std::string locale_dir() {
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = make_temp_dir("locales");
    const struct {
        const char* name;
        const char* charmap;
    } made[] = {{"ja_JP.UTF-8", "UTF-8"}, {"ja_JP.eucJP", "EUC-JP"}, {"ja_JP.SJIS", "SHIFT_JIS"}};
    for (const auto& m : made) {
        process_result r = run_process("/usr/bin/localedef", {"--no-warnings=ascii", "-f", m.charmap, "-i", "ja_JP",
                                                              dir + "/" + m.name});
        EXPECT_TRUE(fs::exists(dir + "/" + m.name)) << m.name << ": " << r.err;
    }
    return dir;
}

// The test card with a comment in front of its frame.
void write_with_comment(const std::string& path, const std::string& comment) {
    std::string jpeg = read_text_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg");
    std::string segment = "\xff\xfe";
    segment += static_cast<char>((comment.size() + 2) >> 8);
    segment += static_cast<char>((comment.size() + 2) & 0xff);
    std::ofstream(path, std::ios::binary) << jpeg.substr(0, 2) + segment + comment + jpeg.substr(2);
}

struct codeset_case {
    const char* name;
    std::vector<std::string> environment;  // the locale, as the user's shell sets it
    std::string file;       // the name typed, in the locale's encoding
    std::string comment;    // the comment's bytes in the file
    std::string name_line;  // what must come out, newline excepted
    std::string comment_line;
    std::string size_lead;  // the viewer's own text
};

const std::vector<std::string> NO_LOCALE{"LC_ALL", "LC_CTYPE", "LANG"};

std::vector<std::string> with(std::vector<std::string> settings) {
    std::vector<std::string> all = NO_LOCALE;
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

std::vector<codeset_case> codeset_cases() {
    return {
        // No codeset named: the viewer's own bytes, the comment untouched.
        {"c", with({"LC_ALL=C"}), "card.jpg", WORDS_EUC, NAME_LEAD_SJIS + "card.jpg", COMMENT_LEAD_SJIS + WORDS_EUC,
         SIZE_LEAD_SJIS},
        {"posix", with({"LC_ALL=POSIX", "LANG=ja_JP.UTF-8"}), NAME_SJIS, WORDS_SJIS, NAME_LEAD_SJIS + NAME_SJIS,
         COMMENT_LEAD_SJIS + WORDS_SJIS, SIZE_LEAD_SJIS},
        {"nothing set", NO_LOCALE, "card.jpg", WORDS_SJIS, NAME_LEAD_SJIS + "card.jpg",
         COMMENT_LEAD_SJIS + WORDS_SJIS, SIZE_LEAD_SJIS},
        // UTF-8: a Shift-JIS comment converted, a UTF-8 one as it is.
        {"c.utf8", with({"LC_ALL=C.UTF-8"}), NAME_UTF8, WORDS_SJIS, NAME_LEAD_UTF8 + NAME_UTF8,
         COMMENT_LEAD_UTF8 + WORDS_UTF8, SIZE_LEAD_UTF8},
        {"ja_JP.UTF-8 from LANG", with({"LANG=ja_JP.UTF-8"}), NAME_UTF8, WORDS_UTF8, NAME_LEAD_UTF8 + NAME_UTF8,
         COMMENT_LEAD_UTF8 + WORDS_UTF8, SIZE_LEAD_UTF8},
        // EUC-JP, named by LC_CTYPE over LANG.
        {"eucJP from LC_CTYPE", with({"LANG=C.UTF-8", "LC_CTYPE=ja_JP.eucJP"}), NAME_EUC, WORDS_SJIS,
         NAME_LEAD_EUC + NAME_EUC, COMMENT_LEAD_EUC + WORDS_EUC, SIZE_LEAD_EUC},
        {"eucJP comment as it is", with({"LC_ALL=ja_JP.eucJP"}), "card.jpg", WORDS_EUC, NAME_LEAD_EUC + "card.jpg",
         COMMENT_LEAD_EUC + WORDS_EUC, SIZE_LEAD_EUC},
        // LC_ALL over everything else.
        {"LC_ALL=C over ja_JP.eucJP", with({"LC_ALL=C", "LC_CTYPE=ja_JP.eucJP", "LANG=ja_JP.eucJP"}), "card.jpg",
         WORDS_SJIS, NAME_LEAD_SJIS + "card.jpg", COMMENT_LEAD_SJIS + WORDS_SJIS, SIZE_LEAD_SJIS},
        // Shift-JIS: the bytes as they are, NEC's own characters (circled
        // one, small roman one, the wave dash) included.
        {"ja_JP.SJIS", with({"LC_ALL=ja_JP.SJIS"}), NAME_SJIS, WORDS_SJIS, NAME_LEAD_SJIS + NAME_SJIS,
         COMMENT_LEAD_SJIS + WORDS_SJIS, SIZE_LEAD_SJIS},
        {"ja_JP.SJIS, NEC characters", with({"LC_ALL=ja_JP.SJIS"}), NEC_SJIS + ".jpg", NEC_SJIS,
         NAME_LEAD_SJIS + NEC_SJIS + ".jpg", COMMENT_LEAD_SJIS + NEC_SJIS, SIZE_LEAD_SJIS},
        // Named but not installed: the name still says UTF-8.
        {"xx_YY.UTF-8, not installed", with({"LANG=xx_YY.UTF-8"}), NAME_UTF8, WORDS_SJIS,
         NAME_LEAD_UTF8 + NAME_UTF8, COMMENT_LEAD_UTF8 + WORDS_UTF8, SIZE_LEAD_UTF8},
        {"en_NZ.utf8, not installed", with({"LC_ALL=en_NZ.utf8"}), "card.jpg", WORDS_UTF8,
         NAME_LEAD_UTF8 + "card.jpg", COMMENT_LEAD_UTF8 + WORDS_UTF8, SIZE_LEAD_UTF8},
    };
}

// The same rule on a pipe and in a file, for mirano, for mirano-shot and
// for mirano-window without a display: the typed name as typed, the
// comment as it is when it is text of the locale's encoding and converted
// from Shift-JIS otherwise, the viewer's own text converted.
TEST(ReportEncoding, PipesAndFilesGetTheLocalesCodeset) {
    const std::string dir = sample_dir();
    for (const codeset_case& c : codeset_cases()) {
        write_with_comment(dir + "/" + c.file, c.comment);
        for (const program& p : programs()) {
            for (output_to output : {output_to::PIPE, output_to::FILE}) {
                SCOPED_TRACE(std::string(c.name) + ", " + p.name + (output == output_to::PIPE ? ", pipe" : ", file"));
                process_setup setup;
                setup.c_locale = false;
                setup.environment = c.environment;
                setup.environment.push_back("LOCPATH=" + locale_dir());
                setup.output = output;
                setup.output_file = dir + "/report.txt";
                process_result r = run(p, {"-i0", c.file}, setup);
                EXPECT_EQ(r.exit_code, 0) << r.err;
                const std::string out = output == output_to::PIPE ? r.out : read_text_file(setup.output_file);
                EXPECT_NE(out.find("\n" + c.name_line + "\n"), std::string::npos) << out;
                EXPECT_NE(out.find("\n" + c.comment_line + "\n"), std::string::npos) << out;
                EXPECT_NE(out.find("\n" + c.size_lead + "640 X 400\n"), std::string::npos) << out;
            }
        }
        fs::remove(dir + "/" + c.file);
    }
}

// In the trace a comment is the line after its segment's: converted like
// the short line, on a UTF-8 pipe too, where a UTF-8 comment stays as it
// is and a Shift-JIS one is converted.
TEST(ReportEncoding, TraceCommentConvertedLikeTheShortLine) {
    const std::string dir = sample_dir();
    const struct {
        const char* name;
        std::vector<std::string> environment;
        std::string comment;
        std::string shown;
    } cases[] = {
        {"eucJP, Shift-JIS comment", with({"LC_ALL=ja_JP.eucJP"}), WORDS_SJIS, WORDS_EUC},
        {"UTF-8, UTF-8 comment", with({"LC_ALL=C.UTF-8"}), WORDS_UTF8, WORDS_UTF8},
        {"UTF-8, Shift-JIS comment", with({"LC_ALL=C.UTF-8"}), WORDS_SJIS, WORDS_UTF8},
        {"Shift-JIS, NEC characters", with({"LC_ALL=ja_JP.SJIS"}), NEC_SJIS, NEC_SJIS},
    };
    for (const auto& c : cases) {
        write_with_comment(dir + "/trace.jpg", c.comment);
        for (const program& p : programs()) {
            for (const char* level : {"-i2", "-i5"}) {
                SCOPED_TRACE(std::string(c.name) + ", " + p.name + " " + level);
                process_setup setup;
                setup.c_locale = false;
                setup.environment = c.environment;
                setup.environment.push_back("LOCPATH=" + locale_dir());
                process_result r = run(p, {level, "trace.jpg"}, setup);
                EXPECT_EQ(r.exit_code, 0) << r.err;
                const std::string line = "COM : length=" + std::to_string(c.comment.size()) + "\n    : ";
                EXPECT_NE(r.out.find(line + c.shown + "\n"), std::string::npos) << r.out;
            }
        }
    }
    fs::remove(dir + "/trace.jpg");
}

// A conversion that cannot be set up (here iconv refuses it: its module
// list names a module that is not there) is said once on standard error,
// and the report keeps the viewer's bytes. Output that no one reads is
// not converted, so nothing is set up and nothing said.
TEST(ReportEncoding, ConversionThatCannotBeSetUpIsSaidOnce) {
    fs::copy_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg", sample_dir() + "/unconverted.jpg",
                  fs::copy_options::overwrite_existing);
    const std::string modules = make_temp_dir("gconv");
    std::ofstream(modules + "/gconv-modules") << "module CP932// INTERNAL MISSING 1\n"
                                                 "module INTERNAL CP932// MISSING 1\n";
    for (const program& p : programs()) {
        for (output_to output : {output_to::PIPE, output_to::FILE}) {
            const bool discarded = output == output_to::FILE;
            SCOPED_TRACE(std::string(p.name) + (discarded ? ", /dev/null" : ", pipe"));
            process_setup setup;
            setup.c_locale = false;
            setup.environment = with({"LC_ALL=C.UTF-8", "GCONV_PATH=" + modules});
            setup.output = output;
            setup.output_file = "/dev/null";
            process_result r = run(p, {"-i5", "unconverted.jpg"}, setup);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            const std::vector<std::string> said = lines_with(r.err, "cannot convert");
            if (discarded) {
                EXPECT_TRUE(said.empty()) << r.err;
                continue;
            }
            ASSERT_EQ(said.size(), 1u) << r.err;
            EXPECT_EQ(said[0].rfind(std::string(p.name) + ": cannot convert the report from Shift-JIS to UTF-8 (", 0), 0u)
                << said[0];
            EXPECT_NE(said[0].find("; it is written in Shift-JIS"), std::string::npos) << said[0];
            EXPECT_NE(r.out.find("\n" + NAME_LEAD_SJIS + "unconverted.jpg\n"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
