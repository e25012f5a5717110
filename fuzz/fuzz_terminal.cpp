// libFuzzer target: the terminal model on untrusted input. One input is an
// environment, a window size and the terminal's answers, as the kernel, the
// parent process and the terminal could hand them over:
//
//   bytes 0-7   TIOCGWINSZ: columns, rows, x pixels, y pixels (16 bits each)
//   bytes 8-11  the X window's width and height (16 bits each)
//   byte 12     whether the window size is known (bit 0), and whether the
//               first and the outer rounds ended with their DA1 (bits 1, 2)
//   then        NAME=value strings, each ended by a zero byte, up to an
//               empty one; then the first round's answers, tmux's report,
//               the outer round's and the second round's, each ended by a
//               zero byte (the last may run to the end).
//
// Every query the model plans and every decision it makes is run, and its
// results checked against what the drawing code relies on: a plausible
// cell, at least one cell, sizes that fit. The answers are also taken apart
// as the key wait takes what comes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "encode/scale.h"
#include "terminal/keys.h"
#include "terminal/model.h"

namespace {

unsigned word(const uint8_t* data, size_t at) { return static_cast<unsigned>(data[at]) | (data[at + 1] << 8); }

void check(bool condition) {
    if (!condition) std::abort();
}

void check_model(const terminal_model& m) {
    check(m.columns >= 1 && m.columns <= 65535 && m.rows >= 1 && m.rows <= 65535);
    check(m.cell_width >= 2 && m.cell_width <= 512 && m.cell_height >= 4 && m.cell_height <= 1024);
    check(m.sixel_max_width >= 0 && m.sixel_max_height >= 0);
    check(!m.kitty_placeholders || m.protocol == PICTURE_KITTY);
    // The picture's area, as the drawing code takes it.
    int columns = m.columns < MOST_PICTURE_COLUMNS ? m.columns : MOST_PICTURE_COLUMNS;
    int rows = m.rows < MOST_PICTURE_ROWS ? m.rows : MOST_PICTURE_ROWS;
    int width = 0, height = 0;
    fit_board_shape(columns * m.cell_width, rows * m.cell_height, m.sixel_max_width, m.sixel_max_height, &width,
                    &height);
    check(width >= 1 && height >= 1);
}

// Every answer the classifier finds lies within the bytes it was given.
void classify_everywhere(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        answer a = classify_answer(s.data() + i, s.size() - i);
        check(a.length <= s.size() - i);
        check((a.length == 0) == (a.kind == ANSWER_NONE || a.kind == ANSWER_INCOMPLETE));
    }
}

// The same bytes at the key wait, taken apart from the start: every event
// takes at least one byte and no more than there are.
void take_apart_as_keys(const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        input_event e = read_input_event(s.data() + at, static_cast<int>(s.size() - at));
        check(e.length >= 1 && static_cast<size_t>(e.length) <= s.size() - at);
        at += static_cast<size_t>(e.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    window_size ws;
    ws.columns = word(data, 0);
    ws.rows = word(data, 2);
    ws.x_pixels = word(data, 4);
    ws.y_pixels = word(data, 6);
    ws.known = (data[12] & 1) != 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = 13; i < size; ++i) {
        if (data[i] == 0) {
            fields.push_back(field);
            field.clear();
        } else {
            field += static_cast<char>(data[i]);
        }
    }
    fields.push_back(field);
    size_t next = 0;
    std::vector<const char*> environment;
    while (next < fields.size() && !fields[next].empty()) environment.push_back(fields[next++].c_str());
    environment.push_back(nullptr);
    ++next;
    auto take = [&]() { return next < fields.size() ? fields[next++] : std::string(); };

    terminal_environment env = read_terminal_environment(environment.data());
    env.reads_utf8 = (data[12] & 8) != 0;
    terminal_answers answers;
    check(!first_queries(env, ws).empty());
    answers.first = take();
    answers.first_complete = (data[12] & 2) != 0;
    if (wants_tmux_report(env)) answers.tmux_report = take();
    outer_queries(env, answers);
    answers.outer = take();
    answers.outer_complete = (data[12] & 4) != 0;
    second_queries(env, ws, answers);
    answers.second = take();
    if (wants_x_window(env, ws, answers)) {
        answers.x_window_width = word(data, 8);
        answers.x_window_height = word(data, 10);
    }
    terminal_model m = decide_terminal(env, ws, answers);
    check_model(m);
    // The same terminal resized to the X window's numbers as cells.
    window_size other = ws;
    other.columns = word(data, 8);
    other.rows = word(data, 10);
    check_model(resize_terminal(m, other));
    for (const std::string* s : {&answers.first, &answers.outer, &answers.second, &answers.tmux_report}) {
        classify_everywhere(*s);
        take_apart_as_keys(*s);
        check(cursor_row(*s) >= 0);
    }
    return 0;
}
