// The simulated board. It keeps what the real one keeps: the controller's
// registers, the display flag, the row and column latches, the colour
// latches and the picture. Addresses outside 640 x 400 change nothing.

#include "platform/sim_board.h"

#include <bit>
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

// Four pixels at a time, as three words of their bytes in order (the words'
// top bytes are zero): a few shifts per pixel and no byte stores, which the
// compiler also vectorises.
const uint8_t* sim_board_picture() {
    for (int i = 0; i < SCREEN_HEIGHT * SCREEN_WIDTH; i += 4) {
        const uint32_t* p = &sim_board_pixels[i];
        const uint32_t words[3] = {p[0] | p[1] << 24, p[1] >> 8 | p[2] << 16, p[2] >> 16 | p[3] << 8};
        static_assert(std::endian::native == std::endian::little, "the words hold their bytes low first");
        std::memcpy(picture_rgb[i], words, sizeof words);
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
