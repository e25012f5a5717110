// The display pipeline: one MCU row of picture in three byte planes, and the
// decoding loop that the output mode and the sampling layout choose.

#include <cstdint>
#include <cstdlib>

#include "board/board.h"
#include "entropy/entropy.h"
#include "main/decoder_state.h"
#include "main/report.h"
#include "picture/picture.h"
#include "platform/platform.h"

// Rounded up to whole MCUs. Kept in 32 bits: a width near 32767 rounds up
// to 32768, which 16 bits cannot hold.
int32_t strip_width() {
    const int32_t mcu_width = decoder_state.hmax * 8;
    return (decoder_state.width + mcu_width - 1) / mcu_width * mcu_width;
}

int16_t strip_rows() {
    return static_cast<int16_t>(decoder_state.vmax * 8);
}

namespace {

enum layout_kind { LAYOUT_H1V1, LAYOUT_H2V1, LAYOUT_H1V2, LAYOUT_H2V2, LAYOUT_ANY };

layout_kind sampling_layout() {
    const decoder_state_record& ds = decoder_state;
    const component_spec& y = ds.comp[ds.scan[0].comp_index];
    const component_spec& cb = ds.comp[ds.scan[1].comp_index];
    const component_spec& cr = ds.comp[ds.scan[2].comp_index];
    if (cb.h != 1 || cb.v != 1 || cr.h != 1 || cr.v != 1) return LAYOUT_ANY;
    if (y.h == 1 && y.v == 1) return LAYOUT_H1V1;
    if (y.h == 2 && y.v == 1) return LAYOUT_H2V1;
    if (y.h == 1 && y.v == 2) return LAYOUT_H1V2;
    if (y.h == 2 && y.v == 2) return LAYOUT_H2V2;
    return LAYOUT_ANY;
}

// What is done with each shown MCU, with the decoding it needs: the strip
// fills (the colour ones decode the whole MCU, the grey ones its
// luminance; the 1/8 view takes its MCUs in runs, eighth_run, from the DC
// coefficients alone), and block mode's MCUs straight onto the board.
enum mcu_step {
    FILL_H1V1, FILL_H2V1, FILL_H1V2, FILL_H2V2, FILL_ANY, FILL_MONO, FILL_MONO_ANY, FILL_EIGHTH,
    BLOCK_H1V1, BLOCK_H2V1, BLOCK_H1V2, BLOCK_H2V2,
};
// What a row of MCUs ends with: a strip written out, or, in block mode,
// nothing more.
enum output_kind { PUT_STRIP, PUT_STRIP_MONO, PUT_STRIP_HALF, PUT_STRIP_EIGHTH, PUT_NOTHING };

void put_strip_of(output_kind kind, int16_t y) {
    switch (kind) {
    case PUT_STRIP: put_strip(y); break;
    case PUT_STRIP_MONO: put_strip_mono(y); break;
    case PUT_STRIP_HALF: put_strip_half(y); break;
    case PUT_STRIP_EIGHTH: put_strip_eighth(y); break;
    case PUT_NOTHING: break;
    }
}

// An MCU none of whose pixels the writers can put on the screen is only
// read, as far as the stream needs (skip_mcus): every error and the closing
// search stay the same, but it is neither transformed nor converted. The
// strip columns it would fill are never read by the strip output, and the
// strip is not cleared between MCU rows, so nothing shown depends on them.
bool mcu_shown(const shown_area& area, int32_t x, int32_t y, int mcu_width) {
    return y < area.bottom && x < area.right && x + mcu_width > area.left;
}

// The hidden MCU at x and the hidden ones after it in the row, in one
// call; returns the position of the run's last MCU.
int32_t skip_hidden_run(const shown_area& area, int32_t x, int32_t y, int mcu_width) {
    int32_t last = x;
    while (last + mcu_width < decoder_state.width && !mcu_shown(area, last + mcu_width, y, mcu_width)) {
        last += mcu_width;
    }
    skip_mcus((last - x) / mcu_width + 1);
    return last;
}

// The 1/8 view: the shown MCUs from x on, up to EIGHTH_RUN of them and not
// past the row's end, decoded in one call and filled in one call, which
// keeps the bit window in registers from MCU to MCU. Nothing reaches the
// board before the row's strip output, so an error inside the run shows
// exactly what it would MCU by MCU. Returns the position of the run's last
// MCU. The means take 8 KB on the stack.
constexpr int EIGHTH_RUN = 64;

int32_t eighth_run(const shown_area& area, int32_t x, int32_t y, int mcu_width) {
    int32_t last = x;
    for (int n = 1; n < EIGHTH_RUN; ++n) {
        if (last + mcu_width >= decoder_state.width || !mcu_shown(area, last + mcu_width, y, mcu_width)) break;
        last += mcu_width;
    }
    const int32_t count = (last - x) / mcu_width + 1;
    int16_t means[EIGHTH_RUN * MCU_BLOCKS_MOST];
    decode_mcus_dc(count, means);
    fill_strip_eighth_run(static_cast<int16_t>(x), count, means);
    return last;
}

// The shown MCU at x decoded and filled into the strip or put on the
// board, or for the 1/8 view the run of shown MCUs from x on; returns the
// position of the last MCU taken.
int32_t take_shown(mcu_step step, const shown_area& area, int32_t x, int32_t y, int mcu_width) {
    const int16_t at = static_cast<int16_t>(x);
    const int16_t row = static_cast<int16_t>(y);
    switch (step) {
    case FILL_H1V1: decode_mcu_full(); fill_strip_h1v1(at); break;
    case FILL_H2V1: decode_mcu_full(); fill_strip_h2v1(at); break;
    case FILL_H1V2: decode_mcu_full(); fill_strip_h1v2(at); break;
    case FILL_H2V2: decode_mcu_full(); fill_strip_h2v2(at); break;
    case FILL_ANY: decode_mcu_full(); fill_strip_any(at); break;
    case FILL_MONO: decode_mcu_luma(); fill_strip_mono(at); break;
    case FILL_MONO_ANY: decode_mcu_luma(); fill_strip_mono_any(at); break;
    case FILL_EIGHTH: return eighth_run(area, x, y, mcu_width);
    case BLOCK_H1V1: decode_mcu_full(); put_mcu_h1v1(at, row); break;
    case BLOCK_H2V1: decode_mcu_full(); put_mcu_h2v1(at, row); break;
    case BLOCK_H1V2: decode_mcu_full(); put_mcu_h1v2(at, row); break;
    case BLOCK_H2V2: decode_mcu_full(); put_mcu_h2v2(at, row); break;
    }
    return x;
}

// The loop positions are kept in 32 bits: the last step of a picture near
// 32767 pixels would carry a 16-bit position past 32767 and wrap. In block
// mode x_offset is a multiple of the MCU width, so an MCU that reaches into
// the shown columns lies wholly inside them.
void mcu_loop(mcu_step step, output_kind output, int mcu_width, int mcu_height) {
    const shown_area area = board_shown_area(decoder_state.output_mode);
    for (int32_t y = 0; y < decoder_state.height; y += mcu_height) {
        console_key_waiting();
        for (int32_t x = 0; x < decoder_state.width; x += mcu_width) {
            if (!mcu_shown(area, x, y, mcu_width)) {
                x = skip_hidden_run(area, x, y, mcu_width);
                continue;
            }
            x = take_shown(step, area, x, y, mcu_width);
        }
        put_strip_of(output, static_cast<int16_t>(y));
    }
}

void run_mode() {
    const decoder_state_record& ds = decoder_state;
    const layout_kind layout = sampling_layout();
    const int mcu_width = ds.hmax * 8;
    const int mcu_height = ds.vmax * 8;
    static const mcu_step colour_fill[] = {FILL_H1V1, FILL_H2V1, FILL_H1V2, FILL_H2V2, FILL_ANY};
    static const mcu_step block_put[] = {BLOCK_H1V1, BLOCK_H2V1, BLOCK_H1V2, BLOCK_H2V2};
    // The fast layouts step by the luma factors; the others by the maxima.
    static const int fast_width[] = {8, 16, 8, 16};
    static const int fast_height[] = {8, 8, 16, 16};
    const int step_width = layout == LAYOUT_ANY ? mcu_width : fast_width[layout];
    const int step_height = layout == LAYOUT_ANY ? mcu_height : fast_height[layout];

    switch (ds.output_mode) {
    case MODE_COLOUR:
        mcu_loop(colour_fill[layout], PUT_STRIP, step_width, step_height);
        break;
    case MODE_HALF:
        mcu_loop(colour_fill[layout], PUT_STRIP_HALF, step_width, step_height);
        break;
    case MODE_MONO: {
        const component_spec& y = ds.comp[ds.scan[0].comp_index];
        const bool exact = y.h == ds.hmax && y.v == ds.vmax;
        mcu_loop(exact ? FILL_MONO : FILL_MONO_ANY, PUT_STRIP_MONO, mcu_width, mcu_height);
        break;
    }
    case MODE_BLOCK:
        if (layout == LAYOUT_ANY) mcu_loop(FILL_ANY, PUT_STRIP, mcu_width, mcu_height);
        else mcu_loop(block_put[layout], PUT_NOTHING, step_width, step_height);
        break;
    case MODE_EIGHTH:
        mcu_loop(FILL_EIGHTH, PUT_STRIP_EIGHTH, mcu_width, mcu_height);
        break;
    }
}

}  // namespace

