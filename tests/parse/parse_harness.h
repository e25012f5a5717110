// Runs of the viewer on files built from segment lists, and the message
// texts and report lines those runs are expected to print.
#pragma once

#include <string>
#include <vector>

#include "jpeg_builder.h"

struct run_outcome {
    int code;
    std::string text;  // what followed the banner and the file-name line
    std::string err;   // standard error (real runs only)
};

// In-process, at info level `level`; the state record stays readable after.
run_outcome run_in_process(const bytes& file, int level, const std::vector<std::string>& options = {});

// The real executable, run with the file's directory as working directory
// and the bare file name; `answer` goes to standard input.
run_outcome run_program(const bytes& file, int level, const std::string& file_name = "P.jpg",
                        const std::string& answer = "\x1b");

// A case of a table: a file, the level it is run at, what it prints, its code.
struct text_case {
    std::string name;
    bytes file;
    int level;
    std::string expected;
    int code;
};
std::ostream& operator<<(std::ostream& os, const text_case& c);
std::string case_name(const text_case& c);

// Report lines.
std::string dqt_dump(int id, int bits, const std::vector<int>& zigzag_values);
std::string dht_dump(int id, const bytes& counts);
std::string sof0_short(int width, int height);

extern const std::string EOF_SEARCHING;   // ｊｐｅｇ
extern const std::string EOF_AT_CODE;     // ＪＰＲＧ
extern const std::string EOF_IN_LENGTH;   // ＪＰＥＧ
extern const std::string NO_PICTURE;
extern const std::string NO_SCAN;
extern const std::string NON_INTERLEAVE;  // both lines
extern const std::string COLOUR_UNKNOWN;
extern const std::string BAD_HUFFMAN_CODE;
std::string bad_marker(const char* hex);
