// mirano-window on private Xvfb servers: the text screen over the board,
// drawn with the PC-9801's character widths, and the title in UTF-8.

#include "window_harness.h"

namespace {

// The title is the file's name, readable: typed in UTF-8 or in Shift-JIS,
// it reaches the window system in UTF-8; bytes that are neither are shown
// replaced, and the rest of the name stays.
TEST_F(WindowTest, TitleIsTheNameInUtf8) {
    struct title_case {
        const char* name;
        std::string file;   // the bytes of the name typed
        std::string title;  // UTF-8
    };
    const title_case cases[] = {
        {"UTF-8", "\xE5\x86\x99\xE7\x9C\x9F.jpg", "\xE5\x86\x99\xE7\x9C\x9F.jpg"},
        {"Shift-JIS", "\x8E\xCA\x90\x5E\x83\x65\x83\x58\x83\x67.jpg",
         "\xE5\x86\x99\xE7\x9C\x9F\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.jpg"},
        {"half-width katakana in Shift-JIS", "\xB6\xB0\xC4\xDE.jpg",
         "\xEF\xBD\xB6\xEF\xBD\xB0\xEF\xBE\x84\xEF\xBE\x9E.jpg"},
        {"neither", "a\xFF\xFE.jpg", "a\xEF\xBF\xBD\xEF\xBF\xBD.jpg"},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(dir + "/card.jpg", dir + "/" + c.file);
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", c.file}, "", dir);
        fs::remove(dir + "/" + c.file);
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, c.title);
        ASSERT_NE(window, 0u) << "no window titled " << c.title;
        close_kept_window(window, c.title);
    }
}

// GNU Unifont's bitmaps, as the window's text screen must show them: each
// row of a glyph with its leftmost pixel in the top bit, and its width.
struct unifont_glyph {
    std::vector<uint16_t> rows;
    int width = 0;
};

std::map<uint32_t, unifont_glyph> read_unifont() {
    std::map<uint32_t, unifont_glyph> font;
    for (const char* path : {"/usr/share/unifont/unifont.hex", "/usr/share/unifont/unifont_jp.hex"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            unifont_glyph g;
            g.width = static_cast<int>(line.size() - colon - 1) / 4 == 8 ? 8 : 16;
            for (int r = 0; r < 16; ++r)
                g.rows.push_back(static_cast<uint16_t>(
                    std::stoul(line.substr(colon + 1 + r * g.width / 4, g.width / 4), nullptr, 16) << (16 - g.width)));
            font[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = g;
        }
    }
    return font;
}

// One Shift-JIS character as its code point.
uint32_t code_point(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    uint32_t out_value = 0;
    char* out = reinterpret_cast<char*>(&out_value);
    size_t out_left = 4;
    iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    return out_value;
}

// The console's screen as a terminal keeps it: every line the text ever
// reached, the last 25 of them shown. A printable character takes one cell,
// a Shift-JIS pair two, on the next line when the line has no room for it;
// CR returns, LF starts a line, TAB goes to the next multiple of 8 (a new
// line past column 72), BS steps back, BEL and other controls show nothing.
struct screen_cell {
    std::string character;  // its bytes; empty for an empty cell
    bool right_half = false;
};

struct console_screen {
    std::vector<std::vector<screen_cell>> rows;  // 25 rows of 80 cells
    int row = 0, column = 0;                     // the cursor
};

console_screen screen_of(const std::string& bytes) {
    std::vector<std::vector<screen_cell>> lines(1, std::vector<screen_cell>(80));
    int column = 0;
    auto new_line = [&] {
        lines.emplace_back(80);
        column = 0;
    };
    auto put = [&](const std::string& character, int width) {
        if (column + width > 80) new_line();
        lines.back()[column] = {character, false};
        if (width == 2) lines.back()[column + 1] = {character, true};
        column += width;
    };
    auto lead = [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (lead(b)) {
            unsigned char next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (next >= 0x40 && next <= 0xFC && next != 0x7F) {
                put(bytes.substr(i, 2), 2);
                ++i;
            } else {
                put(bytes.substr(i, 1), 1);
            }
        } else if (b == '\r') {
            column = 0;
        } else if (b == '\n') {
            new_line();
        } else if (b == '\t') {
            if ((column / 8 + 1) * 8 >= 80) new_line();
            else column = (column / 8 + 1) * 8;
        } else if (b == '\b') {
            column = std::max(column - 1, 0);
        } else if (b >= 0x20 && b != 0x7F) {
            put(bytes.substr(i, 1), 1);
        }
    }
    console_screen screen;
    size_t first = lines.size() > 25 ? lines.size() - 25 : 0;
    screen.rows.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    screen.row = static_cast<int>(screen.rows.size()) - 1;
    screen.column = column;
    screen.rows.resize(25, std::vector<screen_cell>(80));
    return screen;
}

// The monitor with that screen over the board: every character in white
// Unifont glyph pixels, one cell wide for a single byte and two for a
// Shift-JIS pair, the cursor's underline in its cell (the last column when
// the line is full). Every other pixel is the board's.
rgb_image monitor_with_screen(const rgb_image& board, const console_screen& screen,
                              const std::map<uint32_t, unifont_glyph>& font) {
    rgb_image out = board;
    auto light = [&](int x, int y) {
        std::memset(&out.pixels[(static_cast<size_t>(y) * 640 + x) * 3], 255, 3);
    };
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const screen_cell& cell = screen.rows[row][column];
            if (cell.character.empty() || cell.right_half) continue;
            auto g = font.find(code_point(cell.character));
            if (g == font.end()) continue;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8 * static_cast<int>(cell.character.size()); ++x)
                    if ((g->second.rows[y] & (0x8000u >> x)) != 0) light(column * 8 + x, row * 16 + y);
        }
    for (int y = 14; y < 16; ++y)
        for (int x = 0; x < 8; ++x) light(std::min(screen.column, 79) * 8 + x, screen.row * 16 + y);
    return out;
}

