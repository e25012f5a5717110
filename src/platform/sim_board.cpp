// The simulated board. It keeps what the real one keeps: the controller's
// registers, the display flag, the row and column latches, the colour
// latches and the picture. Addresses outside 640 x 400 change nothing.

#include "platform/sim_board.h"

#include <cstring>

#include "board/board_ports.h"

namespace {

struct sim_board_state {
    uint8_t crtc_index;
    uint8_t crtc[256];
    int gdc_command;
    bool display_on;
    uint16_t column;
    uint16_t row;
    uint8_t red;
    uint8_t green;
    uint8_t picture[SIM_HEIGHT][SIM_WIDTH][3];
};

sim_board_state board = {0, {}, -1, false, 0, 0, 0, 0, {}};

}  // namespace

void sim_board_out_byte(uint16_t port, uint8_t value) {
    switch (port) {
    case PORT_CRTC_INDEX: board.crtc_index = value; break;
    case PORT_CRTC_DATA: board.crtc[board.crtc_index] = value; break;
    case PORT_RED: board.red = value; break;
    case PORT_GREEN: board.green = value; break;
    case PORT_BLUE:
        if (board.column < SIM_WIDTH && board.row < SIM_HEIGHT) {
            uint8_t* p = board.picture[board.row][board.column];
            p[0] = board.red;
            p[1] = board.green;
            p[2] = value;
        }
        break;
    case PORT_DISPLAY: board.display_on = (value & 1) != 0; break;
    case PORT_GDC_COMMAND: board.gdc_command = value; break;
    default: break;
    }
}

void sim_board_out_word(uint16_t port, uint16_t value) {
    switch (port) {
    case PORT_X: board.column = value; break;
    case PORT_Y: board.row = value; break;
    default:
        // A word written to a byte port: the low byte arrives there.
        sim_board_out_byte(port, static_cast<uint8_t>(value));
        break;
    }
}

bool sim_board_display_on() {
    return board.display_on;
}

const uint8_t* sim_board_picture() {
    return &board.picture[0][0][0];
}

uint8_t sim_board_crtc_register(int r) {
    return board.crtc[r & 255];
}

int sim_board_gdc_command() {
    return board.gdc_command;
}

void sim_board_reset() {
    std::memset(&board, 0, sizeof board);
    board.gdc_command = -1;
}
