// The simulated board. It keeps what the real one keeps: the controller's
// registers, the display flag, the row and column latches, the colour
// latches and the picture. Addresses outside 640 x 400 change nothing.

#include "platform/sim_board.h"

#include <cstring>

// Zero-initialised: the 1 MB picture then takes no memory until drawn on.
sim_board_state sim_board;
uint32_t sim_board_pixels[SCREEN_HEIGHT * SCREEN_WIDTH];

namespace {

// The picture as its consumers read it (768 KB), made from the words on
// every request, so it is always the board as it is now; touched only by a
// program that looks at the picture.
uint8_t picture_rgb[SCREEN_HEIGHT * SCREEN_WIDTH][3];

}  // namespace

bool sim_board_display_on() {
    return sim_board.display_on;
}

const uint8_t* sim_board_picture() {
    for (int i = 0; i < SCREEN_HEIGHT * SCREEN_WIDTH; ++i) {
        const uint32_t pixel = sim_board_pixels[i];
        picture_rgb[i][0] = static_cast<uint8_t>(pixel);
        picture_rgb[i][1] = static_cast<uint8_t>(pixel >> 8);
        picture_rgb[i][2] = static_cast<uint8_t>(pixel >> 16);
    }
    return &picture_rgb[0][0];
}

uint8_t sim_board_crtc_register(int r) {
    return sim_board.crtc[r & 255];
}

int sim_board_gdc_command() {
    return sim_board.gdc_written ? sim_board.gdc_command : -1;
}

void sim_board_reset() {
    std::memset(&sim_board, 0, sizeof sim_board);
    std::memset(sim_board_pixels, 0, sizeof sim_board_pixels);
}
