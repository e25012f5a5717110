// The board's picture in the terminal. The terminal is asked once, on first
// use, what it can draw: the environment tells libchafa most of it, and the
// terminal itself answers for sixel and kitty graphics. Sixel and kitty
// images are encoded here, for the board's exact colours and shape and for
// kitty's compression; libchafa draws symbols and iTerm2 images.

#include "terminal/picture.h"

#include <chafa.h>
#include <sys/ioctl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encode/kitty.h"
#include "encode/scale.h"
#include "encode/sixel.h"
#include "sim_board/sim_board.h"
#include "terminal/query.h"
#include "terminal/tty.h"

namespace {

// libchafa and GLib take about 2.6 MB the moment they are mapped, more than
// the whole viewer needs to decode and show a picture; most runs (a pipe,
// -i0 in a script, no terminal at all) never draw. So the library is
// loaded only when there is a terminal to draw on. Each function used is
// named once in this list, which both declares its pointer (in namespace
// lib, under the library's own name and type) and binds it.
#define CHAFA_FUNCTIONS_USED(F)                  \
    F(chafa_canvas_config_new)              \
    F(chafa_canvas_config_set_canvas_mode)  \
    F(chafa_canvas_config_set_cell_geometry) \
    F(chafa_canvas_config_set_geometry)     \
    F(chafa_canvas_config_set_pixel_mode)   \
    F(chafa_canvas_config_set_symbol_map)   \
    F(chafa_canvas_config_unref)            \
    F(chafa_canvas_draw_all_pixels)         \
    F(chafa_canvas_new)                     \
    F(chafa_canvas_print)                   \
    F(chafa_canvas_unref)                   \
    F(chafa_symbol_map_add_by_tags)         \
    F(chafa_symbol_map_new)                 \
    F(chafa_symbol_map_remove_by_tags)      \
    F(chafa_symbol_map_unref)               \
    F(chafa_term_db_detect)                 \
    F(chafa_term_db_get_default)            \
    F(chafa_term_info_have_seq)             \
    F(chafa_term_info_supplement)           \
    F(chafa_term_info_unref)                \
    F(g_string_free)

namespace lib {
#define DECLARE_POINTER(name) decltype(&::name) name = nullptr;
CHAFA_FUNCTIONS_USED(DECLARE_POINTER)
#undef DECLARE_POINTER
}  // namespace lib

bool load_chafa() {
    void* library = dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "mirano: %s; the picture is not drawn\n", dlerror());
        return false;
    }
    bool ok = true;
