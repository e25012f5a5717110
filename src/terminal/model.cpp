// The terminal model: the environment, the window size and the answers in,
// the picture's protocol, colours and size out. No I/O here: every input is
// a value, and the tests and the fuzz target hand it any.

#include "terminal/model.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char ESC = '\033';

constexpr char ASK_ATTRIBUTES[] = "\033[c";
constexpr char ASK_SECONDARY_ATTRIBUTES[] = "\033[>c";  // DA2: GNU screen 83, tmux 84
constexpr char ASK_VERSION[] = "\033[>0q";            // XTVERSION
constexpr char ASK_TEXT_CELLS[] = "\033[18t";          // the text area in cells
constexpr char ASK_CELL_SIZE[] = "\033[16t\033[14t";  // cell, then text area, in pixels
constexpr char ASK_CURSOR[] = "\033[6n";
constexpr char ASK_SIXEL_GEOMETRY[] = "\033[?2;1;0S\033[?2;4;0S";  // XTSMGRAPHICS: now, most
// A one-pixel query image that the terminal does not keep.
constexpr char ASK_KITTY[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
// A direct colour set, read back with DECRQSS, and reset: a terminal that
// keeps it as direct colour has true colour.
constexpr char ASK_DIRECT_COLOUR[] = "\033[38;2;1;2;3m\033P$qm\033\\\033[0m";

// The cell size taken when nothing tells: qterminal's with its own font
// (10 x 21 pixels) outside a multiplexer, VTE's usual one inside.
constexpr int FALLBACK_CELL_WIDTH = 10;
constexpr int FALLBACK_CELL_HEIGHT = 21;
constexpr int FALLBACK_MULTIPLEXED_CELL_WIDTH = 9;
constexpr int FALLBACK_MULTIPLEXED_CELL_HEIGHT = 18;
// tmux's cells where its client tells none.
constexpr unsigned TMUX_MADE_UP_WIDTH = 16;
constexpr unsigned TMUX_MADE_UP_HEIGHT = 32;

// Longer than any answer to these queries: a string that has not ended by
// then is no answer.
constexpr size_t LONGEST_ANSWER = 1024;
constexpr size_t LONGEST_CONTROL = 64;

// kitty draws Unicode placeholders from this version on (0.28), as
// major * 100 + minor.
constexpr int KITTY_PLACEHOLDER_VERSION = 28;

bool begins(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

bool ends(const std::string& s, const char* suffix) {
    size_t k = std::strlen(suffix);
    return s.size() >= k && s.compare(s.size() - k, k, suffix) == 0;
}

// The numbers of a control's parameters, from..to (exclusive); empty
// parameters count 0, and each is held at 100000.
std::vector<int> numbers(const std::string& s, size_t from, size_t to) {
    std::vector<int> list;
    int value = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 100000) value = 100000;
        } else {
            list.push_back(value);
            value = 0;
        }
    }
    list.push_back(value);
    return list;
}

// Each answer in a string of answers, in order; bytes between them that
// are no answer (keys typed meanwhile) are passed over.
struct parsed_answer {
    answer_kind kind;
    std::string text;
};

std::vector<parsed_answer> split_answers(const std::string& s) {
    std::vector<parsed_answer> list;
    size_t i = 0;
    while (i < s.size()) {
        answer a = classify_answer(s.data() + i, s.size() - i);
        if (a.length == 0) {
            ++i;
            continue;
        }
        list.push_back({a.kind, s.substr(i, a.length)});
        i += a.length;
    }
    return list;
}

// The parameters of a CSI answer, between its marker (if any) and its final byte.
std::vector<int> csi_numbers(const std::string& a) {
    size_t from = 2;
    if (a.size() > 2 && (a[2] == '?' || a[2] == '>')) from = 3;
    return numbers(a, from, a.size() - 1);
}

bool plausible_cell(long width, long height) {
    return width >= 2 && width <= 512 && height >= 4 && height <= 1024 && width <= height * 2 && height <= width * 6;
}

// TMUX may be gone (sudo, a cleaned environment) where TERM or
// TERM_PROGRAM still say tmux.
bool inside_tmux(const terminal_environment& env) {
    return env.tmux || begins(env.term, "tmux") || env.term_program == "tmux";
}

bool inside_screen(const terminal_environment& env) {
    return !inside_tmux(env) && (env.screen || begins(env.term, "screen"));
}

