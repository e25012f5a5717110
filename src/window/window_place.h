// Where the window goes on the desktop and how large it is: a pure decision
// from what the window system says of the work area (the screen less the
// panels) and of the frame its window manager draws around a window.
#pragma once

struct desktop_area {
    int x, y, width, height;
};

// The window manager's frame on each side of the window's picture; zero
// without one (no window manager, or a compositor that draws none).
struct window_frame_sizes {
    int top, left, bottom, right;
};

struct window_place_result {
    int scale;  // whole board pixels per window pixel, at least 1
    int x, y;   // the picture's top left corner (inside the frame)
};

// The largest whole multiple of the board (640 x board_height) that fits
// the work area with its frame, centred there. When not even one fits, the
// frame's top left is at the area's top left, so that the title bar stays
// within reach. Values no window system gives (negative frames, an empty
// or absurd area) are taken as no frame and a window at scale 1.
window_place_result place_window(const desktop_area& area, const window_frame_sizes& frame, int board_width,
                                 int board_height);