#define BIND_POINTER(name)                                                   \
    lib::name = reinterpret_cast<decltype(lib::name)>(dlsym(library, #name)); \
    ok = ok && lib::name != nullptr;
    CHAFA_FUNCTIONS_USED(BIND_POINTER)
#undef BIND_POINTER
    if (!ok) std::fprintf(stderr, "mirano: libchafa.so.0 lacks a function; the picture is not drawn\n");
    return ok;
}

// xterm's largest graphic unless configured otherwise, and what a sixel
// image is kept within when the terminal does not say.
constexpr int XTERM_GRAPHIC_SIZE = 1000;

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

// The control sequences of a terminal type that has what this one lacks.
void add_sequences_of(const char* term) {
    const char* env[] = {term, nullptr};
    ChafaTermInfo* other = lib::chafa_term_db_detect(lib::chafa_term_db_get_default(), const_cast<gchar**>(env));
    lib::chafa_term_info_supplement(term_info, other);
    lib::chafa_term_info_unref(other);
}

void choose_modes(bool sixel, bool kitty) {
    if (kitty) add_sequences_of("TERM=xterm-kitty");
    if (sixel) add_sequences_of("TERM=mlterm");
    // TERM names the terminal's type, not its build: an xterm that answers
    // for direct colour draws symbols in the board's own colours.
    if (terminal_capabilities().truecolour) add_sequences_of("TERM=xterm-direct");
    if (lib::chafa_term_info_have_seq(term_info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        pixel_mode = CHAFA_PIXEL_MODE_KITTY;
    } else if (lib::chafa_term_info_have_seq(term_info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    } else if (lib::chafa_term_info_have_seq(term_info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
        pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
    } else {
        pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    }
    if (lib::chafa_term_info_have_seq(term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
        canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
    } else if (lib::chafa_term_info_have_seq(term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
        // The 16 lowest entries are often redefined by colour schemes.
        canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
    } else if (lib::chafa_term_info_have_seq(term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
        canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
    } else {
        canvas_mode = CHAFA_CANVAS_MODE_FGBG_BGFG;
    }
}

void learn_capabilities() {
    if (capabilities_known) return;
    capabilities_known = true;
    if (tty_fd() < 0 || !terminal_type_draws() || !load_chafa()) return;
    term_info = lib::chafa_term_db_detect(lib::chafa_term_db_get_default(), environ);
    const terminal_caps& caps = terminal_capabilities();
    choose_modes(caps.sixel, caps.kitty);
    can_draw = true;
}

// The board as it looks now: its memory while the display is on, black
// while it is off.
const uint8_t* board_as_seen() {
    static std::vector<uint8_t> black;
    if (sim_board_display_on()) return sim_board_picture();
    if (black.empty()) black.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3, 0);
    return black.data();
}

// The board's size in cells with its own shape as nearly as whole cells
// allow (kitty scales the image to cover them, and chafa its canvas): the
// larger of two fits, all the rows that fit with the number of columns
// nearest to their shape, or all the columns that fit with the nearest
// number of rows, so that the shape is off by at most half a cell.
void fit_board_cells(int columns, int rows, int cell_width, int cell_height, int* width, int* height) {
    *width = 1;
    *height = 1;
    for (int r = rows; r >= 1; --r) {
        int c = (2 * r * cell_height * SCREEN_WIDTH + SCREEN_HEIGHT * cell_width) / (2 * SCREEN_HEIGHT * cell_width);
        if (c >= 1 && c <= columns) {
            *width = c;
            *height = r;
            break;
        }
    }
    for (int c = columns; c > *width; --c) {
        int r = (2 * c * cell_width * SCREEN_HEIGHT + SCREEN_WIDTH * cell_height) / (2 * SCREEN_WIDTH * cell_height);
        if (r >= 1 && r <= rows) {
            *width = c;
            *height = r;
            return;
        }
    }
}

// The terminals that draw block symbols with their font's glyphs rather
// than filling the cell themselves: st, xterm, and qterminal (which, like
// Konsole and rxvt, sets COLORFGBG, but names itself nowhere else).
bool font_draws_block_symbols() {
    const char* term = std::getenv("TERM");
    if (term != nullptr && (std::strcmp(term, "st") == 0 || term_begins("st-"))) return true;
    if (environment_has("XTERM_VERSION")) return true;
    return environment_has("COLORFGBG") && !environment_has("KONSOLE_VERSION") && !term_begins("rxvt");
}

// A canvas of at most columns x rows cells holding the board with square
// pixels, for symbols and iTerm2 images; its size in cells comes back in
// *width and *height.
ChafaCanvas* make_canvas(const terminal_size& size, int columns, int rows, int* width, int* height) {
    bool graphics = pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS;
    int cell_width = size.cell_width;
    int cell_height = size.cell_height;
    // chafa's own geometry helper rounds the other side down, which makes
    // the picture up to a cell too flat or too narrow.
    fit_board_cells(columns, rows, cell_width, cell_height, width, height);

    ChafaCanvasConfig* config = lib::chafa_canvas_config_new();
    lib::chafa_canvas_config_set_geometry(config, *width, *height);
    // An iTerm2 image carries its own colours: the text colours the
    // terminal supports do not limit it.
    lib::chafa_canvas_config_set_canvas_mode(config, graphics ? CHAFA_CANVAS_MODE_TRUECOLOR : canvas_mode);
    lib::chafa_canvas_config_set_pixel_mode(config, pixel_mode);
    if (graphics) {
        lib::chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    } else {
        // Block and border shapes follow the picture's edges; letters and
        // wide symbols would only add noise to a photograph. A terminal
        // that does not read UTF-8 has none of them: spaces on coloured
        // backgrounds are all it can be sent.
        // Where the terminal takes the shapes from its font, whose block
        // glyphs stop short of the cell's edges, every shape leaves a
        // line of the other colour along the picture's edges: spaces,
        // each cell in one colour, keep the edges clean.
        ChafaSymbolMap* symbols = lib::chafa_symbol_map_new();
        const int shapes = terminal_capabilities().unicode_symbols && !font_draws_block_symbols()
                               ? CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE
                               : CHAFA_SYMBOL_TAG_SPACE;
        lib::chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(shapes));
        lib::chafa_symbol_map_remove_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE |
                                                                                   CHAFA_SYMBOL_TAG_INVERTED));
        lib::chafa_canvas_config_set_symbol_map(config, symbols);
        lib::chafa_symbol_map_unref(symbols);
    }
    ChafaCanvas* canvas = lib::chafa_canvas_new(config);
    lib::chafa_canvas_config_unref(config);
    lib::chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, board_as_seen(), SCREEN_WIDTH, SCREEN_HEIGHT,
                                      SCREEN_WIDTH * 3);
    return canvas;
}

// The board as last encoded, and what was made of it: a redraw after a
// resize shows the same board and need not choose its palette or compress
// it again.
struct encoded_board {
    std::vector<uint8_t> board;
    sixel_palette palette;
    bool palette_made;
    std::string kitty_image;  // transmit commands, empty until needed
};
encoded_board encoded;

void note_board() {
    const uint8_t* board = board_as_seen();
    size_t bytes = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3;
    if (encoded.board.size() == bytes && std::memcmp(encoded.board.data(), board, bytes) == 0) return;
    encoded.board.assign(board, board + bytes);
    encoded.palette_made = false;
    encoded.kitty_image.clear();
}

// The number kitty keeps the board under; sending it again replaces it.
constexpr int KITTY_IMAGE_ID = 640400;
// Which alternate screen holds the board's image, -1 none (kitty keeps the
// images of each screen apart, and a new alternate screen or erasing the
// screen deletes them).
int kitty_image_screen = -1;

bool kitty_image_on_screen() {
    return tty_in_picture_screen() && kitty_image_screen == tty_picture_screens_entered();
}


// The board as a sixel or kitty image as large as columns x rows cells
// allow, at its own shape; its size in cells (rounded up) comes back in
// *width and *height. A kitty image the terminal still holds is only placed
// again when keep_kitty_image is set.
std::string pixel_picture(const terminal_size& size, int columns, int rows, bool keep_kitty_image, int* width,
                          int* height) {
    int cell_width = size.cell_width;
    int cell_height = size.cell_height;
    note_board();
    if (pixel_mode == CHAFA_PIXEL_MODE_KITTY) {
        fit_board_cells(columns, rows, cell_width, cell_height, width, height);
        std::string out;
        if (!keep_kitty_image) {
            if (encoded.kitty_image.empty()) {
                encoded.kitty_image = kitty_transmit(encoded.board.data(), SCREEN_WIDTH, SCREEN_HEIGHT, KITTY_IMAGE_ID);
            }
            out = encoded.kitty_image;
        }
        kitty_image_screen = tty_in_picture_screen() ? tty_picture_screens_entered() : -1;
        return out + kitty_place(KITTY_IMAGE_ID, *width, *height);
    }
    int max_width = terminal_capabilities().sixel_max_width;
    int max_height = terminal_capabilities().sixel_max_height;
    if (max_width <= 0 || max_height <= 0) {
        max_width = XTERM_GRAPHIC_SIZE;
        max_height = XTERM_GRAPHIC_SIZE;
    }
    int w = 0;
    int h = 0;
    fit_board_shape(columns * cell_width, rows * cell_height, max_width, max_height, &w, &h);
    *width = (w + cell_width - 1) / cell_width;
    *height = (h + cell_height - 1) / cell_height;
    if (!encoded.palette_made) {
        encoded.palette = choose_sixel_palette(encoded.board.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
        encoded.palette_made = true;
    }
    // A board of few colours keeps exactly those: each pixel is one of the
    // board's, never a blend of two.
    std::vector<uint8_t> picture =
        resize_picture(encoded.board.data(), SCREEN_WIDTH, SCREEN_HEIGHT, w, h, encoded.palette.exact);
    return encode_sixel(picture.data(), w, h, encoded.palette);
}

bool drawn_by_chafa() { return pixel_mode != CHAFA_PIXEL_MODE_SIXELS && pixel_mode != CHAFA_PIXEL_MODE_KITTY; }

// The picture as chafa prints it, at most columns x rows cells; its size in
// cells in *width and *height. Past one cell for each of the board's
// pixels, more cells show nothing more of it: a huge terminal gets that
// size, centred, instead of megabytes that take seconds to write.
std::string chafa_picture(const terminal_size& size, int columns, int rows, int* width, int* height) {
    ChafaCanvas* canvas = make_canvas(size, std::min(columns, SCREEN_WIDTH), std::min(rows, SCREEN_HEIGHT), width,
                                      height);
    GString* out = lib::chafa_canvas_print(canvas, term_info);
    std::string text(out->str, out->len);
    lib::g_string_free(out, TRUE);
    lib::chafa_canvas_unref(canvas);
    return text;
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

namespace {

// The picture screen drawn afresh, or (redraw) the same board after a
// change of the window's size. A drawing cut short by a newer size, or in
// a redraw by a key, stops where it is: false.
bool draw_screen(bool redraw) {
    learn_capabilities();
    if (!can_draw) return true;
    terminal_size size = measure_terminal();
    // The last row stays free: a picture touching it would scroll the screen
    // in terminals that advance the cursor past a drawn image.
    int rows = size.rows > 1 ? size.rows - 1 : 1;
    int width = 0;
    int height = 0;
    bool keep = redraw && pixel_mode == CHAFA_PIXEL_MODE_KITTY && kitty_image_on_screen();
    if (keep) {
        // Everything but the image's data goes.
        tty_write_text("\033[0m");
        tty_write_text(kitty_remove_placements().c_str());
        tty_write_text("\033[H\033[J");
    }
    std::string out = drawn_by_chafa() ? chafa_picture(size, size.columns, rows, &width, &height)
                                       : pixel_picture(size, size.columns, rows, keep, &width, &height);
    int top = (rows - height) / 2 + 1;
    int left = (size.columns - width) / 2 + 1;

    if (!keep) tty_write_text("\033[0m\033[H\033[2J");
    bool whole = true;
    if (pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS) {
        // Row by row, each placed on its own: the picture is centred, and
        // each of chafa's rows ends with its attributes reset.
        int row = 0;
        const char* line = out.c_str();
        while (line != nullptr && whole) {
            const char* end = std::strchr(line, '\n');
            move_cursor(top + row, left);
            whole = tty_write_picture(line, end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line),
                                      redraw);
            line = end != nullptr ? end + 1 : nullptr;
            ++row;
        }
    } else {
        move_cursor(top, left);
        whole = tty_write_picture(out.data(), out.size(), redraw);
    }
    if (!whole) {
        tty_cancel_sequence();
        // An image cut off is none the terminal holds.
        if (pixel_mode == CHAFA_PIXEL_MODE_KITTY) kitty_image_screen = -1;
    }
    tty_write_text("\033[0m");
    return whole;
}

}  // namespace

bool picture_draw_screen() { return draw_screen(false); }

bool picture_redraw_screen() { return draw_screen(true); }

void picture_draw_below() {
    learn_capabilities();
    if (!can_draw) return;
    terminal_size size = measure_terminal();
    // Room is left for the shell's prompt and one line of the text above.
    int rows = size.rows > 2 ? size.rows - 2 : 1;
    int width = 0;
    int height = 0;
    std::string out = drawn_by_chafa() ? chafa_picture(size, size.columns, rows, &width, &height)
                                       : pixel_picture(size, size.columns, rows, false, &width, &height);
    if (pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS) {
        std::string lines;
        for (char c : out) {
            if (c == '\n') lines += '\r';
            lines += c;
        }
        tty_write(lines.data(), lines.size());
    } else {
        tty_write(out.data(), out.size());
    }
    tty_write_text("\033[0m\r\n");
}
