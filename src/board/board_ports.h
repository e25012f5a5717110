// Port map of the 640 x 400 full-colour board (write-only), and the
// PC-9801 graphics controller's command port.
#pragma once

#include <cstdint>

constexpr uint16_t PORT_CRTC_INDEX = 0xD0;  // byte: register number
constexpr uint16_t PORT_CRTC_DATA = 0xD2;   // byte: value for that register
constexpr uint16_t PORT_X = 0xD4;           // word: pixel column 0..639
constexpr uint16_t PORT_Y = 0xD6;           // word: pixel row 0..399
constexpr uint16_t PORT_RED = 0xD8;         // byte
constexpr uint16_t PORT_GREEN = 0xDA;       // byte
constexpr uint16_t PORT_BLUE = 0xDC;        // byte: completes the pixel
constexpr uint16_t PORT_DISPLAY = 0xDE;     // byte: 1 on, 0 off
constexpr uint16_t PORT_GDC_COMMAND = 0xA2; // the PC-9801's own GDC

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 400;
