// The messages in the user's encoding, with glibc's iconv (CP932 is the
// Shift-JIS of the PC-9801 and of Windows, with its NEC extensions): the
// codeset the locale names, on a terminal and on pipes and in files alike.
// This file is compiled to Shift-JIS like the viewer's messages, so the
// message parts written below hold the bytes the viewer sends.

#include "terminal/text.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/report_output.h"
#include "terminal/terminal_state.h"
#include "terminal/tty.h"

namespace {

constexpr char UTF8_REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char PLAIN_REPLACEMENT[] = "?";

// Most of a message is the viewer's own Shift-JIS. Four messages quote text
// from outside it: the file name and a rejected argument as the user typed
// them (in the user's encoding), and a comment in whatever encoding
// its writer used. They are found by the text around the quoted part.
const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);
constexpr char NAME_LEAD[] = "ファイル名 = ";
constexpr char ARGUMENT_LEAD[] = "パラメタ（";
constexpr char ARGUMENT_TAIL[] = "）の指定が間違っています．\n";
constexpr char COMMENT_LEAD[] = "コメント域 = ";
// In the trace, a comment is the line after its segment's line.
constexpr char TRACE_COMMENT_SEGMENT[] = "COM : length=";
constexpr char TRACE_LEAD[] = "    : ";


std::string normalised(const char* name) {
    std::string n;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p != '-' && *p != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return n;
}

bool is_shift_jis(const std::string& n) {
    return n == "SHIFTJIS" || n == "SJIS" || n == "CP932" || n == "WINDOWS31J" || n == "MSKANJI" || n == "IBM943";
}

// The C and POSIX locales say nothing of the user's encoding; they are
// what a bare environment (env -i, cron, a plain ssh login) has. Terminals
// read UTF-8 today, so that is what they get; pipes and files get the
// viewer's own bytes, which scripts and tests can then compare exactly.
bool is_unspecified(const std::string& n) {
    return n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII" || n == "646";
}

// The user's locale is only looked at here, and only its character type
// (LC_ALL, else LC_CTYPE, else LANG): a missing locale for another category
// does not hide the encoding. The viewer itself keeps running in the C
// locale, so its formatted output stays the same everywhere.
void learn_codeset() {
    if (!terminal_first_time(STEP_CODESET_LEARNED)) return;
    std::setlocale(LC_CTYPE, "");
    terminal_state.terminal_codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    std::string n = normalised(terminal_state.terminal_codeset.c_str());
    terminal_state.codeset_named = !is_unspecified(n);
    if (is_unspecified(n) || n == "UTF8") {
        terminal_state.terminal_codeset = "UTF-8";
        n = "UTF8";
    }
    terminal_state.terminal_utf8 = n == "UTF8";
}

void decide() {
    if (terminal_state.text_mode != TEXT_UNDECIDED) return;
    terminal_state.text_mode = TEXT_AS_IS;
    learn_codeset();
    if (!terminal_state.codeset_named && !isatty(STDOUT_FILENO)) return;
    if (is_shift_jis(normalised(terminal_state.terminal_codeset.c_str()))) return;
    // Characters the user's encoding lacks become '?' rather than
    // stopping the conversion.
    terminal_state.from_viewer = iconv_open((terminal_state.terminal_codeset + "//TRANSLIT").c_str(), "CP932");
    if (terminal_state.from_viewer == NO_CONVERTER) terminal_state.from_viewer = iconv_open("UTF-8", "CP932");
    if (terminal_state.from_viewer == NO_CONVERTER) return;
    if (!terminal_state.terminal_utf8) {
        terminal_state.to_utf8 = iconv_open("UTF-8", terminal_state.terminal_codeset.c_str());
    }
    terminal_state.text_mode = TEXT_CONVERTED;
}

const char* replacement() { return terminal_state.terminal_utf8 ? UTF8_REPLACEMENT : PLAIN_REPLACEMENT; }

