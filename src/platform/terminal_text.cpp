// Shift-JIS to UTF-8 for the terminal, with glibc's iconv (CP932 is the
// Shift-JIS of the PC-9801 and of Windows, with its NEC extensions).

#include "platform/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

bool decided = false;
iconv_t converter = reinterpret_cast<iconv_t>(-1);
// The lead byte of a double-byte character whose second byte comes with the
// next message: the viewer formats a long comment in pieces.
char pending[4];
size_t pending_length = 0;

bool is_shift_jis_name(const char* codeset) {
    std::string name;
    for (const char* p = codeset; *p != '\0'; ++p) {
        if (*p != '-' && *p != '_') name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return name == "SHIFTJIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS31J" ||
           name == "MSKANJI" || name == "IBM943";
}

// Decides once whether the messages are converted. The user's locale is
// only looked at here; the viewer itself keeps running in the C locale, so
// its formatted output stays the same everywhere.
void decide() {
    if (decided) return;
    decided = true;
    if (!isatty(STDOUT_FILENO)) return;
    std::setlocale(LC_ALL, "");
    bool shift_jis = is_shift_jis_name(nl_langinfo(CODESET));
    std::setlocale(LC_ALL, "C");
    if (!shift_jis) converter = iconv_open("UTF-8", "CP932");
}

bool converting() { return converter != reinterpret_cast<iconv_t>(-1); }

void put_bytes(const char* bytes, size_t length) { std::fwrite(bytes, 1, length, stdout); }

// Converts as much of [in, in + left) as forms whole characters; what is left
// over is the start of a character that continues in the next call.
void convert(const char* in, size_t left) {
    char out[1024];
    char* src = const_cast<char*>(in);
    while (left > 0) {
        char* dst = out;
        size_t room = sizeof out;
        size_t result = iconv(converter, &src, &left, &dst, &room);
        put_bytes(out, sizeof out - room);
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL && left < sizeof pending) {
            std::memcpy(pending, src, left);
            pending_length = left;
            return;
        }
        // A byte that is no Shift-JIS at all is shown, not passed on raw:
        // a stray byte must not become a terminal control sequence.
        put_bytes(REPLACEMENT, sizeof REPLACEMENT - 1);
        ++src;
        --left;
    }
}

}  // namespace

void text_write(const char* text, size_t length) {
    decide();
    if (!converting()) {
        put_bytes(text, length);
        return;
    }
    if (pending_length == 0) {
        convert(text, length);
        return;
    }
    std::string joined(pending, pending_length);
    joined.append(text, length);
    pending_length = 0;
    convert(joined.data(), joined.size());
}

void text_finish() {
    if (pending_length > 0) {
        put_bytes(REPLACEMENT, sizeof REPLACEMENT - 1);
        pending_length = 0;
    }
    std::fflush(stdout);
}
