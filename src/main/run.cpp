// The run driver: defaults, banner, options, the file, and the exit code.

#include "main/run.h"
#include "parse/input.h"

#include <sys/stat.h>

#include <cstring>

#include "board/board.h"
#include "idct/vector_units.h"
#include "main/decoder_state.h"
#include "main/message_shapes.h"
#include "main/report.h"
#include "parse/parse.h"

namespace {

// ".jpg" and the terminator must still fit behind the name in seg_buf.
constexpr size_t NAME_MAX_LENGTH = sizeof(segment_buffer) - 5;

enum value_outcome { VALUE_EMPTY, VALUE_NOT_NUMBER, VALUE_READ };

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An option value read the way "%d" reads it into a 16-bit int: leading
// white space, an optional sign, the digits up to the first non-digit.
// The number is kept modulo 2^16, as a 16-bit conversion keeps it.
value_outcome read_value(const char* text, uint16_t* value) {
    while (is_c_space(*text)) ++text;
    if (*text == '\0') return VALUE_EMPTY;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    if (*text < '0' || *text > '9') return VALUE_NOT_NUMBER;
    uint16_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = static_cast<uint16_t>(n * 10u + static_cast<unsigned>(*text - '0'));
    }
    *value = negative ? static_cast<uint16_t>(0u - n) : n;
    return VALUE_READ;
}

[[noreturn]] void reject_argument(const char* argument) {
    fail(EXIT_COMMAND, ARGUMENT_MESSAGE_LEAD "%s" ARGUMENT_MESSAGE_TAIL, argument);
}

// One option argument; returns false when it is to be rejected.
bool take_option(const char* argument) {
    const char* text = argument + 2;
    uint16_t value = 0;
    switch (argument[1]) {
    case 'm':
    case 'M': {
        value_outcome outcome = read_value(text, &value);
        if (outcome == VALUE_EMPTY) return false;
        if (outcome == VALUE_READ) decoder_state.output_mode = value;
        uint16_t m = decoder_state.output_mode;
        return m == MODE_COLOUR || m == MODE_MONO || m == MODE_HALF || m == MODE_BLOCK ||
               m == MODE_EIGHTH;
    }
    case 'o':
    case 'O': {
        value_outcome outcome = read_value(text, &value);
        if (outcome == VALUE_EMPTY) return false;
        if (outcome == VALUE_READ) decoder_state.x_offset = static_cast<int16_t>(value);
        return true;
    }
    case 'c':
    case 'C': {
        value_outcome outcome = read_value(text, &value);
        if (outcome == VALUE_EMPTY) return false;
        if (outcome == VALUE_READ) decoder_state.clear_mode = static_cast<int16_t>(value);
        int16_t c = decoder_state.clear_mode;
        return c >= 0 && c <= 2;
    }
    case 'i':
    case 'I': {
        value_outcome outcome = read_value(text, &value);
        if (outcome == VALUE_READ) decoder_state.info_level = static_cast<int16_t>(value);
        if (outcome == VALUE_EMPTY || decoder_state.info_level < 0) decoder_state.info_level = 1;
        return true;
    }
    case '?':
        print_usage();
        stop_run(EXIT_USAGE);
    default:
        return false;
    }
}

// Fills base_name and, for a name without an extension, appends ".jpg" to
// the name in seg_buf. A "." counts only after the last ":" or backslash.
void apply_extension_rule() {
    char* name = reinterpret_cast<char*>(decoder_state.seg_buf);
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '.') dot = p;
        else if (*p == ':' || *p == '\\') dot = nullptr;
    }
    // base_name is never used beyond this point; a longer name is cut to fit.
    size_t keep = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (keep > BASE_NAME_SIZE - 1) keep = BASE_NAME_SIZE - 1;
    std::memcpy(decoder_state.base_name, name, keep);
    decoder_state.base_name[keep] = '\0';
    if (dot == nullptr) std::strcat(name, ".jpg");
}

FILE* open_input(const char* name) {
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return nullptr;
    // A directory opens on this system but holds no bytes to read.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// The best unit the build compiled (see idct/vector_units.h): SSE2
// belongs to every x86-64 processor, AVX2 is asked of this one unless the
// build fixed the unit.
int16_t best_vector_unit() {
#if MIRANO_COMPILE_AVX2 && MIRANO_VECTOR_FORCED
    return VECTOR_AVX2;
#elif MIRANO_COMPILE_AVX2
    return __builtin_cpu_supports("avx2") ? VECTOR_AVX2 : VECTOR_SSE2;
#elif MIRANO_COMPILE_SSE2
    return VECTOR_SSE2;
#else
    return VECTOR_NONE;
#endif
}

void set_defaults() {
    decoder_state.output_mode = MODE_BLOCK;
    decoder_state.info_level = 1;
    decoder_state.clear_mode = 1;
    decoder_state.vector_unit = best_vector_unit();
}

}  // namespace

void init_state() {
    std::memset(&decoder_state, 0, sizeof decoder_state);
    set_defaults();
}

void print_banner() {
    say("MIRANO  フルカラーボード用 JPEG ビューア  Ver 1.03 bata\n");
}

void print_usage() {
    say("使用法 : MIRANO [options] filename\n");
    say("options:  -m数字 = 出力モード [0:ｶﾗｰ,1:ﾓﾉｸﾛ,2:1/2,3:ﾌﾞﾛｯｸ,8:1/8ｸｲｯｸ]  (3)\n");
    say("(省略値)  -o数字 = 画面左端からのオフセット表示                       (0)\n");
    say("          -c数字 = 画面消去条件 [0:消去せず 1:部分画像時のみ 2:必ず]  (1)\n");
    say("          -i数字 = 詳細情報表示                                       (1)\n");
}

void run_viewer(int argc, char** argv) {
    // The state is zero, as a new process has it: clearing it here would
    // only have the kernel map every page of it before the first byte.
    set_defaults();
    print_banner();
    if (argc < 2) {
        print_usage();
        stop_run(EXIT_USAGE);
    }

    bool have_name = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-' || argument[0] == '/') {
            if (!take_option(argument)) reject_argument(argument);
        } else {
            if (have_name || std::strlen(argument) > NAME_MAX_LENGTH) reject_argument(argument);
            std::strcpy(reinterpret_cast<char*>(decoder_state.seg_buf), argument);
            have_name = true;
        }
    }
    if (!have_name) fail(EXIT_COMMAND, "ＪＰＥＧファイルが指定されてません。");

    apply_extension_rule();
    const char* name = reinterpret_cast<const char*>(decoder_state.seg_buf);
    FILE* file = open_input(name);
    if (file == nullptr) fail(EXIT_COMMAND, "ＪＰＥＧファイルをオープンできません。\n");
    input_open_file(file);
    say(NAME_MESSAGE_LEAD "%s" NAME_MESSAGE_TAIL, name);

    parse_jpeg();

    input_close();
    if (decoder_state.info_level >= 1) wait_key_and_release();
    stop_run(EXIT_DONE);
}
