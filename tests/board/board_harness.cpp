/*
 * Sets up decoder_state for a board test, gives its row pointers memory to draw into, and turns
 * recorded port writes back into pixels. A test calls set_picture first, because that resets the
 * state, then set_factors if the layout differs, and then constructs a test_strip. All of this
 * goes through the one global decoder_state, so a later picture or strip replaces the earlier one.
 * read_traffic and clear_sweep deal in port writes alone and leave that state untouched.
 */
#include "board_harness.h"

#include "board/board_ports.h"
#include "entropy/entropy.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "picture/picture.h"

void set_picture(int width, int height, int hmax, int vmax, uint16_t mode, int16_t x_offset, int16_t clear_mode) {
    init_state();
    record_platform_reset();
    decoder_state_record& ds = decoder_state;
    ds.width = static_cast<int16_t>(width);
    ds.height = static_cast<int16_t>(height);
    ds.ncomp = 3;
    ds.hmax = static_cast<int16_t>(hmax);
    ds.vmax = static_cast<int16_t>(vmax);
    ds.output_mode = mode;
    ds.x_offset = x_offset;
    ds.clear_mode = clear_mode;
    // Component 0 takes the maximum factors and the other two 1x1, so hmax 2 with vmax 2 gives
    // 4:2:0.
    set_factors(hmax, vmax, 1, 1, 1, 1);
}

void set_factors(int h0, int v0, int h1, int v1, int h2, int v2) {
    decoder_state_record& ds = decoder_state;
    const int h[3] = {h0, h1, h2};
    const int v[3] = {v0, v1, v2};
    for (int c = 0; c < 3; ++c) {
        ds.comp[c].id = static_cast<int16_t>(c + 1);
        ds.comp[c].h = static_cast<int16_t>(h[c]);
        ds.comp[c].v = static_cast<int16_t>(v[c]);
        ds.scan[c].comp_id = static_cast<int16_t>(c + 1);
        ds.scan[c].comp_index = static_cast<int16_t>(c);
    }
}

void fill_strip_eighth_from_blocks(int16_t x) {
    // Planned only now, so that it follows the final factors and scan: the plan sets how many
    // means are read and from which blocks.
    plan_mcu();
    int16_t means[MCU_BLOCKS_MOST];
    for (int b = 0; b < decoder_state.mcu_blocks; ++b) means[b] = decoder_state.mcu_plan[b].samples[0];
    fill_strip_eighth_run(x, 1, means);
}

test_strip::test_strip(int w, int r) : width(w), rows(r) {
    for (int p = 0; p < 3; ++p) {
        planes[p].assign(static_cast<size_t>(w) * r, 0);
        // Rows from r on are null, so a fill has no buffer below the strip. The pointers lead into
        // this object's planes and hold only while it lives.
        for (int i = 0; i < 32; ++i) decoder_state.rows[p][i] = i < r ? planes[p].data() + static_cast<size_t>(i) * w : nullptr;
    }
}

board_traffic read_traffic(const std::vector<port_write>& writes, size_t from) {
    board_traffic t;
    bool row_set = false;
    int row = 0;
    auto fail = [&t](size_t i, const char* what) {
        // Only the first break is kept. Reading goes on after most breaks, so pixels can hold bad
        // entries when problem is set.
        if (t.problem.empty()) t.problem = "write " + std::to_string(i) + ": " + what;
    };
    for (size_t i = from; i < writes.size(); ++i) {
        const port_write& w = writes[i];
        if (w.port == PORT_Y) {
            if (!w.word) fail(i, "row written as a byte");
            row = w.value;
            row_set = true;
            t.row_writes.push_back(row);
            continue;
        }
        if (w.port != PORT_X) {
            fail(i, "a write outside a pixel");
            continue;
        }
        if (!w.word) fail(i, "column written as a byte");
        if (!row_set) fail(i, "pixel before any row");
        // A pixel takes writes i to i + 3. Of 10 writes, a column word at 7 has only two bytes
        // after it and is cut short.
        if (i + 3 >= writes.size()) {
            fail(i, "pixel cut short");
            break;
        }
        const uint16_t ports[3] = {PORT_RED, PORT_GREEN, PORT_BLUE};
        for (int k = 0; k < 3; ++k) {
            const port_write& c = writes[i + 1 + k];
            if (c.port != ports[k] || c.word || c.value > 255) fail(i + 1 + k, "colour bytes not red, green, blue");
        }
        t.pixels.push_back({row, w.value, static_cast<uint8_t>(writes[i + 1].value),
                            static_cast<uint8_t>(writes[i + 2].value), static_cast<uint8_t>(writes[i + 3].value)});
        i += 3;
    }
    return t;
}

std::vector<port_write> clear_sweep() {
    std::vector<port_write> w;
    for (uint16_t row = 0; row < 400; ++row) {
        w.push_back({PORT_Y, row, true});
        // The counter is signed because it must reach -1 to end the loop.
        for (int column = 639; column >= 0; --column) {
            w.push_back({PORT_X, static_cast<uint16_t>(column), true});
            w.push_back({PORT_RED, 0, false});
            w.push_back({PORT_GREEN, 0, false});
            w.push_back({PORT_BLUE, 0, false});
        }
    }
    return w;
}
