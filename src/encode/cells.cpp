// Error diffusion (Floyd and Steinberg's weights) over cells: a cell takes
// the palette colour nearest to its own mean plus what its neighbours left.

#include "encode/cells.h"

#include <algorithm>
#include <vector>

namespace {

// xterm's 16 colours, the ones GNU screen and the 16-colour terminal types
// name.
constexpr int PALETTE[16][3] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

int nearest(const float* c, int colours) {
    int best = 0;
    float best_distance = 0;
    for (int i = 0; i < colours; ++i) {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (c[k] - PALETTE[i][k]) * (c[k] - PALETTE[i][k]);
        if (i == 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

std::string palette_cells(const uint8_t* rgb, int width, int height, int columns, int rows, int colours) {
    colours = colours >= 16 ? 16 : 8;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // Each cell's mean colour.
    std::vector<float> cells(static_cast<size_t>(columns) * rows * 3, 0.0f);
    for (int r = 0; r < rows; ++r) {
        int y0 = r * height / rows;
        int y1 = std::max((r + 1) * height / rows, y0 + 1);
        for (int c = 0; c < columns; ++c) {
            int x0 = c * width / columns;
            int x1 = std::max((c + 1) * width / columns, x0 + 1);
            double sum[3] = {0, 0, 0};
            for (int y = y0; y < y1 && y < height; ++y) {
                for (int x = x0; x < x1 && x < width; ++x) {
                    const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
                    for (int k = 0; k < 3; ++k) sum[k] += p[k];
                }
            }
            double n = static_cast<double>(std::min(y1, height) - y0) * (std::min(x1, width) - x0);
            for (int k = 0; k < 3; ++k) {
                cells[(static_cast<size_t>(r) * columns + c) * 3 + k] = static_cast<float>(n > 0 ? sum[k] / n : 0);
            }
        }
    }
    std::string out;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) out += '\n';
        int previous = -1;
        for (int c = 0; c < columns; ++c) {
            float* cell = &cells[(static_cast<size_t>(r) * columns + c) * 3];
            for (int k = 0; k < 3; ++k) cell[k] = std::clamp(cell[k], 0.0f, 255.0f);
            int chosen = nearest(cell, colours);
            float error[3];
            for (int k = 0; k < 3; ++k) error[k] = cell[k] - PALETTE[chosen][k];
            auto spread = [&](int dc, int dr, float weight) {
                int cc = c + dc, rr = r + dr;
                if (cc < 0 || cc >= columns || rr >= rows) return;
                float* next = &cells[(static_cast<size_t>(rr) * columns + cc) * 3];
                for (int k = 0; k < 3; ++k) next[k] += error[k] * weight;
            };
            spread(1, 0, 7.0f / 16);
            spread(-1, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(1, 1, 1.0f / 16);
            if (chosen != previous) {
                out += "\033[" + std::to_string(chosen < 8 ? 40 + chosen : 100 + chosen - 8) + "m";
                previous = chosen;
            }
            out += ' ';
        }
        out += "\033[0m";
    }
    return out;
}
