/*
 * Drives a tmux server as the terminal under test and turns its screen back into data. start_pane
 * makes a temporary directory, puts the server's socket there and waits for the shell's prompt;
 * after that, commands reach the server through tmux(), which finds it by that socket.
 * capture_text splits plain output into lines, while capture_cells runs escaped output through
 * apply_sgr and decode_utf8 to get coloured cells, which shown_colours and is_painted judge.
 * stop_pane deletes the directory, so marker and output files must be read before it.
 */
#include "tmux_pane.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "run_process.h"

namespace {

// tmux's own server settings: no user configuration, UTF-8 always, no
// status line, so the pane is the whole window.
std::vector<std::string> base_arguments(const tmux_pane& pane) { return {"-u", "-f", "/dev/null", "-S", pane.socket}; }

// The 16 colours as xterm shows them, for the indexed forms.
rgb indexed_colour(int n) {
    static const rgb basic[16] = {{0, 0, 0},     {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                  {0, 0, 238},   {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                  {127, 127, 127}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                  {92, 92, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    if (n < 16) return basic[n];
    if (n < 232) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        // The 216 colours from 16 on form a cube with red as the most significant base-6 digit.
        // For 208, n becomes 192: 192 / 36 = 5, 32 % 6 = 2 and 192 % 6 = 0, which gives 255, 135,
        // 0.
        return {level[n / 36], level[(n / 6) % 6], level[n % 6]};
    }
    int grey = 8 + 10 * (n - 232);
    return {grey, grey, grey};
}

// The attributes in force at one point of the captured text. A colour counts only while its flag
// is set; codes 39 and 49 clear the flag and leave the old value behind.
struct sgr_state {
    bool fg_set = false, bg_set = false, reverse = false;
    rgb fg{0, 0, 0}, bg{0, 0, 0};
};

// Applies one sequence's parameters from left to right on top of the current state. An empty list
// is a full reset, like a single 0, and codes without a branch here, such as bold, change nothing.
void apply_sgr(sgr_state& s, const std::vector<int>& p) {
    if (p.empty()) {
        s = sgr_state{};
        return;
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) s = sgr_state{};
        else if (v == 7) s.reverse = true;
        else if (v == 27) s.reverse = false;
        else if (v == 39) s.fg_set = false;
        else if (v == 49) s.bg_set = false;
        else if (v >= 30 && v <= 37) s.fg_set = true, s.fg = indexed_colour(v - 30);
        else if (v >= 90 && v <= 97) s.fg_set = true, s.fg = indexed_colour(v - 90 + 8);
        else if (v >= 40 && v <= 47) s.bg_set = true, s.bg = indexed_colour(v - 40);
        else if (v >= 100 && v <= 107) s.bg_set = true, s.bg = indexed_colour(v - 100 + 8);
        else if ((v == 38 || v == 48) && i + 1 < p.size()) {
            rgb c{0, 0, 0};
            if (p[i + 1] == 2 && i + 4 < p.size()) {
                c = {p[i + 2], p[i + 3], p[i + 4]};
                // Skips the colour's own numbers, which would otherwise be read as codes: in
                // 38;2;7;0;0 the 7 would switch reverse video on.
                i += 4;
            } else if (p[i + 1] == 5 && i + 2 < p.size()) {
                c = indexed_colour(p[i + 2]);
                i += 2;
            } else {
                continue;
            }
            if (v == 38) s.fg_set = true, s.fg = c;
            else s.bg_set = true, s.bg = c;
        }
    }
}

// Wide (East Asian) characters take two cells; tmux writes them once.
bool is_wide(char32_t c) {
    // The last range but one stops at U+FF60 because the half-width katakana that follow take a
    // single cell.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// Reads the character at *i and leaves *i on the byte after it; expects well-formed UTF-8. The
// lead byte gives the number of continuation bytes and the mask for its own bits: for C3 A9, extra
// is 1, the mask 0x1F leaves 3, and 3 << 6 | 0x29 is U+00E9.
char32_t decode_utf8(const std::string& s, size_t* i) {
    auto b = static_cast<unsigned char>(s[*i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    ++*i;
    for (int k = 0; k < extra && *i < s.size(); ++k, ++*i) c = (c << 6) | (static_cast<unsigned char>(s[*i]) & 0x3F);
    return c;
}

std::vector<std::string> capture_arguments(int history_lines, bool escapes) {
    std::vector<std::string> a{"capture-pane", "-p"};
    // -N keeps the coloured spaces at a row's end, which tmux otherwise
    // drops with the blank ones.
    if (escapes) a.insert(a.end(), {"-e", "-N"});
    if (history_lines > 0) {
        a.push_back("-S");
        // A negative start line counts back from the top of the visible screen into the
        // scrollback.
        a.push_back(std::to_string(-history_lines));
    }
    return a;
}

}  // namespace

tmux_pane start_pane(int columns, int rows, const std::vector<std::string>& environment) {
    tmux_pane pane;
    pane.dir = make_temp_dir("tmux");
    pane.socket = pane.dir + "/s";
    pane.columns = columns;
    pane.rows = rows;
    std::vector<std::string> a{"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows)};
    for (const std::string& e : environment) {
        a.push_back("-e");
        a.push_back(e);
    }
    // With exec, bash replaces the shell that tmux starts the command in, and no second shell
    // remains underneath.
    a.push_back("exec bash --norc --noprofile");
    tmux(pane, a);
    tmux(pane, {"set-option", "-g", "status", "off"});
    tmux(pane, {"set-option", "-g", "history-limit", "1000"});
    tmux(pane, {"set-option", "-g", "bell-action", "any"});
    tmux(pane, {"set-option", "-g", "monitor-bell", "on"});
    // The hook turns a passing bell into a file that tests can wait for or find absent. The inner
    // quotes keep touch and its path together as one argument of run-shell.
    tmux(pane, {"set-hook", "-g", "alert-bell", "run-shell \"touch " + pane.dir + "/bell\""});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> text = capture_text(pane);
        // The first row stays empty until bash has printed its prompt. If that takes more than ten
        // seconds, the pane is returned with an empty prompt.
        if (!text.empty() && !text[0].empty()) {
            pane.prompt = text[0];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pane;
}

void stop_pane(const tmux_pane& pane) {
    tmux(pane, {"kill-server"});
    std::error_code ignored;
    // The error_code form reports a failed removal instead of throwing, which matters because
    // tests also call this from a destructor.
    std::filesystem::remove_all(pane.dir, ignored);
}

// Returns only what the command printed; the exit status is dropped, so a failed command can look
// like one with no output.
std::string tmux(const tmux_pane& pane, const std::vector<std::string>& arguments) {
    std::vector<std::string> a = base_arguments(pane);
    a.insert(a.end(), arguments.begin(), arguments.end());
    // The server and its panes keep the test's own locale; each test sets
    // the pane's as it needs.
    process_setup own_locale;
    own_locale.c_locale = false;
    return run_process(MIRANO_TMUX, a, "", "", 20, own_locale).out;
}

void type_line(const tmux_pane& pane, const std::string& line) {
    // With -l the text is typed literally, so a word that is also a key name is not taken for the
    // key. Enter has to be a key, hence the separate command.
    tmux(pane, {"send-keys", "-l", line});
    tmux(pane, {"send-keys", "Enter"});
}

void press(const tmux_pane& pane, const std::string& key) { tmux(pane, {"send-keys", key}); }

std::string pane_format(const tmux_pane& pane, const std::string& format) {
    std::string out = tmux(pane, {"display-message", "-p", format});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool wait_for_file(const std::string& path, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    // The file is looked for before the clock, so one that already exists counts even with a wait
    // of zero.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Returns the bytes unchanged, and an empty string when the file cannot be opened.
std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pane_rows capture_cells(const tmux_pane& pane, int history_lines) {
    std::string text = tmux(pane, capture_arguments(history_lines, true));
    pane_rows rows(1);
    // Lives outside the loop because a colour set on one row stays in force on the next until a
    // sequence changes it.
    sgr_state state;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
            // Only sequences ending in m carry colours; others are skipped whole. An empty
            // parameter counts as 0, so ";31" resets and then sets red.
            if (end < text.size() && text[end] == 'm') {
                std::vector<int> params;
                std::stringstream list(text.substr(i + 2, end - i - 2));
                std::string item;
                while (std::getline(list, item, ';')) params.push_back(item.empty() ? 0 : std::stoi(item));
                apply_sgr(state, params);
            }
            i = end + 1;
            continue;
        }
        if (c == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        pane_cell cell;
        cell.ch = decode_utf8(text, &i);
        // Reverse video is resolved here, flags included: a reversed space with only a red
        // foreground becomes a cell with a red background, and callers need not know of the
        // attribute.
        cell.fg_set = state.reverse ? state.bg_set : state.fg_set;
        cell.fg = state.reverse ? state.bg : state.fg;
        cell.bg_set = state.reverse ? state.fg_set : state.bg_set;
        cell.bg = state.reverse ? state.fg : state.bg;
        rows.back().push_back(cell);
        // The second copy keeps a cell's index in its row equal to its screen column.
        if (is_wide(cell.ch)) rows.back().push_back(cell);
    }
    // Each newline opens a new row, so the one ending the output leaves an empty row that is not
    // on the screen. Blank rows further up stay.
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

std::vector<std::string> capture_text(const tmux_pane& pane, int history_lines) {
    std::stringstream all(tmux(pane, capture_arguments(history_lines, false)));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(all, line)) lines.push_back(line);
    return lines;
}

std::vector<rgb> shown_colours(const pane_cell& cell) {
    std::vector<rgb> shown;
    bool space = cell.ch == U' ';
    bool full = cell.ch == U'\u2588';
    if (!full && cell.bg_set) shown.push_back(cell.bg);
    if (!space && cell.fg_set) shown.push_back(cell.fg);
    return shown;
}

bool is_painted(const pane_cell& cell) { return !shown_colours(cell).empty(); }
