// The report's text for the user (report_text.h), with glibc's iconv. This
// file is compiled to Shift-JIS like the viewer's messages, so the message
// shapes it recognises hold the bytes the viewer sends.

#include "text/report_text.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/report_output.h"

namespace {

constexpr char UTF8_REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char PLAIN_REPLACEMENT[] = "?";
const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);

// What the run has learnt of the user's encoding and made for it: all of
// the module's state, each part made the first time it is needed.
struct report_text_state {
    bool codeset_known;
    bool codeset_named;  // the locale names an encoding: not C or POSIX
    bool reader_utf8;
    std::string codeset;
    bool decided;      // whether standard output is converted, decided
    bool converted;
    text_converter report;
    iconv_t viewer_to_utf8;  // for text_shift_jis_to_utf8; 0 until opened
    bool failure_said;
    std::string written;  // the converted bytes of the last message
};
report_text_state state;

bool is_shift_jis(const std::string& key) {
    return key == "SHIFTJIS" || key == "SJIS" || key == "CP932" || key == "WINDOWS31J" || key == "MSKANJI" ||
           key == "IBM943";
}

// The codeset of the C and POSIX locales, which say nothing of the user's
// encoding; they are what a bare environment (env -i, cron, a plain ssh
// login) has.
bool is_unspecified(const std::string& key) {
    return key == "ANSIX3.41968" || key == "ASCII" || key == "USASCII" || key == "646";
}

// The locale setlocale reads for character types: LC_ALL, else LC_CTYPE,
// else LANG, the first that is set and not empty.
const char* named_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

// The user's locale is only looked at here, and only its character type:
// a missing locale for another category does not hide the encoding. The
// viewer itself keeps running in the C locale, so its formatted output
// stays the same everywhere. A locale that is named but not installed
// (ja_JP.UTF-8 before locale-gen) leaves the C locale in place, but its
// name still says UTF-8.
void learn_codeset() {
    report_text_state& s = state;
    if (s.codeset_known) return;
    s.codeset_known = true;
    const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
    s.codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    if (!installed && text_codeset_key(text_locale_name_codeset(named_locale())) == "UTF8") s.codeset = "UTF-8";
    std::string key = text_codeset_key(s.codeset);
    s.codeset_named = !is_unspecified(key);
    if (!s.codeset_named || key == "UTF8") {
        s.codeset = "UTF-8";
        key = "UTF8";
    }
    s.reader_utf8 = key == "UTF8";
}

// Said once a run, whichever conversion it was that could not be made.
void say_unavailable(const char* codeset, int error, const char* instead) {
    if (state.failure_said) return;
    state.failure_said = true;
    std::fprintf(stderr, "%s: cannot convert the report from Shift-JIS to %s (%s); %s\n",
                 program_invocation_short_name, codeset, std::strerror(error), instead);
}

// Standard output is the null device: what goes there is read by no one.
bool output_discarded() {
    struct stat out;
    struct stat null;
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode) && stat("/dev/null", &null) == 0 &&
           out.st_rdev == null.st_rdev;
}

void decide() {
    report_text_state& s = state;
    if (s.decided) return;
    s.decided = true;
    if (output_discarded()) return;
    learn_codeset();
    if (!s.codeset_named && !isatty(STDOUT_FILENO)) return;
    if (is_shift_jis(text_codeset_key(s.codeset))) return;
    if (text_converter_open(s.codeset, &s.report)) {
        s.converted = true;
        return;
    }
    const int error = errno;
    // Characters of Shift-JIS that every terminal of today can show.
    if (!s.report.utf8 && text_converter_open("UTF-8", &s.report)) {
        say_unavailable(s.codeset.c_str(), error, "it is written in UTF-8");
        s.converted = true;
        return;
    }
    say_unavailable(s.codeset.c_str(), error, "it is written in Shift-JIS");
}

// The viewer's Shift-JIS through `to`; returns whether every byte was
// Shift-JIS, each one that was not written as `replacement`.
bool convert_shift_jis(iconv_t to, const char* replacement, std::string_view text, std::string* out) {
    iconv(to, nullptr, nullptr, nullptr, nullptr);
    bool clean = true;
    char buffer[1024];
    char* src = const_cast<char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        const size_t result = iconv(to, &src, &left, &dst, &room);
        out->append(buffer, sizeof buffer - room);
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        clean = false;
        out->append(replacement);
        ++src;
        --left;
    }
    return clean;
}

bool valid_in(const text_converter& c, std::string_view text) {
    if (c.utf8) return text_valid_utf8(text);
    if (c.to_utf8 == NO_CONVERTER) return false;
    iconv(c.to_utf8, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(text.data());
    size_t left = text.size();
    char out[1024];
    while (left > 0) {
        char* dst = out;
        size_t room = sizeof out;
        if (iconv(c.to_utf8, &src, &left, &dst, &room) != static_cast<size_t>(-1)) return true;
        if (errno != E2BIG) return false;
    }
    return true;
}

// The length of the lead at the start of message (a %u in it matching a
// decimal number), or 0 when the message does not start with it.
size_t lead_length(std::string_view message, const char* lead) {
    size_t at = 0;
    for (const char* p = lead; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'u') {
            const size_t digits = at;
            while (at < message.size() && message[at] >= '0' && message[at] <= '9') ++at;
            if (at == digits) return 0;
            ++p;
            continue;
        }
        if (at >= message.size() || message[at] != *p) return 0;
        ++at;
    }
    return at;
}

}  // namespace

