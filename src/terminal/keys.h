// What the terminal sends while the viewer waits for a key, taken apart:
// keys, mouse clicks, and what is no key at all (answers to the queries
// that came too late, focus reports, key releases, mouse motion and the
// wheel). A program that ran before may have left mouse or focus reporting
// or kitty's key events on; each report is read whole, so that nothing of
// it is left for the shell. A pure function of the bytes.
#pragma once

enum input_kind {
    INPUT_KEY,            // a key; input_event::key is its code
    INPUT_NO_KEY,         // an answer, a focus report, a release, motion, the wheel
    INPUT_MOUSE_PRESS,    // a button went down: a key once it comes up
    INPUT_MOUSE_RELEASE,  // a button came up
    INPUT_KEY_RELEASE,    // a key came up (kitty's key events)
};

struct input_event {
    input_kind kind;
    int length;  // bytes taken, at least 1
    int key;     // for INPUT_KEY: ESC only for the ESC key itself
    // The key came in kitty's own encoding, where its release may follow.
    bool release_may_follow;
};

// The first event of bytes[0..length), length > 0: the bytes of one burst,
// after which the terminal was silent for a moment, so that a sequence cut
// off at the end is a key of its own (ESC alone is the ESC key; ESC and a
// character is Alt and that character).
input_event read_input_event(const char* bytes, int length);
