// The report's text for the user: the viewer's Shift-JIS (CP932, with NEC's
// own characters) in the codeset the user's locale names, the quoted parts
// of its messages (main/message_shapes.h) kept as they are when they are
// text of that codeset, and UTF-8 checked and repaired. The one text
// conversion of every program: the terminal's, the window's and
// mirano-shot's.
//
// The rule for standard output: the codeset the locale names, on a terminal
// and on pipes and in files alike; the C and POSIX locales name none, and
// then a terminal gets UTF-8, which terminals read today, while pipes and
// files get the viewer's own bytes, which scripts and tests can compare
// exactly. A Shift-JIS locale gets the bytes as they are. Output that no
// one reads (the null device) is not converted, so it costs no set-up.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "main/message_shapes.h"

// One whole message on standard output, in the user's encoding; returns
// the bytes written, valid until the next call. A write that fails is
// noted for the exit code (platform/report_output.h).
std::string_view report_text_put(const char* text, size_t length);

// Whether the user's terminal reads UTF-8: its locale names UTF-8, or
// names no codeset (C, POSIX). Block symbols and other characters beyond
// ASCII can then be drawn with.
bool report_text_reader_utf8();

// The viewer's Shift-JIS in UTF-8; false when the bytes are not all
// Shift-JIS (*out then holds them with a U+FFFD for each byte that is not).
bool text_shift_jis_to_utf8(std::string_view bytes, std::string* out);

// The pieces, pure functions of their arguments.

// Well-formed UTF-8: no stray continuation bytes, overlong forms,
// surrogates or values beyond U+10FFFF.
bool text_valid_utf8(std::string_view bytes);

// bytes as UTF-8, each byte that starts no character replaced by U+FFFD.
std::string text_utf8_repaired(std::string_view bytes);

// The part of a message that quotes text from outside the viewer: false
// for a message of no quoting shape; otherwise its kind and where the
// quoted part lies (its lead before, its tail after).
struct quoted_span {
    quoted_message kind;
    size_t start;
    size_t length;
};
bool text_quoted_part(std::string_view message, quoted_span* span);

// The codeset a locale's name carries, as in "ja_JP.UTF-8@euro": the part
// after the dot, up to an '@'; empty when there is none.
std::string text_locale_name_codeset(const char* name);

// The codeset named in the form every spelling of it shares: upper case,
// without '-' and '_' ("utf-8" and "UTF8" are "UTF8").
std::string text_codeset_key(std::string_view codeset);

// A conversion from the viewer's Shift-JIS to one codeset. It holds
// iconv's descriptors: made once, kept for the run.
struct text_converter {
    iconv_t from_viewer;  // CP932 to the codeset, characters it lacks as '?'
    iconv_t to_utf8;      // the codeset to UTF-8, to check quoted text (not for UTF-8 itself)
    bool utf8;            // the codeset is UTF-8
};

// Opens the conversion to codeset; false, with errno set, when iconv
// cannot make it.
bool text_converter_open(const std::string& codeset, text_converter* c);

void text_converter_close(text_converter* c);

// One message in the converter's codeset: the viewer's own text converted,
// a quoted part as it is when it is text of the codeset and taken for
// Shift-JIS otherwise. A byte that is no Shift-JIS at all becomes U+FFFD
// (or '?' outside UTF-8), never passes on raw: a stray byte must not become
// part of a terminal control sequence, nor make a file that is not text of
// its encoding.
void text_convert_message(const text_converter& c, std::string_view message, std::string* out);
