#include "encode/scale.h"

#include <algorithm>

#include "sim_board/sim_board.h"

namespace {

// The board's shape in its smallest whole numbers.
constexpr int STEP_WIDTH = SCREEN_WIDTH / 80;
constexpr int STEP_HEIGHT = SCREEN_HEIGHT / 80;

// The source pixels one new pixel covers along one axis, with each one's
// share. Measured in units of 1/size of a source pixel, the new pixel i
// covers [i * source, (i + 1) * source) and source pixel j covers
// [j * size, (j + 1) * size): the shares are whole numbers adding up to
// source, so the average is exact before its one final rounding.
struct span {
    int first;
    std::vector<uint32_t> shares;
};

std::vector<span> spans_for(int source, int size) {
    std::vector<span> spans(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        long begin = static_cast<long>(i) * source;
        long end = begin + source;
        span& s = spans[static_cast<size_t>(i)];
        s.first = static_cast<int>(begin / size);
        for (long j = s.first; j * size < end; ++j) {
            long covered = std::min(end, (j + 1) * size) - std::max(begin, j * size);
            s.shares.push_back(static_cast<uint32_t>(covered));
        }
    }
    return spans;
}

}  // namespace

void fit_board_shape(int area_width, int area_height, int max_width, int max_height, int* width, int* height) {
    int limit_width = std::max(1, max_width > 0 ? std::min(area_width, max_width) : area_width);
    int limit_height = std::max(1, max_height > 0 ? std::min(area_height, max_height) : area_height);
    // Whole steps of 8 x 5 pixels keep 640:400 exactly, for at most 7
    // pixels of the width.
    int steps = std::min(limit_width / STEP_WIDTH, limit_height / STEP_HEIGHT);
    if (steps == 0) {
        *width = std::min(limit_width, STEP_WIDTH);
        *height = std::min(limit_height, STEP_HEIGHT);
        return;
    }
    *width = steps * STEP_WIDTH;
    *height = steps * STEP_HEIGHT;
}

std::vector<uint8_t> resize_picture(const uint8_t* source, int source_width, int source_height, int width,
                                    int height, bool nearest) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    if (nearest) {
        for (int y = 0; y < height; ++y) {
            int sy = static_cast<int>((2L * y + 1) * source_height / (2L * height));
            const uint8_t* row = source + static_cast<size_t>(sy) * source_width * 3;
            uint8_t* o = &out[static_cast<size_t>(y) * width * 3];
            for (int x = 0; x < width; ++x) {
                int sx = static_cast<int>((2L * x + 1) * source_width / (2L * width));
                std::copy_n(row + sx * 3, 3, o + x * 3);
            }
        }
        return out;
    }
    std::vector<span> across = spans_for(source_width, width);
    std::vector<span> down = spans_for(source_height, height);
    // 255 x 640 x 400 at most, well inside 32 bits.
    std::vector<uint32_t> rows(static_cast<size_t>(source_height) * width * 3);
    for (int y = 0; y < source_height; ++y) {
        const uint8_t* row = source + static_cast<size_t>(y) * source_width * 3;
        uint32_t* r = &rows[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            const span& s = across[static_cast<size_t>(x)];
            uint32_t sum[3] = {0, 0, 0};
            for (size_t k = 0; k < s.shares.size(); ++k) {
                const uint8_t* p = row + (s.first + static_cast<int>(k)) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += p[c] * s.shares[k];
            }
            for (int c = 0; c < 3; ++c) r[x * 3 + c] = sum[c];
        }
    }
    uint32_t whole = static_cast<uint32_t>(source_width) * static_cast<uint32_t>(source_height);
    for (int y = 0; y < height; ++y) {
        const span& s = down[static_cast<size_t>(y)];
        uint8_t* o = &out[static_cast<size_t>(y) * width * 3];
        for (int i = 0; i < width * 3; ++i) {
            uint32_t sum = 0;
            for (size_t k = 0; k < s.shares.size(); ++k) {
                sum += rows[(static_cast<size_t>(s.first) + k) * width * 3 + i] * s.shares[k];
            }
            o[i] = static_cast<uint8_t>((sum + whole / 2) / whole);
        }
    }
    return out;
}
