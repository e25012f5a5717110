// The simulated board. It keeps what the real one keeps: the controller's
// registers, the display flag, the row and column latches, the colour
// latches and the picture. Addresses outside 640 x 400 change nothing.

#include "sim_board/sim_board.h"

#include <cstring>

// Zero-initialised: the 768 KB picture then takes no memory until drawn on.
sim_board_state sim_board;
uint8_t sim_board_pixels[SCREEN_HEIGHT * SCREEN_WIDTH][3];

bool sim_board_display_on() {
    return sim_board.display_on;
}

const uint8_t* sim_board_picture() {
    return &sim_board_pixels[0][0];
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
