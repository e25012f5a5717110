// The board's picture in the terminal. The terminal is asked once, on first
// use, what it can draw: the environment tells libchafa most of it, and the
// terminal itself answers for sixel and kitty graphics.

#include "platform/terminal_picture.h"

#include <chafa.h>
#include <sys/ioctl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim_board.h"
#include "platform/terminal_tty.h"

namespace {

// libchafa and GLib take about 2.6 MB the moment they are mapped, more than
// the whole viewer needs to decode and show a picture; most runs (a pipe,
// -i0 in a script, no terminal at all) never draw. So the library is
// loaded only when there is a terminal to draw on.
struct chafa_functions {
    decltype(&chafa_calc_canvas_geometry) calc_canvas_geometry;
    decltype(&chafa_canvas_config_new) canvas_config_new;
    decltype(&chafa_canvas_config_set_canvas_mode) canvas_config_set_canvas_mode;
    decltype(&chafa_canvas_config_set_cell_geometry) canvas_config_set_cell_geometry;
    decltype(&chafa_canvas_config_set_geometry) canvas_config_set_geometry;
    decltype(&chafa_canvas_config_set_pixel_mode) canvas_config_set_pixel_mode;
    decltype(&chafa_canvas_config_set_symbol_map) canvas_config_set_symbol_map;
    decltype(&chafa_canvas_config_unref) canvas_config_unref;
    decltype(&chafa_canvas_draw_all_pixels) canvas_draw_all_pixels;
    decltype(&chafa_canvas_new) canvas_new;
    decltype(&chafa_canvas_print) canvas_print;
    decltype(&chafa_canvas_unref) canvas_unref;
    decltype(&chafa_symbol_map_add_by_tags) symbol_map_add_by_tags;
    decltype(&chafa_symbol_map_new) symbol_map_new;
    decltype(&chafa_symbol_map_remove_by_tags) symbol_map_remove_by_tags;
    decltype(&chafa_symbol_map_unref) symbol_map_unref;
    decltype(&chafa_term_db_detect) term_db_detect;
    decltype(&chafa_term_db_get_default) term_db_get_default;
    decltype(&chafa_term_info_have_seq) term_info_have_seq;
    decltype(&chafa_term_info_supplement) term_info_supplement;
    decltype(&chafa_term_info_unref) term_info_unref;
    decltype(&g_string_free) string_free;
};
chafa_functions chafa;

template <typename F>
bool bind_symbol(void* library, F* function, const char* name) {
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

bool load_chafa() {
    void* library = dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "mirano: %s; the picture is not drawn\n", dlerror());
        return false;
    }
    bool ok = true;
    auto bind = [&](auto* function, const char* name) { ok = bind_symbol(library, function, name) && ok; };
    bind(&chafa.calc_canvas_geometry, "chafa_calc_canvas_geometry");
    bind(&chafa.canvas_config_new, "chafa_canvas_config_new");
    bind(&chafa.canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode");
    bind(&chafa.canvas_config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry");
    bind(&chafa.canvas_config_set_geometry, "chafa_canvas_config_set_geometry");
    bind(&chafa.canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode");
    bind(&chafa.canvas_config_set_symbol_map, "chafa_canvas_config_set_symbol_map");
    bind(&chafa.canvas_config_unref, "chafa_canvas_config_unref");
    bind(&chafa.canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels");
    bind(&chafa.canvas_new, "chafa_canvas_new");
    bind(&chafa.canvas_print, "chafa_canvas_print");
    bind(&chafa.canvas_unref, "chafa_canvas_unref");
    bind(&chafa.symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags");
    bind(&chafa.symbol_map_new, "chafa_symbol_map_new");
    bind(&chafa.symbol_map_remove_by_tags, "chafa_symbol_map_remove_by_tags");
    bind(&chafa.symbol_map_unref, "chafa_symbol_map_unref");
    bind(&chafa.term_db_detect, "chafa_term_db_detect");
    bind(&chafa.term_db_get_default, "chafa_term_db_get_default");
    bind(&chafa.term_info_have_seq, "chafa_term_info_have_seq");
    bind(&chafa.term_info_supplement, "chafa_term_info_supplement");
    bind(&chafa.term_info_unref, "chafa_term_info_unref");
    bind(&chafa.string_free, "g_string_free");
    if (!ok) std::fprintf(stderr, "mirano: libchafa.so.0 lacks a function; the picture is not drawn\n");
    return ok;
}

// Long enough for a terminal at the far end of a slow link; a terminal that
// does not answer at all costs this once per run.
constexpr int QUERY_TIMEOUT_MS = 1000;
// Assumed cell size in pixels when the terminal does not report one.
constexpr int DEFAULT_CELL_WIDTH = 10;
constexpr int DEFAULT_CELL_HEIGHT = 20;

struct terminal_size {
    int columns;
    int rows;
    int cell_width;   // pixels, 0 when unknown
    int cell_height;
};

bool capabilities_known = false;
bool can_draw = false;
ChafaTermInfo* term_info = nullptr;
ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;

// A terminal with no cursor addressing cannot show a picture at all.
bool terminal_type_draws() {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// Whether the DA1 parameters "?p1;p2;...", up to the final 'c', list 4.
bool da1_lists_sixel(const std::string& reply, size_t start, size_t end) {
    size_t p = start;
    while (p < end) {
        size_t next = reply.find(';', p);
        if (next == std::string::npos || next > end) next = end;
        if (reply.compare(p, next - p, "4") == 0) return true;
        p = next + 1;
    }
    return false;
}

// Asks for kitty graphics (a one-pixel query image the terminal does not
// keep) and then for the primary device attributes. Every terminal answers
// the latter, and answers in order, so its reply ends the wait.
void query_terminal(bool* sixel, bool* kitty) {
    *sixel = false;
    *kitty = false;
    int fd = tty_fd();
    tty_write_text("\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\\033[c");
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QUERY_TIMEOUT_MS);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        int byte = tty_read_byte(fd, static_cast<int>(left.count()));
        if (byte == -2) break;
        if (byte < 0) continue;
        reply += static_cast<char>(byte);
        size_t da1 = reply.find("\033[?");
        if (da1 != std::string::npos && byte == 'c') {
            *sixel = da1_lists_sixel(reply, da1 + 3, reply.size() - 1);
            break;
        }
    }
    *kitty = reply.find("\033_Gi=31;OK") != std::string::npos;
}

// The control sequences of a terminal type that has what this one lacks.
void add_sequences_of(const char* term) {
    const char* env[] = {term, nullptr};
    ChafaTermInfo* other = chafa.term_db_detect(chafa.term_db_get_default(), const_cast<gchar**>(env));
    chafa.term_info_supplement(term_info, other);
    chafa.term_info_unref(other);
}

void choose_modes(bool sixel, bool kitty) {
    if (kitty) add_sequences_of("TERM=xterm-kitty");
    if (sixel) add_sequences_of("TERM=mlterm");
    if (chafa.term_info_have_seq(term_info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        pixel_mode = CHAFA_PIXEL_MODE_KITTY;
    } else if (chafa.term_info_have_seq(term_info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    } else if (chafa.term_info_have_seq(term_info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
        pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
    } else {
        pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    }
    if (chafa.term_info_have_seq(term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
        canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
    } else if (chafa.term_info_have_seq(term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
        // The 16 lowest entries are often redefined by colour schemes.
        canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
    } else if (chafa.term_info_have_seq(term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
        canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
    } else {
        canvas_mode = CHAFA_CANVAS_MODE_FGBG_BGFG;
    }
}

void learn_capabilities() {
    if (capabilities_known) return;
    capabilities_known = true;
    if (tty_fd() < 0 || !terminal_type_draws() || !load_chafa()) return;
    term_info = chafa.term_db_detect(chafa.term_db_get_default(), environ);
    bool sixel = false;
    bool kitty = false;
    query_terminal(&sixel, &kitty);
    choose_modes(sixel, kitty);
    can_draw = true;
}

terminal_size measure_terminal() {
    terminal_size size = {80, 24, 0, 0};
    winsize ws;
    if (ioctl(tty_fd(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            size.cell_width = ws.ws_xpixel / ws.ws_col;
            size.cell_height = ws.ws_ypixel / ws.ws_row;
        }
    }
    return size;
}

// The board as it looks now: its memory while the display is on, black
// while it is off.
const uint8_t* board_as_seen() {
    static std::vector<uint8_t> black;
    if (sim_board_display_on()) return sim_board_picture();
    if (black.empty()) black.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3, 0);
    return black.data();
}

// A canvas of at most columns x rows cells holding the board with square
// pixels; its size in cells comes back in *width and *height.
ChafaCanvas* make_canvas(const terminal_size& size, int columns, int rows, int* width, int* height) {
    bool graphics = pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS;
    int cell_width = size.cell_width > 0 ? size.cell_width : DEFAULT_CELL_WIDTH;
    int cell_height = size.cell_height > 0 ? size.cell_height : DEFAULT_CELL_HEIGHT;
    *width = columns;
    *height = rows;
    chafa.calc_canvas_geometry(SCREEN_WIDTH, SCREEN_HEIGHT, width, height,
                               static_cast<gfloat>(cell_width) / static_cast<gfloat>(cell_height), TRUE, FALSE);

    ChafaCanvasConfig* config = chafa.canvas_config_new();
    chafa.canvas_config_set_geometry(config, *width, *height);
    // Sixel, kitty and iTerm2 images carry their own colours: the text
    // colours the terminal supports do not limit them, and an indexed mode
    // would force chafa's fixed 240-colour palette on a sixel image.
    chafa.canvas_config_set_canvas_mode(config, graphics ? CHAFA_CANVAS_MODE_TRUECOLOR : canvas_mode);
    chafa.canvas_config_set_pixel_mode(config, pixel_mode);
    if (graphics) {
        chafa.canvas_config_set_cell_geometry(config, cell_width, cell_height);
    } else {
        // Block and border shapes follow the picture's edges; letters and
        // wide symbols would only add noise to a photograph.
        ChafaSymbolMap* symbols = chafa.symbol_map_new();
        chafa.symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                           CHAFA_SYMBOL_TAG_BORDER |
                                                                           CHAFA_SYMBOL_TAG_SPACE));
        chafa.symbol_map_remove_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE |
                                                                              CHAFA_SYMBOL_TAG_INVERTED));
        chafa.canvas_config_set_symbol_map(config, symbols);
        chafa.symbol_map_unref(symbols);
    }
    ChafaCanvas* canvas = chafa.canvas_new(config);
    chafa.canvas_config_unref(config);
    chafa.canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, board_as_seen(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 3);
    return canvas;
}

void move_cursor(int row, int column) {
    std::string seq = "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    tty_write(seq.data(), seq.size());
}

}  // namespace

bool picture_possible() {
    learn_capabilities();
    return can_draw;
}

void picture_draw_screen() {
    learn_capabilities();
    if (!can_draw) return;
    terminal_size size = measure_terminal();
    // The last row stays free: a picture touching it would scroll the screen
    // in terminals that advance the cursor past a drawn image.
    int rows = size.rows > 1 ? size.rows - 1 : 1;
    int width = 0;
    int height = 0;
    ChafaCanvas* canvas = make_canvas(size, size.columns, rows, &width, &height);
    GString* out = chafa.canvas_print(canvas, term_info);
    int top = (rows - height) / 2 + 1;
    int left = (size.columns - width) / 2 + 1;

    tty_write_text("\033[0m\033[H\033[2J");
    if (pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS) {
        // Row by row, each placed on its own: the picture is centred, and
        // each of chafa's rows ends with its attributes reset.
        int row = 0;
        const char* line = out->str;
        while (line != nullptr) {
            const char* end = std::strchr(line, '\n');
            move_cursor(top + row, left);
            tty_write(line, end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line));
            line = end != nullptr ? end + 1 : nullptr;
            ++row;
        }
    } else {
        move_cursor(top, left);
        tty_write(out->str, out->len);
    }
    tty_write_text("\033[0m");
    chafa.string_free(out, TRUE);
    chafa.canvas_unref(canvas);
}

void picture_draw_below() {
    learn_capabilities();
    if (!can_draw) return;
    terminal_size size = measure_terminal();
    // Room is left for the shell's prompt and one line of the text above.
    int rows = size.rows > 2 ? size.rows - 2 : 1;
    int width = 0;
    int height = 0;
    ChafaCanvas* canvas = make_canvas(size, size.columns, rows, &width, &height);
    GString* out = chafa.canvas_print(canvas, term_info);
    if (pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS) {
        std::string text(out->str, out->len);
        std::string lines;
        for (char c : text) {
            if (c == '\n') lines += '\r';
            lines += c;
        }
        tty_write(lines.data(), lines.size());
    } else {
        tty_write(out->str, out->len);
    }
    tty_write_text("\033[0m\r\n");
    chafa.string_free(out, TRUE);
    chafa.canvas_unref(canvas);
}
