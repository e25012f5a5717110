/*
 * Decides whether console text ends with a message that fits an exit code.
 * ends_with_viewer_message goes through the table entries of that code, ends_with finds the places
 * where such a message could begin, and match_rest compares format and text from there. A match
 * must reach the very end of the text, so output after the message, or a missing final newline,
 * makes it fail. last_line takes no part in the decision.
 */
#include "viewer_messages.h"

#include <cstring>
#include <vector>

namespace {

// One permitted ending; many entries may share an exit code. Formats are limited to plain %s, %d,
// %u and %X, because match_rest reads exactly one character after the percent sign and knows no
// widths or flags.
struct message {
    int exit_code;
    const char* format;
};

// Compiled to Shift-JIS, as the viewer prints them.
const std::vector<message> MESSAGES = {
    // The normal end of a run at info level 0 or 1, and the notices.
    {0, "画像サイズ = %d X %d\n"},
    {0, "コメント域 = %s\n"},
    {0, "画像のないデータです。\n"},
    {0, "いきなりデータが終わってしまいました。SOSがありません。\n"},
    {0, "Non-interleave はサポートしていません。\n"},
    // End of the file while searching for 0xFF.
    {2, "ｊｐｅｇファイルが途中で終りました。\n"},
    // Malformed or unsupported data.
    {3, "ＪＰＲＧファイルが途中で終りました。\n"},
    {3, "ＪＰＥＧファイルが途中で終りました。\n"},
    {3, "解釈できないマーカー(%X)が現れました。\n"},
    {3, "未サポートのｊｐｅｇフォーマット(%d)です。\n"},
    {3, "フレームが見つかりません(%d)。\n"},
    {3, "予期しないマーカー(%d)が現れました。\n"},
    {3, "SOFのパラメタ域が長すぎます(%u)。\n"},
    {3, "フレームヘッダの途中でファイルが終りました。\n"},
    {3, "SOSのパラメタ域が長すぎます(%u)。\n"},
    {3, "スキャンヘッダの途中でファイルが終りました。\n"},
    {3, "ＤＨＴのパラメタ域が長すぎます(%u)。\n"},
    {3, "ＤＨＴの途中でＪＰＥＧファイルが終りました。\n"},
    {3, "ＤＱＴのパラメタ域が長すぎます(%u)。\n"},
    {3, "ＤＱＴの途中でファイルが終りました。\n"},
    {3, "ＤＮＬのパラメタ域が長すぎます(%u)。\n"},
    {3, "ＤＮＬの途中でファイルが終りました。\n"},
    {3, "ＤＲＩのパラメタ域が長すぎます(%u)。\n"},
    {3, "ＤＲＩの途中でファイルが終りました。\n"},
    {3, "パラメタ域が長すぎます(%u)。\n"},
    {3, "スキップの途中でファイルが終りました。\n"},
    {3, "スキップの途中でＪＰＥＧファイルが終りました。\n"},
    {3, "データ精度の値(%d)が異常です。\n"},
    {3, "画像サイズ(%d X %d)が異常です。\n"},
    {3, "コンポーネントの数(%d)が多すぎます。\n"},
    {3, "水平方向のサンプリング比の値(%d)が異常です。\n"},
    {3, "垂直方向のサンプリング比の値(%d)が異常です。\n"},
    {3, "量子化テーブルＩＤの値(%d)が異常です。\n"},
    {3, "スキャンの数(%d)が多すぎます。\n"},
    {3, "未定義のＤＣハフマンテーブル(%d)を使用しています。\n"},
    {3, "未定義のＡＣハフマンテーブル(%d)を使用しています。\n"},
    {3, "未定義の成分(%d)がスキャンに現れました。\n"},
    {3, "未定義の量子化テーブル(%d)を使用しています。\n"},
    {3, "量子化テーブルの番号(%d)が異常です。\n"},
    {3, "量子化テーブルの精度(%d)が異常です。\n"},
    {3, "ＤＣハフマンテーブルの番号(%d)が異常です。\n"},
    {3, "ＡＣハフマンテーブルの番号(%d)が異常です。\n"},
    {3, "データ中に解読できないハフマン符号が現れました。\n"},
    {3, "ＤＣ差分のサイズ(%d)が異常です。\n"},
    {3, "データ中にマーカー(%X)が現れました。\n"},
    {3, "データ中に予期しないマーカー(%X)が現れました。\n"},
    // The picture cannot be shown.
    {4, "色空間が未知なので表示できません。\n"},
    {4, "メモリーが足りません。\n"},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Capitals only, as printf writes %X: "C8" is accepted, "c8" is not.
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }

// Does the whole of text[t..] match format[f..]?
bool match_rest(const char* format, const std::string& text, size_t t) {
    for (;;) {
        if (*format == '\0') return t == text.size();
        if (*format != '%') {
            if (t >= text.size() || text[t] != *format) return false;
            ++format;
            ++t;
            continue;
        }
        char conversion = format[1];
        format += 2;
        if (conversion == 's') {
            // Tries every length from empty up to the whole rest, newlines included. With
            // "two\nlines\n" the attempt ending after "two" matches the newline but leaves
            // "lines\n" over, so the search goes on until the one ending after "lines" succeeds.
            for (size_t end = t; end <= text.size(); ++end) {
                if (match_rest(format, text, end)) return true;
            }
            return false;
        }
        // Only %d may be negative: "-96" fits it, but not %u or %X.
        if (conversion == 'd' && t < text.size() && text[t] == '-') ++t;
        size_t start = t;
        while (t < text.size() && (conversion == 'X' ? is_hex(text[t]) : is_digit(text[t]))) ++t;
        // A number needs at least one digit. Digits are taken greedily and never given back, which
        // works because each number in the table is followed by a bracket, a space or a newline; a
        // new format must keep to that.
        if (t == start) return false;
    }
}

bool ends_with(const std::string& text, const char* format) {
    // The message begins where its literal start occurs in the text.
    size_t literal = std::strcspn(format, "%");
    std::string head(format, literal);
    // Goes from the last occurrence back to the first, since text taken by %s may itself contain
    // the literal start. Position 0 ends the search explicitly, as at - 1 would wrap round and
    // find the same place again.
    for (size_t at = text.rfind(head); at != std::string::npos; at = at == 0 ? std::string::npos : text.rfind(head, at - 1)) {
        if (match_rest(format, text, at)) return true;
    }
    return false;
}

}  // namespace

bool ends_with_viewer_message(const std::string& text, int exit_code) {
    for (const message& m : MESSAGES) {
        if (m.exit_code == exit_code && ends_with(text, m.format)) return true;
    }
    return false;
}

// Skips one final newline when looking for the line's start but keeps it in the result: "a\nb\n"
// gives "b\n". Text without an earlier newline is returned whole.
std::string last_line(const std::string& text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin);
}
