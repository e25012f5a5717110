// The one record of the terminal room: everything mirano's terminal
// platform keeps between calls, the controlling terminal and its modes,
// the key wait, what the terminal can do and the picture as last drawn.
// The report's conversion to the user's codeset is the text module's
// (src/text), shared with the other programs.
// Nothing else in src/terminal keeps state of its own, apart from the
// table of libchafa's functions that picture.cpp binds when it loads the
// library. The steps taken once in a run, each at its first need, are
// named together in `steps_done`.
//
// The signal handlers read what was prepared before they were installed
// (the saved modes, the bytes to write on leaving) and change only the
// fields of type volatile sig_atomic_t.
#pragma once

#include <chafa.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/sixel.h"
#include "terminal/model.h"

// The steps of a run done once, in the order a run usually takes them.
enum terminal_step : unsigned {
    STEP_STARTED = 1u << 0,             // tty_start: the terminal taken, or left alone
    STEP_ENVIRONMENT_READ = 1u << 1,    // the variables that tell of the terminal
    STEP_TERMINAL_ASKED = 1u << 2,      // the queries sent and the model decided
    STEP_PICTURE_FORM_CHOSEN = 1u << 3, // libchafa loaded, the picture's form chosen
    STEP_SCREEN_ALTERNATE_TRIED = 1u << 4,  // GNU screen asked whether it has an alternate screen
};


// The slots of the signals' previous actions: every signal number of
// Linux, the real-time ones too.
constexpr int SIGNAL_SLOTS = 65;

// The board as last encoded for the terminal, and what was made of it: a
// redraw after a resize shows the same board and need not choose its
// palette or compress it again.
struct encoded_board {
    std::vector<uint8_t> board;
    sixel_palette palette;
    bool palette_made = false;
    std::string kitty_image;  // transmit commands, empty until needed
    int kitty_width = 0, kitty_height = 0;  // the image sent, letterbox and all
};

struct terminal_state_record {
    unsigned steps_done = 0;  // terminal_step bits

    // The controlling terminal (tty.cpp).
    int fd = -1;  // the terminal drawn on and rung, -1 none
    bool keys_interactive = false;  // keys come from the terminal
    bool keys_prepared = false;     // keys are the bytes of standard input
    bool alternate_screen = true;
    bool text_on_terminal = false;  // standard output is the terminal
    terminal_environment environment;
    termios saved_modes;
    volatile sig_atomic_t modes_changed = 0;
    volatile sig_atomic_t picture_screen = 0;
    // How often the picture screen was entered (each starts empty).
    volatile sig_atomic_t picture_screens_entered = 0;
    volatile sig_atomic_t resized = 0;
    // Written by the resize handler, so that a wait that began after the
    // flag was looked at still ends at once.
    int resize_pipe[2] = {-1, -1};
    // The cursor's row on the normal screen when the picture screen was
    // entered, where the terminal loses it (mlterm); 0 otherwise.
    int text_cursor_row = 0;
    // Bytes written first when the picture screen is left (tty_when_leaving).
    char leaving_bytes[256];
    volatile sig_atomic_t leaving_length = 0;
    // The end of the text written to a terminal that has no alternate
    // screen, written again when the picture is taken away: more than any
    // terminal shows at once (32 KB).
    // GNU screen's window as the viewer found it (tty_start), written
    // back before the viewer's text where screen has no alternate screen.
    std::string screen_text_before;
    char text_tail[32768];
    size_t text_tail_length = 0;
    bool text_tail_cut = false;
    volatile sig_atomic_t text_tail_changing = 0;  // a signal then writes none of it
    // What each ending signal did before the viewer took it.
    struct sigaction previous_actions[SIGNAL_SLOTS];
    // An alternate stack, so that a stack overflow still reaches the handler.
    alignas(16) char signal_stack[64 * 1024];

    // The key wait (console.cpp).
    int waiting_key = -1;  // read while checking whether one is waiting
    // A redraw cut short by input that turned out to be no key.
    bool redraw_owed = false;
    // A mouse button held down, whether it went down in the wait (its
    // release then ends it) and when.
    bool mouse_button_down = false;
    bool click_in_wait = false;
    long long mouse_pressed_at = 0;
    bool releases_seen = false;  // the terminal sends key releases

    // What the terminal can do (query.cpp).
    terminal_model model;

    // The picture (picture.cpp).
    bool can_draw = false;
    ChafaTermInfo* term_info = nullptr;
    ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
    encoded_board encoded;
    // Which picture screen holds the board's kitty image, -1 none (kitty
    // keeps the images of each screen apart).
    int kitty_image_screen = -1;
    std::vector<uint8_t> black_board;  // what the board shows while its display is off
};

extern terminal_state_record terminal_state;

// True the first time it is called for a step, which is then done.
inline bool terminal_first_time(terminal_step step) {
    if (terminal_state.steps_done & step) return false;
    terminal_state.steps_done |= step;
    return true;
}
