#pragma once

#include <cstdint>

extern const uint8_t crtc_init_table[15][2];  // value, register

void board_start();
// The part of the picture that an output mode's writers can put on the
// screen, once board_start has placed it: image columns left .. right - 1,
// image rows above bottom. Every writer clips to it, and the display
// pipeline decodes in full only the MCUs that reach into it.
struct shown_area {
    int32_t left;
    int32_t right;
    int32_t bottom;
};
shown_area board_shown_area(uint16_t mode);
void board_off();
void put_strip(int16_t first_row);
void put_strip_mono(int16_t first_row);
void put_strip_half(int16_t first_row);
void put_strip_eighth(int16_t first_row);
void put_mcu_h1v1(int16_t mcu_col, int16_t mcu_row);
void put_mcu_h2v1(int16_t mcu_col, int16_t mcu_row);
void put_mcu_h1v2(int16_t mcu_col, int16_t mcu_row);
void put_mcu_h2v2(int16_t mcu_col, int16_t mcu_row);
void wait_key_and_release();
