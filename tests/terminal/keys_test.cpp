// The key wait's input taken apart, from a table of what terminals send:
// each report is one event of its full length, and only keys are keys.
#include <gtest/gtest.h>

#include <string>

#include "terminal/keys.h"

namespace {

// One buffer and what its first event must be. Some rows carry a byte past that event, so a reader
// that takes too much fails on length: "xy" must give 1, leaving the y for the next read.
struct input_row {
    const char* name;
    std::string bytes;
    input_kind kind;
    int length;  // of the first event
    // A key with no single ASCII character of its own is expected as '[': the arrow ESC [ A, a
    // function key, a cut-off sequence, or kitty's code 1092.
    int key;     // for INPUT_KEY
    // True in the rows where a key arrives in kitty's form, such as ESC [ 120 u; the plain arrow
    // ESC [ A expects false.
    bool release_may_follow;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// input_row; otherwise a failure would print the parameter as raw bytes.
void PrintTo(const input_row& r, std::ostream* out) { *out << r.name; }

class FirstInputEvent : public testing::TestWithParam<input_row> {};

TEST_P(FirstInputEvent, KindLengthAndKey) {
    const input_row& r = GetParam();
    input_event e = read_input_event(r.bytes.data(), static_cast<int>(r.bytes.size()));
    EXPECT_EQ(e.kind, r.kind);
    EXPECT_EQ(e.length, r.length);
    // Other kinds leave key and release_may_follow unchecked, so the 0 and false in their rows are
    // only fillers.
    if (r.kind == INPUT_KEY) {
        EXPECT_EQ(e.key, r.key);
        EXPECT_EQ(e.release_may_follow, r.release_may_follow);
    }
}

// Names become part of the test names, so they must be unique and hold only letters, digits and
// underscores. Lengths count the ESC: ESC [ < 0 ; 38 ; 12 M is 11 bytes, and the x after it is
// left over. X10 reports have exactly three bytes after the M, with 32 added to the button: a
// space is button 0 pressed, '#' (35) a release. In kitty's form the number after the colon is the
// event type: 1 press, 2 repeat, 3 release.
INSTANTIATE_TEST_SUITE_P(
    terminal, FirstInputEvent,
    testing::Values(
        input_row{"letter", "xy", INPUT_KEY, 1, 'x', false},
        input_row{"escape_alone", "\033", INPUT_KEY, 1, 27, false},
        input_row{"escape_twice", "\033\033", INPUT_KEY, 1, 27, false},
        input_row{"alt_letter", "\033x", INPUT_KEY, 2, 'x', false},
        input_row{"arrow", "\033[A", INPUT_KEY, 3, '[', false},
        input_row{"function_key", "\033[15~x", INPUT_KEY, 5, '[', false},
        input_row{"cut_off_sequence", "\033[1;5", INPUT_KEY, 5, '[', false},
        input_row{"sgr_press", "\033[<0;38;12Mx", INPUT_MOUSE_PRESS, 11, 0, false},
        input_row{"sgr_release", "\033[<0;38;12m", INPUT_MOUSE_RELEASE, 11, 0, false},
        input_row{"sgr_motion", "\033[<35;1;2M", INPUT_NO_KEY, 10, 0, false},
        input_row{"sgr_wheel", "\033[<65;1;2M", INPUT_NO_KEY, 10, 0, false},
        input_row{"sgr_extra_button", "\033[<128;1;2M", INPUT_MOUSE_PRESS, 11, 0, false},
        input_row{"x10_press", "\033[M !!x", INPUT_MOUSE_PRESS, 6, 0, false},
        input_row{"x10_release", "\033[M#!!", INPUT_MOUSE_RELEASE, 6, 0, false},
        input_row{"x10_far_corner", "\033[M \xff\xff", INPUT_MOUSE_PRESS, 6, 0, false},
        input_row{"x10_cut_off", "\033[M !", INPUT_KEY, 5, '[', false},
        input_row{"urxvt_press", "\033[32;300;200M", INPUT_MOUSE_PRESS, 13, 0, false},
        input_row{"urxvt_release", "\033[35;3;2M", INPUT_MOUSE_RELEASE, 9, 0, false},
        input_row{"focus_in", "\033[Ix", INPUT_NO_KEY, 3, 0, false},
        input_row{"focus_out", "\033[O", INPUT_NO_KEY, 3, 0, false},
        input_row{"kitty_letter", "\033[120u", INPUT_KEY, 6, 'x', true},
        input_row{"kitty_escape", "\033[27;1u", INPUT_KEY, 7, 27, true},
        input_row{"kitty_release", "\033[120;1:3u", INPUT_KEY_RELEASE, 10, 0, false},
        input_row{"kitty_repeat_is_a_key", "\033[120;1:2u", INPUT_KEY, 10, 'x', true},
        input_row{"kitty_alternates_and_text", "\033[97:65;2:3;65u", INPUT_KEY_RELEASE, 15, 0, false},
        input_row{"kitty_non_ascii", "\033[1092u", INPUT_KEY, 7, '[', true},
        input_row{"kitty_shift_alone", "\033[57441;2u", INPUT_NO_KEY, 10, 0, false},
        input_row{"kitty_caps_lock", "\033[57358u", INPUT_NO_KEY, 8, 0, false},
        input_row{"kitty_arrow_press", "\033[1;1:1A", INPUT_KEY, 8, '[', true},
        input_row{"kitty_arrow_release", "\033[1;1:3A", INPUT_KEY_RELEASE, 8, 0, false},
        input_row{"kitty_f5_release", "\033[15;1:3~", INPUT_KEY_RELEASE, 9, 0, false},
        input_row{"late_attributes", "\033[?62;4cx", INPUT_NO_KEY, 8, 0, false},
        input_row{"late_text_area", "\033[4;400;800t", INPUT_NO_KEY, 12, 0, false},
        // Numbers past any button are held, and read whole.
        input_row{"huge_numbers", "\033[<99999999999999;1;1M", INPUT_NO_KEY, 22, 0, false}),
    [](const testing::TestParamInfo<input_row>& info) { return std::string(info.param.name); });

}  // namespace