bool multiplexed(const terminal_environment& env) { return inside_tmux(env) || inside_screen(env); }

// The window size as cells at least 1 x 1.
bool cells_known(const window_size& ws) { return ws.known && ws.columns > 0 && ws.rows > 0; }

// tmux passes its client's pixels on, and where the client has none (VTE)
// it makes up cells of 16 x 32 pixels, which are no terminal's.
bool made_up_by_tmux(bool tmux, long width, long height, long columns, long rows) {
    return tmux && width == TMUX_MADE_UP_WIDTH * columns && height == TMUX_MADE_UP_HEIGHT * rows;
}

bool real_pixels(bool tmux, const window_size& ws) {
    if (!cells_known(ws) || ws.x_pixels == 0 || ws.y_pixels == 0) return false;
    if (made_up_by_tmux(tmux, ws.x_pixels, ws.y_pixels, ws.columns, ws.rows)) return false;
    return plausible_cell(ws.x_pixels / ws.columns, ws.y_pixels / ws.rows);
}

// tmux's report: passthrough allowed, the client's size in cells (with
// tmux's status line), and whether the client has true colour.
struct tmux_report {
    bool known = false;
    bool passthrough = false;
    int client_columns = 0, client_rows = 0;
    bool rgb = false;
};

tmux_report read_tmux_report(const std::string& text) {
    tmux_report r;
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (word.size() < 4096) {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    if (words.size() < 3) return r;
    r.known = true;
    r.passthrough = words[0] == "1" || words[0] == "on" || words[0] == "all";
    auto cells = [](const std::string& w) {
        if (w.empty() || w.size() > 5 || w.find_first_not_of("0123456789") != std::string::npos) return 0;
        return std::atoi(w.c_str());
    };
    r.client_columns = cells(words[1]);
    r.client_rows = cells(words[2]);
    if (words.size() > 3) {
        std::string features = "," + words[3] + ",";
        r.rgb = features.find(",RGB,") != std::string::npos;
    }
    return r;
}

// What the answers of one round say.
struct round_answers {
    bool sixel = false;  // DA1 names sixel graphics (4)
    std::string version;  // XTVERSION's name and version, e.g. "XTerm(379)"
    int cell_width = 0, cell_height = 0;  // CSI 16 t
    int area_width = 0, area_height = 0;  // CSI 14 t
    int text_columns = 0, text_rows = 0;  // CSI 18 t
    int secondary = -1;  // DA2's first number: the terminal's type
    bool kitty = false;  // the kitty query's OK
    bool direct_colour = false;
    int sixel_now_width = 0, sixel_now_height = 0;
    int sixel_max_width = 0, sixel_max_height = 0;
};

void read_round(const std::string& bytes, round_answers* r) {
    int geometry_answers = 0;
    for (const parsed_answer& p : split_answers(bytes)) {
        const std::string& a = p.text;
        switch (p.kind) {
            case ANSWER_PRIMARY_ATTRIBUTES: {
                std::vector<int> list = csi_numbers(a);
                for (size_t i = 1; i < list.size(); ++i) {
                    if (list[i] == 4) r->sixel = true;
                }
                break;
            }
            case ANSWER_WINDOW_REPORT: {
                std::vector<int> list = csi_numbers(a);
                if (list.size() != 3 || list[1] <= 0 || list[2] <= 0) break;
                if (list[0] == 6) {
                    r->cell_height = list[1];
                    r->cell_width = list[2];
                } else if (list[0] == 4) {
                    r->area_height = list[1];
                    r->area_width = list[2];
                } else if (list[0] == 8) {
                    r->text_rows = list[1];
                    r->text_columns = list[2];
                }
                break;
            }
            case ANSWER_SECONDARY_ATTRIBUTES: {
                std::vector<int> list = csi_numbers(a);
                r->secondary = list.empty() ? -1 : list[0];
                break;
            }
            case ANSWER_GRAPHICS_ATTRIBUTES: {
                // Status 0 is success; the first answer is the geometry
                // now, the second the most the terminal allows.
                std::vector<int> list = csi_numbers(a);
                if (list.size() != 4 || list[0] != 2) break;
                ++geometry_answers;
                if (list[1] != 0) break;
                if (geometry_answers == 1) {
                    r->sixel_now_width = list[2];
                    r->sixel_now_height = list[3];
                } else {
                    r->sixel_max_width = list[2];
                    r->sixel_max_height = list[3];
                }
                break;
            }
            case ANSWER_VERSION:
                r->version = a.substr(4, a.size() - 6);
                break;
            case ANSWER_STATUS_STRING:
                if (a.size() > 3 && a[2] == '1' &&
                    (a.find("38:2") != std::string::npos || a.find("38;2") != std::string::npos)) {
                    r->direct_colour = true;
                }
                break;
            case ANSWER_KITTY_GRAPHICS:
                if (a.find(";OK") != std::string::npos) r->kitty = true;
                break;
            default:
                break;
        }
    }
}

bool version_names(const round_answers& r, const char* name) { return begins(r.version, name); }

// A multiplexer the environment does not name (over ssh, say) tells
// itself in its answers: tmux by its version, both by DA2.
bool tmux_answered(const round_answers& r) { return version_names(r, "tmux ") || r.secondary == 84; }
bool screen_answered(const round_answers& r) { return r.secondary == 83; }

// kitty's version as major * 100 + minor, from "kitty(0.26.5)"; 0 unknown.
int kitty_version(const round_answers& r) {
    if (!begins(r.version, "kitty(")) return 0;
    std::vector<int> list = numbers(r.version, 6, r.version.size() - 1);
    if (list.size() < 2 || list[0] > 1000 || list[1] > 99) return 0;
    return list[0] * 100 + list[1];
}

bool kitty_possible(const terminal_environment& env, const round_answers& r, bool outer) {
    if (version_names(r, "kitty") || version_names(r, "WezTerm") || version_names(r, "Konsole") ||
        version_names(r, "ghostty")) {
        return true;
    }
    // The environment names the terminal only where the viewer runs in it
    // directly: inside tmux it is the one tmux was started in.
    return !outer && (env.konsole || env.term_program == "WezTerm");
}

bool xterm_named(const terminal_environment& env, const round_answers& r) {
    return version_names(r, "XTerm") || env.xterm_version;
}

// The terminal's type by TERM names the protocols some terminals have
// without being asked (as libchafa's terminal database does).
bool term_draws_sixel(const terminal_environment& env) {
    return begins(env.term, "mlterm") || begins(env.term, "foot") || begins(env.term, "contour");
}

bool environment_says_kitty(const terminal_environment& env) {
    return begins(env.term, "xterm-kitty") || env.kitty_window;
}

bool direct_by_environment(const terminal_environment& env) {
    return env.colorterm == "truecolor" || env.colorterm == "24bit" || ends(env.term, "-direct") ||
           environment_says_kitty(env);
}

// The terminals that draw block symbols with their font's glyphs rather
// than filling the cell themselves: st, xterm, and qterminal (which, like
// Konsole and rxvt, sets COLORFGBG, but names itself nowhere else).
bool font_draws_block_symbols(const terminal_environment& env) {
    if (env.term == "st" || begins(env.term, "st-")) return true;
    if (env.xterm_version) return true;
    return env.colorfgbg && !env.konsole && !begins(env.term, "rxvt");
}

void set_cell(int width, int height, terminal_model* m, bool* found) {
    if (*found || !plausible_cell(width, height)) return;
    m->cell_width = width;
    m->cell_height = height;
    *found = true;
}

}  // namespace

