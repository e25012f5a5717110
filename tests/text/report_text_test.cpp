// The text module's pieces, from tables: every message shape with its
// quoted part in the encodings a user meets, UTF-8 checked and repaired,
// NEC's own characters, and the codeset a locale's name carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "encoded_words.h"
#include "main/message_shapes.h"
#include "text/report_text.h"

namespace {

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A message as the core formats it: the shape's lead, the quoted text and
// its tail, with 12 for a number in the lead.
std::string formatted(quoted_message kind, const std::string& quoted) {
    const quoted_message_shape& shape = QUOTED_MESSAGE_SHAPES[kind];
    const std::string format = std::string(shape.lead) + "%s" + shape.tail;
    char text[512];
    if (std::string(shape.lead).find("%u") != std::string::npos) {
        std::snprintf(text, sizeof text, format.c_str(), 12u, quoted.c_str());
    } else {
        std::snprintf(text, sizeof text, format.c_str(), quoted.c_str());
    }
    return text;
}

struct shape_case {
    quoted_message kind;
    const char8_t* lead;  // the lead and tail as a UTF-8 report shows them
    const char8_t* tail;
};

// This file is compiled to Shift-JIS; the u8 literals are what the user
// must see.
const shape_case SHAPES[] = {
    {QUOTED_NAME, u8"ファイル名 = ", u8"\n"},
    {QUOTED_ARGUMENT, u8"パラメタ（", u8"）の指定が間違っています．\n"},
    {QUOTED_COMMENT, u8"コメント域 = ", u8"\n"},
    {QUOTED_TRACE_COMMENT, u8"COM : length=12\n    : ", u8"\n"},
};
static_assert(std::size(SHAPES) == QUOTED_KINDS, "a case for every message shape");

struct quoted_case {
    const char* name;
    std::string quoted;         // as it stands in the message
    std::string in_utf8;        // what a UTF-8 report shows
};

const quoted_case QUOTED[] = {
    {"UTF-8 as it is", NAME_UTF8, NAME_UTF8},
    {"Shift-JIS converted", WORDS_SJIS, WORDS_UTF8},
    {"a stray byte replaced", WORDS_SJIS + "\x80ok", WORDS_UTF8 + "\xEF\xBF\xBDok"},
    {"nothing", "", ""},
    // The tail's own bytes inside the quoted text: only the message's end
    // is its tail.
    {"a newline inside", "a\nb.jpg", "a\nb.jpg"},
};

// A static program loads iconv's conversion modules of its own processor,
// which a cross build run under qemu on another machine does not have; a
// dynamic build always has them, so there a missing conversion fails.
#ifdef MIRANO_STATIC_PROGRAMS
#define SKIP_WITHOUT_CONVERSION_MODULES()                                                             \
    do {                                                                                              \
        text_converter probe;                                                                         \
        if (!text_converter_open("UTF-8", &probe))                                                    \
            GTEST_SKIP() << "this static program finds no conversion module of its processor here"; \
        text_converter_close(&probe);                                                                 \
    } while (false)
#else
#define SKIP_WITHOUT_CONVERSION_MODULES() \
    do {                                  \
    } while (false)
#endif

TEST(MessageShapes, EveryShapesQuotedPartIsFoundAndConverted) {
    SKIP_WITHOUT_CONVERSION_MODULES();
    text_converter to_utf8;
    ASSERT_TRUE(text_converter_open("UTF-8", &to_utf8));
    for (const shape_case& shape : SHAPES) {
        for (const quoted_case& q : QUOTED) {
            SCOPED_TRACE(std::string(QUOTED_MESSAGE_SHAPES[shape.kind].lead) + " / " + q.name);
            const std::string message = formatted(shape.kind, q.quoted);
            quoted_span span;
            ASSERT_TRUE(text_quoted_part(message, &span));
            EXPECT_EQ(span.kind, shape.kind);
            EXPECT_EQ(message.substr(span.start, span.length), q.quoted);
            std::string out;
            text_convert_message(to_utf8, message, &out);
            EXPECT_EQ(out, utf8(shape.lead) + q.in_utf8 + utf8(shape.tail));
        }
    }
    text_converter_close(&to_utf8);
}

// The same messages for a codeset other than UTF-8: a quoted part of that
// codeset kept, a Shift-JIS one converted.
TEST(MessageShapes, QuotedTextOfTheCodesetIsKept) {
#ifdef MIRANO_STATIC_PROGRAMS
    GTEST_SKIP() << "a static program converts to UTF-8 alone";
#endif
    text_converter to_euc;
    ASSERT_TRUE(text_converter_open("EUC-JP", &to_euc));
    for (const shape_case& shape : SHAPES) {
        SCOPED_TRACE(QUOTED_MESSAGE_SHAPES[shape.kind].lead);
        for (const std::string& quoted : {WORDS_EUC, WORDS_SJIS}) {
            std::string out;
            text_convert_message(to_euc, formatted(shape.kind, quoted), &out);
            EXPECT_NE(out.find(WORDS_EUC), std::string::npos);
        }
    }
    text_converter_close(&to_euc);
}

// Messages that quote nothing, and ones that only resemble a shape.
TEST(MessageShapes, OtherMessagesQuoteNothing) {
    const std::string others[] = {
        "    : " + WORDS_SJIS + "\n",              // a trace line of no comment
        "COM : length=\n    : x\n",                 // no number
        "COM : length=12\n",                        // the segment line alone
        "パラメタ（-m4）",                          // no tail
        "ＪＰＥＧファイルをオープンできません。\n",
        "",
    };
    for (const std::string& message : others) {
        quoted_span span;
        EXPECT_FALSE(text_quoted_part(message, &span)) << message;
    }
}

TEST(Utf8, WellFormedOnly) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},              // e acute
        {"\xE2\x91\xA0", true},          // circled one
        {"\xF0\x9F\x98\x80", true},      // beyond the BMP
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\x80", false},                 // a continuation alone
        {"\xC0\xAF", false},             // overlong
        {"\xE0\x80\xAF", false},         // overlong
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
        {"\xE2\x91", false},             // cut short
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, RepairedByteByByte) {
    const struct {
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xC3\xA9\xFF.jpg", "caf\xC3\xA9\xEF\xBF\xBD.jpg"},
        {"\xE2\x91", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {WORDS_SJIS, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD{\xEF\xBF\xBD\xEF\xBF\xBD"},  // 0x7B is ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(text_utf8_repaired(c.bytes), c.repaired) << c.bytes;
}

// CP932, not plain Shift-JIS: NEC's characters and Microsoft's mapping of
// the wave dash come through.
TEST(ShiftJis, NecCharactersInUtf8) {
    SKIP_WITHOUT_CONVERSION_MODULES();
    std::string out;
    EXPECT_TRUE(text_shift_jis_to_utf8("\x87\x40\xEE\xEF\x81\x60", &out));
    EXPECT_EQ(out, utf8(u8"①ⅰ～"));
    EXPECT_FALSE(text_shift_jis_to_utf8("a\x80z", &out));
    EXPECT_EQ(out, "a\xEF\xBF\xBDz");
}

TEST(Locale, CodesetOfAName) {
    const struct {
        const char* name;
        const char* codeset;
        const char* key;
    } cases[] = {
        {"ja_JP.UTF-8", "UTF-8", "UTF8"},
        {"xx_YY.utf8", "utf8", "UTF8"},
        {"de_DE.UTF-8@euro", "UTF-8", "UTF8"},
        {"ja_JP.eucJP", "eucJP", "EUCJP"},
        {"ja_JP.SJIS", "SJIS", "SJIS"},
        {"C", "", ""},
        {"", "", ""},
        {"ja_JP@x.y", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string codeset = text_locale_name_codeset(c.name);
        EXPECT_EQ(codeset, c.codeset);
        EXPECT_EQ(text_codeset_key(codeset), c.key);
    }
}

}  // namespace
