// The simulated frame-buffer board: the port protocol goes in, a 640 x 400
// RGB picture comes out. Every platform's out_byte/out_word forwards here,
// and every consumer (terminal, capture tool, tests) reads the picture here.
#pragma once

#include <cstdint>

constexpr int SIM_WIDTH = 640;
constexpr int SIM_HEIGHT = 400;

void sim_board_out_byte(uint16_t port, uint8_t value);
void sim_board_out_word(uint16_t port, uint16_t value);

bool sim_board_display_on();
// 640 x 400 pixels, 3 bytes each (R, G, B), row after row.
const uint8_t* sim_board_picture();
// The value last written to controller register r (0..255).
uint8_t sim_board_crtc_register(int r);
// The last command byte written to the PC-9801 GDC port, -1 if none.
int sim_board_gdc_command();
// Power-on state: display off, registers zero, picture black.
void sim_board_reset();
