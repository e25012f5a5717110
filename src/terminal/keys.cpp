// The key wait's input taken apart. The encodings recognised are those a
// terminal sends unasked once a program has turned them on: mouse reports
// in the X10 form (CSI M and three bytes), urxvt's (CSI b ; x ; y M) and
// the SGR form (CSI < b ; x ; y M or m); focus reports (CSI I, CSI O); and
// kitty's key events (CSI code ; modifiers : event u, and the same event
// field on the function keys' CSI forms), whose event 3 is a release.

#include "terminal/keys.h"

#include "terminal/model.h"

namespace {

constexpr int ESC = 27;

// The button field of a mouse report: its low two bits are the button (3
// is X10's release), 32 marks motion, 64 the wheel.
constexpr int MOUSE_RELEASED = 3;
constexpr int MOUSE_MOTION = 32;
constexpr int MOUSE_WHEEL = 64;

// kitty's codes for keys that send nothing in the usual encoding: the lock
// keys and the modifiers pressed alone.
constexpr int KITTY_CAPS_LOCK = 57358;
constexpr int KITTY_NUM_LOCK = 57360;
constexpr int KITTY_LEFT_SHIFT = 57441;
constexpr int KITTY_ISO_LEVEL5_SHIFT = 57452;
constexpr int KITTY_RELEASE = 3;

input_event event(input_kind kind, int length, int key = 0, bool release_may_follow = false) {
    return {kind, length, key, release_may_follow};
}

input_event mouse(int button, bool released, int length) {
    if (button & (MOUSE_MOTION | MOUSE_WHEEL)) return event(INPUT_NO_KEY, length);
    return event(released ? INPUT_MOUSE_RELEASE : INPUT_MOUSE_PRESS, length);
}

// A CSI sequence's parameters, at most four, each with its first
// sub-parameter (after ':') kept apart; numbers are held below 10^6.
struct csi_parameters {
    int count = 0;
    int value[4] = {0, 0, 0, 0};
    int sub[4] = {0, 0, 0, 0};
    bool digits_only = true;  // only digits, ';' and ':'
};

csi_parameters parameters(const char* bytes, int from, int to) {
    csi_parameters p;
    p.count = from < to ? 1 : 0;
    bool in_sub = false;
    int subs = 0;
    for (int i = from; i < to; ++i) {
        char c = bytes[i];
        int slot = p.count - 1 < 4 ? p.count - 1 : 3;
        if (c >= '0' && c <= '9') {
            int& n = in_sub ? p.sub[slot] : p.value[slot];
            if (n < 100000) n = n * 10 + (c - '0');
        } else if (c == ';') {
            ++p.count;
            in_sub = false;
            subs = 0;
        } else if (c == ':') {
            in_sub = ++subs == 1;
        } else {
            p.digits_only = false;
        }
    }
    return p;
}

// A CSI sequence at the start of bytes: its length, or 0 when it is cut off.
int csi_length(const char* bytes, int length) {
    for (int i = 2; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;
        if (c < 0x20 || c > 0x3F) return -(i);  // broken off by something else
    }
    return 0;
}

input_event read_csi(const char* bytes, int length) {
    // X10: CSI M and three bytes, each a value plus 32.
    if (length >= 3 && bytes[2] == 'M') {
        if (length < 6) return event(INPUT_KEY, length, '[');
        int button = static_cast<unsigned char>(bytes[3]) - 32;
        return mouse(button, (button & 3) == MOUSE_RELEASED, 6);
    }
    int n = csi_length(bytes, length);
    if (n <= 0) return event(INPUT_KEY, n == 0 ? length : -n, '[');
    char final = bytes[n - 1];
    char marker = bytes[2];
    if (marker == '<' && (final == 'M' || final == 'm')) {
        csi_parameters p = parameters(bytes, 3, n - 1);
        return mouse(p.value[0], final == 'm', n);
    }
    if (n == 3 && (final == 'I' || final == 'O')) return event(INPUT_NO_KEY, n);
    csi_parameters p = parameters(bytes, 2, n - 1);
    if (!p.digits_only) return event(INPUT_KEY, n, '[');
    if (final == 'M' && p.count == 3) {
        int button = p.value[0] - 32;
        return mouse(button, (button & 3) == MOUSE_RELEASED, n);
    }
    bool kitty_key = final == 'u';
    if (kitty_key || final == '~' || (final >= 'A' && final <= 'D') || final == 'E' || final == 'F' ||
        final == 'H' || (final >= 'P' && final <= 'S')) {
        if (p.count >= 2 && p.sub[1] == KITTY_RELEASE) return event(INPUT_KEY_RELEASE, n);
        if (kitty_key) {
            int code = p.value[0];
            if ((code >= KITTY_CAPS_LOCK && code <= KITTY_NUM_LOCK) ||
                (code >= KITTY_LEFT_SHIFT && code <= KITTY_ISO_LEVEL5_SHIFT)) {
                return event(INPUT_NO_KEY, n);
            }
            return event(INPUT_KEY, n, code == ESC ? ESC : (code > 0 && code < 128 ? code : '['), true);
        }
        return event(INPUT_KEY, n, '[', p.count >= 2 && p.sub[1] > 0);
    }
    return event(INPUT_KEY, n, '[');
}

}  // namespace

input_event read_input_event(const char* bytes, int length) {
    // An answer cut off by the silence is taken apart as keys are.
    answer a = classify_answer(bytes, static_cast<size_t>(length));
    if (a.length > 0) return event(INPUT_NO_KEY, static_cast<int>(a.length));
    int first = static_cast<unsigned char>(bytes[0]);
    if (first != ESC || length == 1) return event(INPUT_KEY, 1, first);
    if (bytes[1] == '[') return read_csi(bytes, length);
    // ESC ESC is the ESC key, twice; ESC and another byte is Alt and that byte.
    if (bytes[1] == ESC) return event(INPUT_KEY, 1, ESC);
    return event(INPUT_KEY, 2, static_cast<unsigned char>(bytes[1]));
}
