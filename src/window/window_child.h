// The desktop window of mirano-window, kept by a child process of its own.
// The viewer's process only copies the board into shared memory and reads
// the window's keys from a pipe: SDL, the window system and the drawing all
// live in the child, so they cost decoding nothing, and the child can keep
// the window open after the viewer has returned to the shell.
#pragma once

#include <atomic>
#include <cstdint>

#include "sim_board/sim_board.h"
#include "window/text_plane.h"

// One picture of the board as the window is to show it.
// With it, the text screen, drawn over the picture while it is shown.
struct window_frame {
    uint8_t picture[SCREEN_HEIGHT][SCREEN_WIDTH][3];
    uint8_t display_on;
    uint8_t text_on;
    int16_t cursor_row;
    int16_t cursor_column;
    text_cell text[TEXT_ROWS][TEXT_COLUMNS];
};

// A triple buffer between the two processes (3 x 768 KB, touched only when
// drawn on): the viewer fills the back frame and swaps it with the middle
// one, the child swaps its front frame with the middle one when that is
// fresh. Neither waits for the other, and no frame is read while written.
constexpr uint32_t FRAME_FRESH = 4;  // beside the middle frame's index
struct window_shared {
    std::atomic<uint32_t> middle;
    // Set by the child once a display frame has passed since its last
    // picture: the viewer copies the board at most that often.
    std::atomic<uint32_t> wanted;
    window_frame frames[3];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the atomics are shared between processes");

// What the viewer tells the child on their socket. When the socket closes
// the viewer is gone: the child closes the window unless told to keep it.
constexpr char COMMAND_FRAME = 'f';  // a fresh frame is in the middle
constexpr char COMMAND_KEEP = 'k';   // the board stays on after the run
// The same, in a run without a terminal: a key in the window closes it.
constexpr char COMMAND_KEEP_UNTIL_KEY = 'K';
constexpr char COMMAND_TITLE = 't';  // a new title follows, UTF-8, then '\0'

// What the child tells the viewer.
constexpr char EVENT_OPENED = 'o';     // the window shows the board
constexpr char EVENT_FAILED = 'x';     // no window; a line of text follows
constexpr char EVENT_KEY = 'k';        // followed by the key's code byte
constexpr char EVENT_INTERRUPT = 'c';  // closed by the user, or Ctrl-C in it

// The child's whole life: opens the window, shows the frames, forwards the
// keys, and exits (without running the viewer's exit handlers). With
// monitor_aspect the 640 x 400 picture fills a 4:3 area, each board pixel
// 1.2 times as tall as wide, as on the PC-9801's monitor.
[[noreturn]] void window_child_run(window_shared* shared, int channel, const char* title, bool monitor_aspect);