terminal_environment read_terminal_environment(const char* const* environment) {
    terminal_environment env;
    for (const char* const* p = environment; p != nullptr && *p != nullptr; ++p) {
        const char* equals = std::strchr(*p, '=');
        if (equals == nullptr) continue;
        std::string name(*p, static_cast<size_t>(equals - *p));
        const char* value = equals + 1;
        if (*value == '\0') continue;
        if (name == "TERM") env.term = value;
        else if (name == "COLORTERM") env.colorterm = value;
        else if (name == "TERM_PROGRAM") env.term_program = value;
        else if (name == "TMUX") env.tmux = true;
        else if (name == "STY") env.screen = true;
        else if (name == "KITTY_WINDOW_ID") env.kitty_window = true;
        else if (name == "KONSOLE_VERSION") env.konsole = true;
        else if (name == "XTERM_VERSION") env.xterm_version = true;
        else if (name == "MLTERM") env.mlterm = true;
        else if (name == "COLORFGBG") env.colorfgbg = true;
        else if (name == "DISPLAY") env.display = true;
        else if (name == "LC_TERMINAL") env.iterm2 = env.iterm2 || std::strcmp(value, "iTerm2") == 0;
        else if (name == "WINDOWID") {
            char* end = nullptr;
            unsigned long id = std::strtoul(value, &end, 0);
            env.window_id = end != value && *end == '\0' && value[0] != '-' ? id : 0;
        }
    }
    if (env.term_program == "iTerm.app") env.iterm2 = true;
    return env;
}