bool text_valid_utf8(std::string_view bytes) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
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

std::string text_utf8_repaired(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        // The longest well-formed character here, of up to four bytes.
        size_t length = 0;
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (text_valid_utf8(bytes.substr(i, n))) {
                length = n;
                break;
            }
        }
        if (length == 0) {
            out += UTF8_REPLACEMENT;
            length = 1;
        } else {
            out.append(bytes.substr(i, length));
        }
        i += length;
    }
    return out;
}

bool text_quoted_part(std::string_view message, quoted_span* span) {
    for (int k = 0; k < QUOTED_KINDS; ++k) {
        const quoted_message_shape& shape = QUOTED_MESSAGE_SHAPES[k];
        const size_t lead = lead_length(message, shape.lead);
        const size_t tail = std::strlen(shape.tail);
        if (lead == 0 || message.size() < lead + tail || !message.ends_with(shape.tail)) continue;
        *span = {static_cast<quoted_message>(k), lead, message.size() - lead - tail};
        return true;
    }
    return false;
}

std::string text_locale_name_codeset(const char* name) {
    const std::string_view n(name);
    const std::string_view before_modifier = n.substr(0, n.find('@'));
    const size_t dot = before_modifier.find('.');
    return dot == std::string_view::npos ? "" : std::string(before_modifier.substr(dot + 1));
}

std::string text_codeset_key(std::string_view codeset) {
    std::string key;
    for (char c : codeset) {
        if (c != '-' && c != '_') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

bool text_converter_open(const std::string& codeset, text_converter* c) {
    c->utf8 = text_codeset_key(codeset) == "UTF8";
    c->to_utf8 = NO_CONVERTER;
    c->from_viewer = NO_CONVERTER;
#ifdef MIRANO_STATIC_PROGRAMS
    // A static program (the cross builds) takes none of iconv's modules
    // but the one for Shift-JIS itself: some crash it (cmake/cross-static.cmake).
    if (!c->utf8) {
        errno = ENOSYS;
        return false;
    }
#endif
    // Characters the codeset lacks become '?' rather than stopping the
    // conversion.
    c->from_viewer = iconv_open((codeset + "//TRANSLIT").c_str(), "CP932");
    if (c->from_viewer == NO_CONVERTER) return false;
    if (!c->utf8) c->to_utf8 = iconv_open("UTF-8", codeset.c_str());
    return true;
}

void text_converter_close(text_converter* c) {
    if (c->from_viewer != NO_CONVERTER) iconv_close(c->from_viewer);
    if (c->to_utf8 != NO_CONVERTER) iconv_close(c->to_utf8);
    c->from_viewer = NO_CONVERTER;
    c->to_utf8 = NO_CONVERTER;
}

void text_convert_message(const text_converter& c, std::string_view message, std::string* out) {
    const char* replacement = c.utf8 ? UTF8_REPLACEMENT : PLAIN_REPLACEMENT;
    quoted_span span;
    if (!text_quoted_part(message, &span)) {
        convert_shift_jis(c.from_viewer, replacement, message, out);
        return;
    }
    convert_shift_jis(c.from_viewer, replacement, message.substr(0, span.start), out);
    const std::string_view quoted = message.substr(span.start, span.length);
    if (valid_in(c, quoted)) {
        out->append(quoted);
    } else {
        convert_shift_jis(c.from_viewer, replacement, quoted, out);
    }
    convert_shift_jis(c.from_viewer, replacement, message.substr(span.start + span.length), out);
}

std::string_view report_text_put(const char* text, size_t length) {
    report_text_state& s = state;
    decide();
    std::string_view bytes(text, length);
    if (s.converted) {
        s.written.clear();
        text_convert_message(s.report, bytes, &s.written);
        bytes = s.written;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) report_output_note_failure();
    return bytes;
}

bool report_text_reader_utf8() {
    learn_codeset();
    return state.reader_utf8;
}

bool text_shift_jis_to_utf8(std::string_view bytes, std::string* out) {
    report_text_state& s = state;
    out->clear();
    if (s.viewer_to_utf8 == nullptr) {
        s.viewer_to_utf8 = iconv_open("UTF-8", "CP932");
        if (s.viewer_to_utf8 == NO_CONVERTER) say_unavailable("UTF-8", errno, "the window's title keeps its bytes");
    }
    if (s.viewer_to_utf8 == NO_CONVERTER) {
        *out = text_utf8_repaired(bytes);
        return false;
    }
    return convert_shift_jis(s.viewer_to_utf8, UTF8_REPLACEMENT, bytes, out);
}
