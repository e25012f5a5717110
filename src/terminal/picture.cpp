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

#include "encode/cells.h"
#include "encode/kitty.h"
#include "encode/scale.h"
#include "encode/sixel.h"
#include "sim_board/sim_board.h"
#include "terminal/query.h"
#include "terminal/terminal_state.h"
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
    F(chafa_canvas_config_set_dither_mode)  \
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

// A terminal with no cursor addressing cannot show a picture at all.
bool terminal_type_draws() {
    const std::string& term = tty_environment().term;
    return !term.empty() && term != "dumb";
}

// The control sequences of a terminal type that has what this one lacks.
void add_sequences_of(const char* term) {
    const char* env[] = {term, nullptr};
    ChafaTermInfo* other = lib::chafa_term_db_detect(lib::chafa_term_db_get_default(), const_cast<gchar**>(env));
    lib::chafa_term_info_supplement(terminal_state.term_info, other);
    lib::chafa_term_info_unref(other);
}

// The sequences libchafa prints with: those of the terminal's type, with
// what the model found that the type lacks.
void choose_modes(const terminal_model& m) {
    if (m.protocol == PICTURE_KITTY) add_sequences_of("TERM=xterm-kitty");
    if (m.protocol == PICTURE_SIXEL) add_sequences_of("TERM=mlterm");
    if (m.protocol == PICTURE_ITERM2) add_sequences_of("TERM_PROGRAM=iTerm.app");
    // TERM names the terminal's type, not its build: an xterm that answers
    // for direct colour draws symbols in the board's own colours.
    if (m.colours == COLOURS_DIRECT) add_sequences_of("TERM=xterm-direct");
    if (m.colours == COLOURS_256 || m.colours == COLOURS_16) add_sequences_of("TERM=xterm-256color");
    switch (m.protocol) {
        case PICTURE_KITTY: terminal_state.pixel_mode = CHAFA_PIXEL_MODE_KITTY; break;
        case PICTURE_SIXEL: terminal_state.pixel_mode = CHAFA_PIXEL_MODE_SIXELS; break;
        case PICTURE_ITERM2: terminal_state.pixel_mode = CHAFA_PIXEL_MODE_ITERM2; break;
        default: terminal_state.pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS; break;
    }
    switch (m.colours) {
        case COLOURS_DIRECT: terminal_state.canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR; break;
        // The 16 lowest entries are often redefined by colour schemes.
        case COLOURS_256: terminal_state.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240; break;
        case COLOURS_16: terminal_state.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16; break;
        case COLOURS_8: terminal_state.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_8; break;
        case COLOURS_TWO: terminal_state.canvas_mode = CHAFA_CANVAS_MODE_FGBG_BGFG; break;
        default:
            if (lib::chafa_term_info_have_seq(terminal_state.term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
                terminal_state.canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
            } else if (lib::chafa_term_info_have_seq(terminal_state.term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
                terminal_state.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
            } else if (lib::chafa_term_info_have_seq(terminal_state.term_info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
                terminal_state.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
            } else {
                terminal_state.canvas_mode = CHAFA_CANVAS_MODE_FGBG_BGFG;
            }
            break;
    }
}

void learn_capabilities() {
    if (!terminal_first_time(STEP_PICTURE_FORM_CHOSEN)) return;
    if (tty_fd() < 0 || !terminal_type_draws() || !load_chafa()) return;
    terminal_state.term_info = lib::chafa_term_db_detect(lib::chafa_term_db_get_default(), environ);
    choose_modes(terminal_capabilities());
    terminal_state.can_draw = true;
}

// The board as it looks now: its memory while the display is on, black
// while it is off.
const uint8_t* board_as_seen() {
    if (sim_board_display_on()) return sim_board_picture();
    std::vector<uint8_t>& black = terminal_state.black_board;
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

// A canvas of at most columns x rows cells holding the board with square
// pixels, for symbols and iTerm2 images; its size in cells comes back in
// *width and *height.
ChafaCanvas* make_canvas(const terminal_model& size, int columns, int rows, int* width, int* height) {
    bool graphics = terminal_state.pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS;
    int cell_width = size.cell_width;
    int cell_height = size.cell_height;
    // chafa's own geometry helper rounds the other side down, which makes
    // the picture up to a cell too flat or too narrow.
    fit_board_cells(columns, rows, cell_width, cell_height, width, height);

    ChafaCanvasConfig* config = lib::chafa_canvas_config_new();
    lib::chafa_canvas_config_set_geometry(config, *width, *height);
    // An iTerm2 image carries its own colours: the text colours the
    // terminal supports do not limit it.
    lib::chafa_canvas_config_set_canvas_mode(config,
                                             graphics ? CHAFA_CANVAS_MODE_TRUECOLOR : terminal_state.canvas_mode);
    lib::chafa_canvas_config_set_pixel_mode(config, terminal_state.pixel_mode);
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
        // With a palette, the error of each cell's colours is carried to
        // its neighbours: a photograph's shades then come out on average
        // (12.1 levels off against 9.3, in 240 colours at 97 x 30 cells).
        if (terminal_state.canvas_mode != CHAFA_CANVAS_MODE_TRUECOLOR) {
            lib::chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_DIFFUSION);
        }
        ChafaSymbolMap* symbols = lib::chafa_symbol_map_new();
        const int shapes = terminal_capabilities().block_symbols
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

void note_board() {
    const uint8_t* board = board_as_seen();
    size_t bytes = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3;
    encoded_board& encoded = terminal_state.encoded;
    if (encoded.board.size() == bytes && std::memcmp(encoded.board.data(), board, bytes) == 0) return;
    encoded.board.assign(board, board + bytes);
    encoded.palette_made = false;
    encoded.kitty_image.clear();
}

// The number kitty keeps the board under; sending it again replaces it.
// Placeholders carry the number as a 256-colour foreground: below 256.
constexpr int KITTY_IMAGE_ID = 640400;
constexpr int KITTY_PLACEHOLDER_IMAGE_ID = 64;
bool kitty_image_on_screen() {
    return tty_in_picture_screen() && terminal_state.kitty_image_screen == tty_picture_screens_entered();
}

// Graphics for the terminal around tmux go wrapped, each command on its
// own; the rest as they are.
std::string for_the_terminal(const std::string& graphics) {
    return terminal_capabilities().tmux_passthrough ? wrap_commands_for_tmux(graphics) : graphics;
}

// The board centred on black, width x height pixels (at least the board's).
std::vector<uint8_t> letterboxed_board(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3, 0);
    int left = (width - SCREEN_WIDTH) / 2;
    int top = (height - SCREEN_HEIGHT) / 2;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        std::memcpy(&out[(static_cast<size_t>(top + y) * width + left) * 3],
                    &terminal_state.encoded.board[static_cast<size_t>(y) * SCREEN_WIDTH * 3],
                    static_cast<size_t>(SCREEN_WIDTH) * 3);
    }
    return out;
}

// kitty scales an image to cover whole cells. So that the board keeps its
// exact shape, the image sent is the board letterboxed to the shape of the
// cells it covers: it shows at its fitted size, the rest black.
std::string kitty_picture(const terminal_model& size, int columns, int rows, bool keep_kitty_image, int* width,
                          int* height) {
    bool placeholders = size.kitty_placeholders;
    if (placeholders) rows = std::min(rows, kitty_placeholder_rows());
    int cell_width = size.cell_width;
    int cell_height = size.cell_height;
    int w = 0;
    int h = 0;
    fit_board_shape(columns * cell_width, rows * cell_height, 0, 0, &w, &h);
    *width = std::min(columns, (w + cell_width - 1) / cell_width);
    *height = std::min(rows, (h + cell_height - 1) / cell_height);
    int image_width = (2 * SCREEN_WIDTH * *width * cell_width + w) / (2 * w);
    int image_height = (2 * SCREEN_HEIGHT * *height * cell_height + h) / (2 * h);
    if (image_width < SCREEN_WIDTH || image_height < SCREEN_HEIGHT || image_width > 2 * SCREEN_WIDTH ||
        image_height > 2 * SCREEN_HEIGHT) {
        // Too few cells to letterbox in: the cells nearest the board's shape.
        fit_board_cells(columns, rows, cell_width, cell_height, width, height);
        image_width = SCREEN_WIDTH;
        image_height = SCREEN_HEIGHT;
    }
    int id = placeholders ? KITTY_PLACEHOLDER_IMAGE_ID : KITTY_IMAGE_ID;
    if (terminal_state.encoded.kitty_width != image_width || terminal_state.encoded.kitty_height != image_height) {
        terminal_state.encoded.kitty_image.clear();
        keep_kitty_image = false;
    }
    std::string out;
    if (!keep_kitty_image) {
        if (terminal_state.encoded.kitty_image.empty()) {
            std::vector<uint8_t> image = letterboxed_board(image_width, image_height);
            terminal_state.encoded.kitty_image = kitty_transmit(image.data(), image_width, image_height, id);
            terminal_state.encoded.kitty_width = image_width;
            terminal_state.encoded.kitty_height = image_height;
        }
        out = terminal_state.encoded.kitty_image;
    }
    terminal_state.kitty_image_screen = tty_in_picture_screen() ? tty_picture_screens_entered() : -1;
    if (!placeholders) return for_the_terminal(out + kitty_place(id, *width, *height));
    // Placeholders are text, one line a row, which the multiplexer keeps.
    std::string text = for_the_terminal(out + kitty_virtual_place(id, *width, *height));
    for (int r = 0; r < *height; ++r) {
        if (r > 0) text += '\n';
        text += kitty_placeholder_row(id, r, *width);
    }
    return text;
}

// The board as a sixel or kitty image as large as columns x rows cells
// allow, at its own shape; its size in cells (rounded up) comes back in
// *width and *height. A kitty image the terminal still holds is only placed
// again when keep_kitty_image is set.
std::string pixel_picture(const terminal_model& size, int columns, int rows, bool keep_kitty_image, int* width,
                          int* height) {
    int cell_width = size.cell_width;
    int cell_height = size.cell_height;
    note_board();
    if (terminal_state.pixel_mode == CHAFA_PIXEL_MODE_KITTY) {
        return kitty_picture(size, columns, rows, keep_kitty_image, width, height);
    }
    int max_width = size.sixel_max_width;
    int max_height = size.sixel_max_height;
    if (max_width <= 0 || max_height <= 0) {
        max_width = XTERM_GRAPHIC_SIZE;
        max_height = XTERM_GRAPHIC_SIZE;
    }
    int w = 0;
    int h = 0;
    fit_board_shape(columns * cell_width, rows * cell_height, max_width, max_height, &w, &h);
    *width = (w + cell_width - 1) / cell_width;
    *height = (h + cell_height - 1) / cell_height;
    if (!terminal_state.encoded.palette_made) {
        terminal_state.encoded.palette =
            choose_sixel_palette(terminal_state.encoded.board.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
        terminal_state.encoded.palette_made = true;
    }
    // A board of few colours keeps exactly those: each pixel is one of the
    // board's, never a blend of two.
    std::vector<uint8_t> picture = resize_picture(terminal_state.encoded.board.data(), SCREEN_WIDTH, SCREEN_HEIGHT, w,
                                                  h, terminal_state.encoded.palette.exact);
    return for_the_terminal(encode_sixel(picture.data(), w, h, terminal_state.encoded.palette));
}

bool drawn_by_chafa() {
    return terminal_state.pixel_mode != CHAFA_PIXEL_MODE_SIXELS && terminal_state.pixel_mode != CHAFA_PIXEL_MODE_KITTY;
}

// The number of palette colours symbols are drawn in by the project's own
// encoder, or 0 for libchafa's.
int palette_colours(const terminal_model& size) {
    if (terminal_state.pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS) return 0;
    if (size.colours == COLOURS_16 || size.colours == COLOURS_8) return size.colours == COLOURS_16 ? 16 : 8;
    return terminal_state.canvas_mode == CHAFA_CANVAS_MODE_INDEXED_240 ? 256 : 0;
}

// The picture as chafa prints it; its size in cells in *width and *height.
// In 256, 16 or 8 colours, cells in the colours such a terminal shows
// (libchafa reckons with other shades of the 16), dithered cell by cell.
// libchafa's dithered 256-colour photos came out 1.3 to 1.9 times as far
// off the board, block by block, as its true-colour ones; these keep
// within a tenth of them.
std::string chafa_picture(const terminal_model& size, int columns, int rows, int* width, int* height) {
    if (int colours = palette_colours(size); colours != 0) {
        fit_board_cells(columns, rows, size.cell_width, size.cell_height, width, height);
        // Half blocks double the rows of shades where the terminal fills
        // their cells itself; 16 and 8 colours keep to spaces.
        return palette_cells(board_as_seen(), SCREEN_WIDTH, SCREEN_HEIGHT, *width, *height, colours,
                             colours == 256 && size.block_symbols);
    }
    ChafaCanvas* canvas = make_canvas(size, columns, rows, width, height);
    GString* out = lib::chafa_canvas_print(canvas, terminal_state.term_info);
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
    return terminal_state.can_draw;
}

namespace {

// The picture screen drawn afresh, or (redraw) the same board after a
// change of the window's size. A drawing cut short by a newer size, or in
// a redraw by a key, stops where it is: false.
bool draw_screen(bool redraw) {
    learn_capabilities();
    if (!terminal_state.can_draw) return true;
    terminal_model size = measure_terminal();
    // The last row stays free: a picture touching it would scroll the screen
    // in terminals that advance the cursor past a drawn image.
    int rows = std::min(size.rows > 1 ? size.rows - 1 : 1, MOST_PICTURE_ROWS);
    int columns = std::min(size.columns, MOST_PICTURE_COLUMNS);
    int width = 0;
    int height = 0;
    // Through tmux the image is the outer terminal's, whose screens tmux's
    // do not follow: it is sent again.
    bool keep = redraw && terminal_state.pixel_mode == CHAFA_PIXEL_MODE_KITTY && kitty_image_on_screen() &&
                !size.tmux_passthrough;
    if (keep) {
        // Everything but the image's data goes.
        tty_write_text("\033[0m");
        tty_write_text(kitty_remove_placements().c_str());
        tty_write_text("\033[H\033[J");
    }
    std::string out = drawn_by_chafa() ? chafa_picture(size, columns, rows, &width, &height)
                                       : pixel_picture(size, columns, rows, keep, &width, &height);
    int top = (rows - height) / 2 + 1;
    int left = (size.columns - width) / 2 + 1;

    if (!keep) tty_write_text("\033[0m\033[H\033[2J");
    bool whole = true;
    if (terminal_state.pixel_mode == CHAFA_PIXEL_MODE_KITTY && size.tmux_passthrough) {
        // The outer terminal keeps the image over every pane of tmux's
        // until it is deleted: when the picture screen is left, however
        // the run ends.
        tty_when_leaving(for_the_terminal(kitty_delete(size.kitty_placeholders ? KITTY_PLACEHOLDER_IMAGE_ID
                                                                                : KITTY_IMAGE_ID)));
    }
    if (terminal_state.pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS || size.kitty_placeholders) {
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
        if (terminal_state.pixel_mode == CHAFA_PIXEL_MODE_KITTY) terminal_state.kitty_image_screen = -1;
    }
    tty_write_text("\033[0m");
    return whole;
}

}  // namespace

bool picture_draw_screen() { return draw_screen(false); }

bool picture_redraw_screen() { return draw_screen(true); }

void picture_draw_below() {
    learn_capabilities();
    if (!terminal_state.can_draw) return;
    terminal_model size = measure_terminal();
    // A kitty image passed through tmux stays where it is drawn, over
    // whatever tmux shows there later: below the text it is drawn in
    // symbols (placeholders are text, and move with it).
    if (terminal_state.pixel_mode == CHAFA_PIXEL_MODE_KITTY && size.tmux_passthrough && !size.kitty_placeholders) {
        terminal_state.pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    }
    // Room is left for the shell's prompt and one line of the text above.
    int rows = std::min(size.rows > 2 ? size.rows - 2 : 1, MOST_PICTURE_ROWS);
    int columns = std::min(size.columns, MOST_PICTURE_COLUMNS);
    int width = 0;
    int height = 0;
    std::string out = drawn_by_chafa() ? chafa_picture(size, columns, rows, &width, &height)
                                       : pixel_picture(size, columns, rows, false, &width, &height);
    if (terminal_state.pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS || size.kitty_placeholders) {
        std::string lines;
        for (char c : out) {
            if (c == '\n') lines += '\r';
            lines += c;
        }
        tty_write(lines.data(), lines.size());
    } else {
        tty_write(out.data(), out.size());
        // tmux does not move its cursor past an image it passed on: the
        // text goes on below the picture.
        if (size.tmux_passthrough) {
            for (int row = 1; row < height; ++row) tty_write_text("\r\n");
        }
    }
    tty_write_text("\033[0m\r\n");
}
