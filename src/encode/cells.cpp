// Error diffusion (Floyd and Steinberg's weights) over cells, or half
// cells: each takes the palette colour nearest to its own mean plus what
// its neighbours left. The error is carried in the terminal's own colour
// values, so that an area keeps its mean value.

#include "encode/cells.h"

#include <algorithm>
#include <vector>

namespace {

// xterm's 16 colours, the ones GNU screen and the 16-colour terminal types
// name.
constexpr int XTERM_16[16][3] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                 {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                 {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                 {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// The palette's colours and their numbers: xterm's 16 (or the first 8), or
// colours 16 to 255 as xterm, urxvt and tmux have them, a 6 x 6 x 6 cube of
// levels 0, 95, 135, 175, 215, 255 and greys 8, 18, ..., 238.
struct palette_entry {
    float rgb[3];
    int number;
};

std::vector<palette_entry> palette_of(int colours) {
    std::vector<palette_entry> out;
    if (colours == 256) {
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        for (int i = 0; i < 216; ++i) {
            out.push_back({{static_cast<float>(levels[i / 36]), static_cast<float>(levels[i / 6 % 6]),
                            static_cast<float>(levels[i % 6])},
                           16 + i});
        }
        for (int i = 0; i < 24; ++i) {
            float grey = static_cast<float>(8 + 10 * i);
            out.push_back({{grey, grey, grey}, 232 + i});
        }
        return out;
    }
    for (int i = 0; i < colours; ++i) {
        out.push_back({{static_cast<float>(XTERM_16[i][0]), static_cast<float>(XTERM_16[i][1]),
                        static_cast<float>(XTERM_16[i][2])},
                       i});
    }
    return out;
}

int nearest(const float* c, const std::vector<palette_entry>& palette) {
    int best = 0;
    float best_distance = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (c[k] - palette[i].rgb[k]) * (c[k] - palette[i].rgb[k]);
        if (i == 0 || d < best_distance) {
            best = static_cast<int>(i);
            best_distance = d;
        }
    }
    return best;
}

std::string colour_set(int number, bool background, int colours) {
    if (colours == 256) return (background ? "\033[48;5;" : "\033[38;5;") + std::to_string(number) + "m";
    int base = background ? 40 : 30;
    return "\033[" + std::to_string(number < 8 ? base + number : base + 60 + number - 8) + "m";
}

// The pixels an area of a picture's side covers, and how much of each: the
// side's length split into equal parts (not rounded to whole pixels, which
// would shift every area by up to a pixel against the cells on the screen).
struct coverage {
    int first;
    std::vector<double> weights;
};

coverage covered(int part, int parts, int length) {
    double from = static_cast<double>(part) * length / parts;
    double to = static_cast<double>(part + 1) * length / parts;
    coverage out{static_cast<int>(from), {}};
    for (int p = out.first; p < length && p < to; ++p) {
        out.weights.push_back(std::min<double>(p + 1, to) - std::max<double>(p, from));
    }
    return out;
}

// Each of columns x rows areas' mean colour, as floats.
std::vector<float> area_means(const uint8_t* rgb, int width, int height, int columns, int rows) {
    std::vector<float> cells(static_cast<size_t>(columns) * rows * 3, 0.0f);
    std::vector<coverage> across;
    for (int c = 0; c < columns; ++c) across.push_back(covered(c, columns, width));
    for (int r = 0; r < rows; ++r) {
        coverage down = covered(r, rows, height);
        for (int c = 0; c < columns; ++c) {
            double sum[3] = {0, 0, 0};
            double n = 0;
            for (size_t y = 0; y < down.weights.size(); ++y) {
                for (size_t x = 0; x < across[c].weights.size(); ++x) {
                    double w = down.weights[y] * across[c].weights[x];
                    const uint8_t* p = rgb + (static_cast<size_t>(down.first + y) * width + across[c].first + x) * 3;
                    for (int k = 0; k < 3; ++k) sum[k] += w * p[k];
                    n += w;
                }
            }
            for (int k = 0; k < 3; ++k) {
                cells[(static_cast<size_t>(r) * columns + c) * 3 + k] = static_cast<float>(n > 0 ? sum[k] / n : 0);
            }
        }
    }
    return cells;
}

// Error diffusion in place, row by row: each area's palette entry.
std::vector<int> diffused(std::vector<float>& cells, int columns, int rows, const std::vector<palette_entry>& palette) {
    std::vector<int> chosen(static_cast<size_t>(columns) * rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            float* cell = &cells[(static_cast<size_t>(r) * columns + c) * 3];
            for (int k = 0; k < 3; ++k) cell[k] = std::clamp(cell[k], 0.0f, 255.0f);
            int entry = nearest(cell, palette);
            chosen[static_cast<size_t>(r) * columns + c] = entry;
            float error[3];
            for (int k = 0; k < 3; ++k) error[k] = cell[k] - palette[entry].rgb[k];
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
        }
    }
    return chosen;
}

}  // namespace

std::string palette_cells(const uint8_t* rgb, int width, int height, int columns, int rows, int colours,
                          bool half_blocks) {
    colours = colours >= 256 ? 256 : colours >= 16 ? 16 : 8;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const std::vector<palette_entry> palette = palette_of(colours);
    const int parts = half_blocks ? 2 : 1;
    std::vector<float> areas = area_means(rgb, width, height, columns, rows * parts);
    std::vector<int> chosen = diffused(areas, columns, rows * parts, palette);
    std::string out;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) out += '\n';
        int background = -1;
        int foreground = -1;
        for (int c = 0; c < columns; ++c) {
            int top = palette[chosen[static_cast<size_t>(r * parts) * columns + c]].number;
            int bottom = palette[chosen[static_cast<size_t>(r * parts + parts - 1) * columns + c]].number;
            if (bottom != background) {
                out += colour_set(bottom, true, colours);
                background = bottom;
            }
            if (top == bottom) {
                out += ' ';
                continue;
            }
            if (top != foreground) {
                out += colour_set(top, false, colours);
                foreground = top;
            }
            // U+2580, the upper half block, in UTF-8.
            out += "\xe2\x96\x80";
        }
        out += "\033[0m";
    }
    return out;
}
