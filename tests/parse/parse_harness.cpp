/*
 * Turns a file given as bytes into a run of the viewer and returns the exit code and what it
 * printed. Both runners write the bytes to disk, pass the info level as an option and send the
 * output through one filter that removes the banner and file-name line, so expected texts begin
 * with what follows them. The in-process runner uses the shared platform record, which it resets
 * first; the other starts the executable and also captures standard error. The remaining functions
 * compose the texts that the tests compare with.
 */
#include "parse_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "fixtures.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "run_process.h"

// The three end-of-file texts differ only in their first four letters, and by these a test tells
// where reading stopped. The spelling must stay exactly as it is.
const std::string EOF_SEARCHING = "ｊｐｅｇファイルが途中で終りました。\n";
const std::string EOF_AT_CODE = "ＪＰＲＧファイルが途中で終りました。\n";
const std::string EOF_IN_LENGTH = "ＪＰＥＧファイルが途中で終りました。\n";
const std::string NO_PICTURE = "画像のないデータです。\n";
const std::string NO_SCAN = "いきなりデータが終わってしまいました。SOSがありません。\n";
const std::string NON_INTERLEAVE = "    : Non-interleave\nNon-interleave はサポートしていません。\n";
const std::string COLOUR_UNKNOWN = "色空間が未知なので表示できません。\n";
const std::string BAD_HUFFMAN_CODE = "データ中に解読できないハフマン符号が現れました。\n";

std::string bad_marker(const char* hex) { return std::string("解釈できないマーカー(") + hex + ")が現れました。\n"; }

namespace {

// Drops the banner (one line) and "ファイル名 = name\n"; anything else is
// left for the comparison to show.
std::string after_name_line(const std::string& text, const std::string& name) {
    size_t banner_end = text.find('\n');
    if (banner_end == std::string::npos) return "<no banner>" + text;
    std::string rest = text.substr(banner_end + 1);
    std::string line = "ファイル名 = " + name + "\n";
    // The tag makes the comparison fail and keeps the whole remaining output visible in the
    // failure message.
    if (rest.compare(0, line.size(), line) != 0) return "<no file-name line>" + rest;
    return rest.substr(line.size());
}

std::string fixture_path(const std::string& file_name, const bytes& file) {
    std::string dir = make_temp_dir("parse");
    std::string path = dir + "/" + file_name;
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(write_file(path, file));
    return path;
}

}  // namespace

run_outcome run_in_process(const bytes& file, int level, const std::vector<std::string>& options) {
    // The same string is passed as the argument and later looked for in the file-name line, so
    // both have one spelling.
    std::string name = viewer_path(fixture_path("p.jpg", file));
    std::vector<std::string> arguments{"-i" + std::to_string(level)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(name);
    record_platform_reset();
    // 27 is Escape, the same key that run_program sends by default as "\x1b".
    record_platform.keys = {27};
    int code = record_platform_run(arguments);
    return {code, after_name_line(record_platform.text, name), ""};
}

run_outcome run_program(const bytes& file, int level, const std::string& file_name, const std::string& answer) {
    std::string path = fixture_path(file_name, file);
    // Cuts off the name and the slash before it: "/t/P.jpg" with "P.jpg" leaves 8 - 5 - 1 = 2
    // characters, "/t".
    std::string dir = path.substr(0, path.size() - file_name.size() - 1);
    process_result r = run_process(MIRANO_EXE, {"-i" + std::to_string(level), file_name}, answer, dir);
    return {r.exit_code, after_name_line(r.out, file_name), r.err};
}

// GoogleTest prints a parameter with this operator, so a failure shows the name instead of a dump
// of the structure.
std::ostream& operator<<(std::ostream& os, const text_case& c) { return os << c.name; }
std::string case_name(const text_case& c) { return c.name; }

std::string dqt_dump(int id, int bits, const std::vector<int>& values) {
    char line[128];
    std::snprintf(line, sizeof line, "    : ID = %X , Prec = %dbits\n", static_cast<unsigned>(id), bits);
    std::string text = line;
    for (int r = 0; r < 8; ++r) {
        text += "    : ";
        for (int k = 0; k < 8; ++k) {
            // Needs at least 64 values. The width 4 is a minimum: -25536 takes six characters and
            // touches the number before it.
            std::snprintf(line, sizeof line, "%4d", values[static_cast<size_t>(8 * r + k)]);
            text += line;
        }
        text += "\n";
    }
    return text;
}

std::string dht_dump(int id, const bytes& counts) {
    char line[64];
    std::snprintf(line, sizeof line, "    : ID = %X\n", static_cast<unsigned>(id));
    std::string text = std::string(line) + "    : bits =";
    // Appended piece by piece: GCC 12 takes " " + std::string for an
    // overlapping copy (a false -Wrestrict).
    for (uint8_t n : counts) {
        text += ' ';
        text += std::to_string(n);
    }
    return text + "\n";
}

std::string sof0_short(int width, int height) {
    return "画像サイズ = " + std::to_string(width) + " X " + std::to_string(height) + "\n";
}
