// Writes the test card as a binary PPM on standard output; cjpeg turns it
// into the sample picture (see tools/make-test-card).

#include <cstdio>
#include <vector>

#include "test_card_layout.h"

// Paints the layout's fields, then the grey ramp, into one zeroed RGB buffer, so uncovered pixels
// stay black, and writes it out whole.
int main() {
    std::vector<uint8_t> pixels(static_cast<size_t>(TEST_CARD_WIDTH) * TEST_CARD_HEIGHT * 3, 0);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * TEST_CARD_WIDTH + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    for (const test_card_field& f : TEST_CARD_FIELDS) {
        for (int y = f.top; y < f.bottom; ++y)
            for (int x = f.left; x < f.right; ++x) put(x, y, f.red, f.green, f.blue);
    }
    // 640 / 16 gives 40 columns; with a remainder, the last columns would reach step 16 and their
    // level would wrap past 255.
    int step_width = TEST_CARD_WIDTH / TEST_CARD_RAMP_STEPS;
    for (int y = TEST_CARD_RAMP_TOP; y < TEST_CARD_RAMP_BOTTOM; ++y) {
        for (int x = 0; x < TEST_CARD_WIDTH; ++x) {
            // Multiplying first keeps the integer division from dropping to 0: x = 40 is step 1,
            // level 255 / 15 = 17.
            auto level = static_cast<uint8_t>(255 * (x / step_width) / (TEST_CARD_RAMP_STEPS - 1));
            put(x, y, level, level, level);
        }
    }
    std::printf("P6\n%d %d\n255\n", TEST_CARD_WIDTH, TEST_CARD_HEIGHT);
    std::fwrite(pixels.data(), 1, pixels.size(), stdout);
    return 0;
}