answer classify_answer(const char* bytes, size_t length) {
    answer none = {ANSWER_NONE, 0};
    answer incomplete = {ANSWER_INCOMPLETE, 0};
    if (length == 0 || bytes[0] != ESC) return none;
    if (length < 2) return incomplete;
    if (bytes[1] == '[') {
        // Parameters, then the final byte; no intermediates in any answer.
        size_t i = 2;
        while (i < length && i < LONGEST_CONTROL && static_cast<unsigned char>(bytes[i]) >= 0x30 &&
               static_cast<unsigned char>(bytes[i]) <= 0x3F) {
            ++i;
        }
        if (i >= LONGEST_CONTROL) return none;
        if (i == length) return incomplete;
        char final = bytes[i];
        char marker = i > 2 ? bytes[2] : '\0';
        bool digits_first = marker >= '0' && marker <= '9';
        size_t n = i + 1;
        if (marker == '?' && final == 'c') return {ANSWER_PRIMARY_ATTRIBUTES, n};
        if (marker == '?' && final == 'S') return {ANSWER_GRAPHICS_ATTRIBUTES, n};
        if (marker == '>' && final == 'c') return {ANSWER_SECONDARY_ATTRIBUTES, n};
        if (digits_first && final == 't') return {ANSWER_WINDOW_REPORT, n};
        if (digits_first && final == 'R') {
            // Row and column; a modified F3 (CSI 1 ; 2 R) looks the same,
            // and is taken for a late answer only when one was asked for.
            std::string s(bytes, n);
            if (s.find(';') != std::string::npos && s.find(':') == std::string::npos) {
                return {ANSWER_CURSOR_POSITION, n};
            }
        }
        return none;
    }
    if (bytes[1] == 'P' || bytes[1] == '_') {
        size_t end = 0;
        for (size_t i = 2; i + 1 < length && i < LONGEST_ANSWER; ++i) {
            if (bytes[i] == ESC && bytes[i + 1] == '\\') {
                end = i + 2;
                break;
            }
        }
        if (end == 0) return length >= LONGEST_ANSWER ? none : incomplete;
        std::string s(bytes, end);
        if (bytes[1] == '_') return {begins(s, "\033_G") ? ANSWER_KITTY_GRAPHICS : ANSWER_OTHER_STRING, end};
        if (begins(s, "\033P>|")) return {ANSWER_VERSION, end};
        if (s.size() > 4 && s[2] >= '0' && s[2] <= '1' && s[3] == '$' && s[4] == 'r') {
            return {ANSWER_STATUS_STRING, end};
        }
        return {ANSWER_OTHER_STRING, end};
    }
    return none;
}

std::string first_queries(const terminal_environment& env, const window_size& ws) {
    // CSI requests only: a terminal parses and drops the ones it lacks.
    std::string q = ASK_VERSION;
    if (!real_pixels(inside_tmux(env), ws)) q += ASK_CELL_SIZE;
    if (!cells_known(ws)) q += ASK_TEXT_CELLS;
    return q + ASK_SECONDARY_ATTRIBUTES + ASK_ATTRIBUTES;
}

bool wants_tmux_report(const terminal_environment& env) { return env.tmux; }

std::string outer_queries(const terminal_environment& env, const terminal_answers& answers) {
    if (!env.tmux || !answers.first_complete) return "";
    tmux_report report = read_tmux_report(answers.tmux_report);
    if (!report.passthrough) return "";
    return wrap_for_tmux(std::string(ASK_VERSION) + ASK_CELL_SIZE + ASK_ATTRIBUTES);
}