// Well-formed UTF-8: no stray continuation bytes, overlong forms,
// surrogates or values beyond U+10FFFF.
bool valid_utf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (size_t k = 2; k <= extra; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        }
        i += extra + 1;
    }
    return true;
}

bool valid_in_terminal(const char* text, size_t length) {
    if (terminal_state.terminal_utf8) return valid_utf8(reinterpret_cast<const unsigned char*>(text), length);
    if (terminal_state.to_utf8 == NO_CONVERTER) return false;
    iconv(terminal_state.to_utf8, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(text);
    size_t left = length;
    char out[1024];
    while (left > 0) {
        char* dst = out;
        size_t room = sizeof out;
        if (iconv(terminal_state.to_utf8, &src, &left, &dst, &room) != static_cast<size_t>(-1)) return true;
        if (errno != E2BIG) return false;
    }
    return true;
}

// The viewer's Shift-JIS in the user's encoding. A byte that is no
// Shift-JIS at all is shown as a replacement, never passed on raw: a stray
// byte must not become part of a terminal control sequence, nor make a
// file that is not text of its encoding.
void convert_shift_jis(const char* text, size_t length, std::string* out) {
    iconv(terminal_state.from_viewer, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    char* src = const_cast<char*>(text);
    size_t left = length;
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t result = iconv(terminal_state.from_viewer, &src, &left, &dst, &room);
        out->append(buffer, sizeof buffer - room);
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out->append(replacement());
        ++src;
        --left;
    }
}

// Text from outside the viewer: as it is when it is text of the user's
// encoding, otherwise taken for Shift-JIS.
void convert_quoted(const char* text, size_t length, std::string* out) {
    if (valid_in_terminal(text, length)) {
        out->append(text, length);
    } else {
        convert_shift_jis(text, length, out);
    }
}

bool starts_with(const char* text, size_t length, const char* lead) {
    size_t n = std::strlen(lead);
    return length >= n && std::memcmp(text, lead, n) == 0;
}

bool ends_with(const char* text, size_t length, const char* tail) {
    size_t n = std::strlen(tail);
    return length >= n && std::memcmp(text + length - n, tail, n) == 0;
}

// The message with its quoted part, if any, between lead and tail bytes.
void convert_message(const char* text, size_t length, std::string* out) {
    size_t lead = 0;
    size_t tail = 0;
    if (starts_with(text, length, NAME_LEAD)) {
        lead = std::strlen(NAME_LEAD);
    } else if (starts_with(text, length, COMMENT_LEAD)) {
        lead = std::strlen(COMMENT_LEAD);
    } else if (terminal_state.comment_follows && starts_with(text, length, TRACE_LEAD)) {
        lead = std::strlen(TRACE_LEAD);
    } else if (starts_with(text, length, ARGUMENT_LEAD) && ends_with(text, length, ARGUMENT_TAIL) &&
               length >= std::strlen(ARGUMENT_LEAD) + std::strlen(ARGUMENT_TAIL)) {
        lead = std::strlen(ARGUMENT_LEAD);
        tail = std::strlen(ARGUMENT_TAIL);
    }
    terminal_state.comment_follows = starts_with(text, length, TRACE_COMMENT_SEGMENT);
    if (lead == 0) {
        convert_shift_jis(text, length, out);
        return;
    }
    convert_shift_jis(text, lead, out);
    convert_quoted(text + lead, length - lead - tail, out);
    convert_shift_jis(text + length - tail, tail, out);
}

void put_bytes(const char* bytes, size_t length) {
    if (std::fwrite(bytes, 1, length, stdout) != length) report_output_note_failure();
    tty_note_text(bytes, length);
}

}  // namespace

void text_write(const char* text, size_t length) {
    decide();
    if (terminal_state.text_mode == TEXT_AS_IS) {
        put_bytes(text, length);
        return;
    }
    std::string out;
    convert_message(text, length, &out);
    put_bytes(out.data(), out.size());
}

void text_finish() { report_output_flush(); }

bool text_terminal_reads_utf8() {
    learn_codeset();
    return terminal_state.terminal_utf8;
}
