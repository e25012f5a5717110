// The project's test card: bold colour fields that stay recognisable at any
// size, from a full-colour screen down to a few dozen terminal cells.
#pragma once

#include <cstdint>

constexpr int TEST_CARD_WIDTH = 640;
constexpr int TEST_CARD_HEIGHT = 400;

struct test_card_field {
    const char* name;
    int left, top, right, bottom;  // pixels; right and bottom excluded
    uint8_t red, green, blue;
};

// Eight bars across the top, a grey ramp in the middle (drawn separately),
// four blocks across the bottom.
constexpr test_card_field TEST_CARD_FIELDS[] = {
    {"white", 0, 0, 80, 160, 255, 255, 255},
    {"yellow", 80, 0, 160, 160, 255, 255, 0},
    {"cyan", 160, 0, 240, 160, 0, 255, 255},
    {"green", 240, 0, 320, 160, 0, 255, 0},
    {"magenta", 320, 0, 400, 160, 255, 0, 255},
    {"red", 400, 0, 480, 160, 255, 0, 0},
    {"blue", 480, 0, 560, 160, 0, 0, 255},
    {"grey", 560, 0, 640, 160, 128, 128, 128},
    {"orange", 0, 240, 160, 400, 255, 128, 0},
    {"purple", 160, 240, 320, 400, 128, 0, 192},
    {"teal", 320, 240, 480, 400, 0, 128, 128},
    {"pink", 480, 240, 640, 400, 255, 160, 200},
};

// The ramp between the bars and the blocks: sixteen steps, black to white.
constexpr int TEST_CARD_RAMP_TOP = 160;
constexpr int TEST_CARD_RAMP_BOTTOM = 240;
constexpr int TEST_CARD_RAMP_STEPS = 16;