std::string second_queries(const terminal_environment& env, const window_size&, const terminal_answers& answers) {
    if (!answers.first_complete) return "";
    round_answers first;
    read_round(answers.first, &first);
    bool tmux = inside_tmux(env) || tmux_answered(first);
    if (!tmux && (inside_screen(env) || screen_answered(first))) return "";
    if (tmux) {
        // Only the terminal around tmux draws, and only by passthrough.
        if (!answers.outer_complete) return "";
        round_answers outer;
        read_round(answers.outer, &outer);
        std::string q;
        if (outer.sixel) q += ASK_SIXEL_GEOMETRY;
        if (kitty_possible(env, outer, true)) q += ASK_KITTY;
        return q.empty() ? "" : wrap_for_tmux(q + ASK_ATTRIBUTES);
    }
    std::string q;
    if (first.sixel) q += ASK_SIXEL_GEOMETRY;
    if (kitty_possible(env, first, false) && !environment_says_kitty(env)) q += ASK_KITTY;
    if (xterm_named(env, first) && !direct_by_environment(env)) q += ASK_DIRECT_COLOUR;
    return q.empty() ? "" : q + ASK_ATTRIBUTES;
}

bool wants_x_window(const terminal_environment& env, const window_size& ws, const terminal_answers& answers) {
    if (env.window_id == 0 || !env.display) return false;
    terminal_answers without = answers;
    without.x_window_width = 0;
    without.x_window_height = 0;
    return decide_terminal(env, ws, without).cell_size_guessed;
}

bool has_alternate_screen(const terminal_environment& env) { return !inside_screen(env); }

// A multiplexer started in mlterm keeps its screens itself.
bool loses_cursor_row(const terminal_environment& env) {
    return !multiplexed(env) && (env.mlterm || begins(env.term, "mlterm"));
}

std::string cursor_query() { return std::string(ASK_CURSOR) + ASK_ATTRIBUTES; }

int cursor_row(const std::string& answers) {
    for (const parsed_answer& p : split_answers(answers)) {
        if (p.kind != ANSWER_CURSOR_POSITION) continue;
        std::vector<int> list = csi_numbers(p.text);
        if (list.size() == 2 && list[0] > 0 && list[0] <= 65535) return list[0];
    }
    return 0;
}