rgb_image monitor_with_text(const rgb_image& board, const std::string& text,
                            const std::map<uint32_t, unifont_glyph>& font) {
    return monitor_with_screen(board, screen_of(text), font);
}

// Shift-JIS text in UTF-8, as the window's title has it.
std::string utf8_of(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(sjis.size() * 3, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    char* to = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

// The text screen over the board: what the viewer wrote, in Unifont's
// glyphs, the board between them. Hidden during the key wait (the window
// then equals mirano-shot's board), shown again after ESC, and kept with
// the window at -i0. MIRANO_WINDOW_TEXT=off shows the board alone.
TEST_F(WindowTest, TextScreenOverTheBoard) {
    std::map<uint32_t, unifont_glyph> font = read_unifont();
    if (font.empty()) GTEST_SKIP() << "GNU Unifont (package unifont) is not installed";
    rgb_image board = shot({"card.jpg"});
    // The report, byte for byte: the banner, the name (ASCII), the size
    // line (full-width kana and kanji).
    setenv("LC_ALL", "C", 1);
    process_result report = run_process(MIRANO_EXE, {"-i0", "card.jpg"}, "", dir);
    unsetenv("LC_ALL");
    ASSERT_EQ(report.exit_code, 0);
    rgb_image with_text = monitor_with_text(board, report.out, font);
    unsetenv("MIRANO_WINDOW_TEXT");
    {
        SCOPED_TRACE("-i0: kept with the report over the picture");
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        EXPECT_EQ(differing(settled_window(server.display, window, with_text), with_text), 0u);
        close_kept_window(window, "card.jpg");
    }
    {
        SCOPED_TRACE("the key wait: the board alone; after ESC the text again");
        terminal_run run;
        ASSERT_TRUE(run.start(dir, {"card.jpg"}));
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(run.read_until("\a")) << run.seen;
        EXPECT_EQ(differing(settled_window(server.display, window, board), board), 0u);
        ASSERT_EQ(write(run.master, "\033", 1), 1);
        int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The report, without the -i0 line the wait adds nothing to: the
        // same text, the cursor where it stood.
        EXPECT_EQ(differing(settled_window(server.display, window, with_text), with_text), 0u);
        close_kept_window(window, "card.jpg");
    }
    setenv("MIRANO_WINDOW_TEXT", "off", 1);
    {
        SCOPED_TRACE("MIRANO_WINDOW_TEXT=off");
        process_result viewer = run_process(MIRANO_WINDOW_EXE, {"-i0", "card.jpg"}, "", dir);
        EXPECT_EQ(viewer.exit_code, 0);
        Window window = wait_for_window(server.display, "card.jpg");
        ASSERT_NE(window, 0u);
        EXPECT_EQ(differing(settled_window(server.display, window, board), board), 0u);
        close_kept_window(window, "card.jpg");
    }
}

// The text screen is the console's screen, cell by cell in Unifont's
// glyphs over the board: a report longer than 25 lines scrolled up to its
// last 25, a line of more than 80 cells wrapped; a double-byte character
// that would start in column 80 drawn at the start of the next line, the
// last column left empty; the usage text's half-width katakana one cell
// each, in their half-width forms. (The usage text itself never reaches
// the window: its run ends before the board is switched on, and no window
// opens.) The reports end with the key wait, after ESC, or at -i0.
TEST_F(WindowTest, TextScreenScrollsWrapsAndKeepsTheWidths) {
    std::map<uint32_t, unifont_glyph> font = read_unifont();
    if (font.empty()) GTEST_SKIP() << "GNU Unifont (package unifont) is not installed";
    setenv("LC_ALL", "C", 1);
    process_result usage = run_process(MIRANO_EXE, {}, "", dir);
    unsetenv("LC_ALL");
    ASSERT_EQ(usage.exit_code, 1);
    // The usage text's half-width katakana words (ｶﾗｰ, ﾓﾉｸﾛ, ...), the bytes
    // 0xA1 to 0xDF that are no trail of a pair, joined by '-'.
    std::string katakana;
    for (size_t i = 0; i < usage.out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(usage.out[i]);
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            if (!katakana.empty() && i > 0 && static_cast<unsigned char>(usage.out[i - 1]) < 0xA1) katakana += '-';
            katakana += static_cast<char>(b);
        }
    }
    ASSERT_GE(katakana.size(), 10u) << "no half-width katakana in the usage text";
    // A picture over the whole board, no pixel of it white (where a glyph
    // could not be seen), a restart marker at every MCU row: "RST0: RST1:
    // ..." on one line of more than 80 characters.
    const std::string picture = make_jpeg(dir, "restarts", make_test_image(640, 400, 5), {"-sample", "2x2", "-restart", "1"});
    ASSERT_FALSE(picture.empty());
    const std::string katakana_file = katakana + ".jpg";
    fs::copy_file(picture, dir + "/" + katakana_file);
    // "コメント域 = " takes 13 cells: 66 more put 写 at column 79.
    {
        std::ifstream in(picture, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string comment = std::string(66, 'x') + "\x8E\xCA\x90\x5E";  // 写真
        const std::string segment = std::string("\xFF\xFE") + static_cast<char>(0) +
                                    static_cast<char>(comment.size() + 2) + comment;
        std::ofstream out(dir + "/comment.jpg", std::ios::binary);
        out << bytes.substr(0, 2) << segment << bytes.substr(2);
    }

    struct probe {
        std::string character;  // "" for an empty cell
        int row, column;
    };
    struct layout_case {
        const char* name;
        std::vector<std::string> args;
        bool scrolled;  // more than 25 lines and one wider than the screen
        std::vector<probe> probes;  // where the report puts things, as the fixture means it
    };
    const layout_case cases[] = {
        {"-i5 with restart markers: scrolled and wrapped, after ESC", {"-i5", "restarts.jpg"}, true, {}},
        {"double-byte at column 79", {"-i0", "comment.jpg"}, false,
         {{"x", 2, 78}, {"", 2, 79}, {"\x8E\xCA", 3, 0}, {"\x90\x5E", 3, 2}}},
        {"half-width katakana from the usage text", {"-i0", katakana_file}, false,
         {{katakana.substr(0, 1), 1, 13}, {katakana.substr(1, 1), 1, 14}, {katakana.substr(2, 1), 1, 15}}},
    };
    unsetenv("MIRANO_WINDOW_TEXT");
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = utf8_of(c.args.back());
        const bool waits = c.args[0] != "-i0";
        rgb_image board = shot(c.args);
        ASSERT_EQ(board.width, 640);
        size_t white = 0;
        for (size_t i = 0; i < board.pixels.size(); i += 3)
            if (board.pixels[i] == 255 && board.pixels[i + 1] == 255 && board.pixels[i + 2] == 255) ++white;
        EXPECT_EQ(white, 0u) << "white board pixels, where the text cannot be seen";
        setenv("LC_ALL", "C", 1);
        process_result report = run_process(MIRANO_EXE, c.args, "\033", dir);
        unsetenv("LC_ALL");
        ASSERT_EQ(report.exit_code, 0);
        console_screen screen = screen_of(report.out);
        if (c.scrolled) {
            EXPECT_GT(std::count(report.out.begin(), report.out.end(), '\n'), 25);
            EXPECT_EQ(screen.row, 24);
            size_t longest = 0, start = 0;
            for (size_t end; (end = report.out.find('\n', start)) != std::string::npos; start = end + 1)
                longest = std::max(longest, end - start);
            EXPECT_GT(longest, 80u);
        }
        for (const probe& p : c.probes) {
            const screen_cell& cell = screen.rows[p.row][p.column];
            EXPECT_TRUE(cell.character == p.character && !cell.right_half)
                << "the fixture puts \"" << cell.character << "\" at row " << p.row << " column " << p.column;
        }
        // A single byte is drawn from a glyph one cell wide.
        for (const auto& row : screen.rows)
            for (const screen_cell& cell : row)
                if (cell.character.size() == 1) {
                    auto g = font.find(code_point(cell.character));
                    if (g != font.end()) {
                        EXPECT_EQ(g->second.width, 8) << "glyph of " << cell.character;
                    }
                }
        rgb_image expected = monitor_with_screen(board, screen, font);
        Window window = 0;
        if (waits) {
            terminal_run run;
            ASSERT_TRUE(run.start(dir, c.args));
            window = wait_for_window(server.display, title);
            ASSERT_NE(window, 0u);
            ASSERT_TRUE(run.read_until("\a")) << run.seen;
            ASSERT_EQ(write(run.master, "\033", 1), 1);
            int status = run.finish();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "viewer status " << status;
        } else {
            process_result viewer = run_process(MIRANO_WINDOW_EXE, c.args, "", dir);
            EXPECT_EQ(viewer.exit_code, 0);
            window = wait_for_window(server.display, title);
        }
        ASSERT_NE(window, 0u) << "no window titled " << title;
        rgb_image got = settled_window(server.display, window, expected);
        EXPECT_EQ(differing(got, expected), 0u) << "pixels differing from the console's screen over the board";
        close_kept_window(window, title);
    }
    setenv("MIRANO_WINDOW_TEXT", "off", 1);
    fs::remove(dir + "/" + katakana_file);
    fs::remove(dir + "/comment.jpg");
    fs::remove(dir + "/restarts.jpg");
}

}  // namespace
