#include "window/window_place.h"

namespace {

// No screen is this large: a larger value is no frame or area to allow for.
constexpr int MOST = 1 << 16;

int size_or_zero(int value) { return value < 0 || value > MOST ? 0 : value; }
int position_or_zero(int value) { return value < -MOST || value > MOST ? 0 : value; }

// Where a length of `used` goes within [start, start + room): centred, or
// at the start when it does not fit.
int centred(int start, int room, int used) { return used < room ? start + (room - used) / 2 : start; }

}  // namespace

window_place_result place_window(const desktop_area& area, const window_frame_sizes& frame, int board_width,
                                 int board_height) {
    const window_frame_sizes f = {size_or_zero(frame.top), size_or_zero(frame.left), size_or_zero(frame.bottom),
                                  size_or_zero(frame.right)};
    const desktop_area a = {position_or_zero(area.x), position_or_zero(area.y), size_or_zero(area.width),
                            size_or_zero(area.height)};
    const int across = a.width - f.left - f.right;
    const int down = a.height - f.top - f.bottom;
    int scale = 1;
    if (board_width > 0 && board_height > 0 && across > 0 && down > 0) {
        scale = across / board_width;
        if (down / board_height < scale) scale = down / board_height;
        if (scale < 1) scale = 1;
    }
    const int x = centred(a.x, a.width, f.left + scale * board_width + f.right) + f.left;
    const int y = centred(a.y, a.height, f.top + scale * board_height + f.bottom) + f.top;
    return {scale, x, y};
}
