// The closing key wait: text screen off, typed-ahead keys thrown away, the
// bell, one key; ESC leaves the picture on the board.

#include "board/board.h"
#include "platform/platform.h"

namespace {
constexpr int16_t KEY_ESC = 27;
constexpr int16_t BELL = 7;
}  // namespace

void wait_key_and_release() {
    text_display_off();
    while (console_key_waiting()) console_read_key();
    console_put_char(BELL);
    if (console_read_key() != KEY_ESC) board_off();
    text_display_on();
}