void display_picture() {
    decoder_state_record& ds = decoder_state;
    if (ds.ncomp != 3) fail(EXIT_NO_SHOW, "色空間が未知なので表示できません。\n");

    const int32_t width = strip_width();
    const int16_t rows = strip_rows();
    // A fast fill steps by the luma block width (16 for 2 x n luma), which
    // a strip_width rounded to hmax x 8 need not be a multiple of (hmax 3,
    // when the scan leaves out the component with that factor): its last
    // MCU of the last row may then reach up to 15 bytes past the plane.
    constexpr size_t FAST_FILL_OVERHANG = 16;
    const size_t plane_size = static_cast<size_t>(width) * static_cast<size_t>(rows) + FAST_FILL_OVERHANG;
    bool allocated = true;
    for (int p = 0; p < 3; ++p) {
        uint8_t* plane = static_cast<uint8_t*>(std::malloc(plane_size));
        if (plane == nullptr) {
            allocated = false;
            continue;
        }
        for (int r = 0; r < rows; ++r) ds.rows[p][r] = plane + static_cast<size_t>(r) * static_cast<size_t>(width);
    }
    if (!allocated) fail(EXIT_NO_SHOW, "メモリーが足りません。\n");

    board_start();
    plan_mcu();
    run_mode();
    reader_give_back();

    for (int p = 0; p < 3; ++p) {
        std::free(ds.rows[p][0]);
        ds.rows[p][0] = nullptr;
    }
}