terminal_model decide_terminal(const terminal_environment& env, const window_size& ws,
                               const terminal_answers& answers) {
    terminal_model m;
    round_answers first;
    if (answers.first_complete) read_round(answers.first, &first);
    bool tmux = inside_tmux(env) || tmux_answered(first);
    bool screen = !tmux && (inside_screen(env) || screen_answered(first));
    m.multiplexer = tmux ? MULTIPLEXER_TMUX : screen ? MULTIPLEXER_SCREEN : MULTIPLEXER_NONE;
    bool cells_told = cells_known(ws);
    if (cells_told) {
        m.columns = static_cast<int>(ws.columns);
        m.rows = static_cast<int>(ws.rows);
    } else if (first.text_columns > 0 && first.text_rows > 0 && first.text_columns <= 65535 &&
               first.text_rows <= 65535) {
        // No cells in the window size: the terminal's own count.
        m.columns = first.text_columns;
        m.rows = first.text_rows;
        cells_told = true;
    }
    tmux_report report = tmux ? read_tmux_report(answers.tmux_report) : tmux_report{};
    round_answers outer;
    bool through_tmux = tmux && report.passthrough && answers.outer_complete;
    if (through_tmux) read_round(answers.outer, &outer);
    round_answers second;
    read_round(answers.second, &second);

    // What is drawn.
    if (through_tmux) {
        m.tmux_passthrough = true;
        if (second.kitty || version_names(outer, "kitty")) {
            m.protocol = PICTURE_KITTY;
            m.kitty_placeholders = kitty_version(outer) >= KITTY_PLACEHOLDER_VERSION;
        } else if (outer.sixel) {
            m.protocol = PICTURE_SIXEL;
        } else {
            m.tmux_passthrough = false;
        }
    } else if (!tmux && !screen) {
        if (environment_says_kitty(env) || second.kitty) {
            m.protocol = PICTURE_KITTY;
        } else if (first.sixel || term_draws_sixel(env)) {
            m.protocol = PICTURE_SIXEL;
        } else if (env.iterm2) {
            m.protocol = PICTURE_ITERM2;
        }
    }
    if (m.protocol == PICTURE_SIXEL) {
        const round_answers& g = second;
        if (g.sixel_max_width > 0 && g.sixel_max_height > 0) {
            m.sixel_max_width = g.sixel_max_width;
            m.sixel_max_height = g.sixel_max_height;
        } else if (g.sixel_now_width > 0 && g.sixel_now_height > 0) {
            m.sixel_max_width = g.sixel_now_width;
            m.sixel_max_height = g.sixel_now_height;
        }
    }

    // The colours. Inside tmux they are tmux's, which passes true colour
    // only where its client has it; COLORTERM there is the outer
    // terminal's, inherited. GNU screen passes no direct colour.
    if (tmux) {
        // Unasked, tmux takes 256 colours from every terminal.
        m.colours = report.rgb ? COLOURS_DIRECT : COLOURS_256;
    } else if (screen) {
        m.colours = env.term.find("256col") != std::string::npos ? COLOURS_256 : COLOURS_16;
    } else if (direct_by_environment(env) || second.direct_colour) {
        m.colours = COLOURS_DIRECT;
    } else {
        m.colours = COLOURS_OF_TYPE;
    }

    m.block_symbols = env.reads_utf8 && !font_draws_block_symbols(env);
    m.alternate_screen = has_alternate_screen(env);
    m.loses_cursor_row = loses_cursor_row(env);

    // The cell's pixels: the window size's own, the terminal's answers, its
    // X window over its cells, or the usual cell.
    bool found = false;
    if (real_pixels(tmux, ws)) {
        set_cell(static_cast<int>(ws.x_pixels / ws.columns), static_cast<int>(ws.y_pixels / ws.rows), &m, &found);
    }
    // The terminal around tmux answers for its own window, tmux's client:
    // its text area holds the client's cells.
    if (through_tmux) {
        set_cell(outer.cell_width, outer.cell_height, &m, &found);
        if (report.client_columns > 0 && report.client_rows > 0) {
            set_cell(outer.area_width / report.client_columns, outer.area_height / report.client_rows, &m, &found);
        }
    }
    if (!made_up_by_tmux(tmux, first.cell_width, first.cell_height, 1, 1)) {
        set_cell(first.cell_width, first.cell_height, &m, &found);
    }
    if (cells_told && !made_up_by_tmux(tmux, first.area_width, first.area_height, m.columns, m.rows)) {
        set_cell(first.area_width / m.columns, first.area_height / m.rows, &m, &found);
    }
    if (answers.x_window_width > 0 && answers.x_window_height > 0 && answers.x_window_width <= 100000 &&
        answers.x_window_height <= 100000) {
        // Inside tmux the window holds tmux's client, status line and all.
        long columns = tmux ? report.client_columns : (cells_known(ws) ? ws.columns : 0);
        long rows = tmux ? report.client_rows : (cells_known(ws) ? ws.rows : 0);
        if (columns > 0 && rows > 0) {
            // A few pixels of border or padding are lost in the division.
            set_cell(static_cast<int>(answers.x_window_width / columns),
                     static_cast<int>(answers.x_window_height / rows), &m, &found);
        }
    }
    m.cell_size_guessed = !found;
    if (!found) {
        bool mux = tmux || screen;
        m.cell_width = mux ? FALLBACK_MULTIPLEXED_CELL_WIDTH : FALLBACK_CELL_WIDTH;
        m.cell_height = mux ? FALLBACK_MULTIPLEXED_CELL_HEIGHT : FALLBACK_CELL_HEIGHT;
    }
    return m;
}

terminal_model resize_terminal(const terminal_model& model, const window_size& ws) {
    terminal_model m = model;
    if (cells_known(ws)) {
        m.columns = static_cast<int>(ws.columns);
        m.rows = static_cast<int>(ws.rows);
    }
    if (real_pixels(model.multiplexer == MULTIPLEXER_TMUX, ws)) {
        bool found = false;
        set_cell(static_cast<int>(ws.x_pixels / ws.columns), static_cast<int>(ws.y_pixels / ws.rows), &m, &found);
    }
    return m;
}

std::string wrap_for_tmux(const std::string& sequence) {
    std::string out = "\033Ptmux;";
    for (char c : sequence) {
        if (c == ESC) out += ESC;
        out += c;
    }
    return out + "\033\\";
}

std::string wrap_commands_for_tmux(const std::string& commands) {
    std::string out;
    size_t at = 0;
    while (at < commands.size()) {
        size_t end = commands.find("\033\\", at);
        end = end == std::string::npos ? commands.size() : end + 2;
        out += wrap_for_tmux(commands.substr(at, end - at));
        at = end;
    }
    return out;
}
