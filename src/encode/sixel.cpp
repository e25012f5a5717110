// The palette is chosen from the picture's own colours. A board with few
// colours (the grey-scale and dark modes, drawings, the test card) keeps
// every one of them; a photograph gets a median cut of its colour histogram,
// each box split where the two halves' squared error is least, then refined
// by a few rounds of moving each entry to the mean of the colours nearest
// to it. No dithering: it spreads error over every pixel, where the
// palette alone keeps most pixels close.

#include "encode/sixel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Refinement rounds after the median cut; the mean error hardly moves after
// the third.
constexpr int REFINE_ROUNDS = 3;
// Sixel lines are six pixels tall.
constexpr int BAND = 6;
// Repeat introducers pay for themselves from four equal sixels on.
constexpr int SHORTEST_REPEAT = 4;

int red_of(uint32_t c) { return static_cast<int>(c >> 16); }
int green_of(uint32_t c) { return static_cast<int>((c >> 8) & 0xff); }
int blue_of(uint32_t c) { return static_cast<int>(c & 0xff); }
int channel_of(uint32_t c, int channel) { return static_cast<int>((c >> (16 - 8 * channel)) & 0xff); }

struct histogram_entry {
    uint32_t colour;
    uint32_t count;
};

// Counts, sums and squared sums of a run of histogram entries: enough for
// their mean and their squared error about it.
struct colour_moments {
    double count = 0;
    std::array<double, 3> sum = {0, 0, 0};
    std::array<double, 3> squares = {0, 0, 0};

    void add(const histogram_entry& e) {
        count += e.count;
        for (int c = 0; c < 3; ++c) {
            double v = channel_of(e.colour, c);
            sum[c] += v * e.count;
            squares[c] += v * v * e.count;
        }
    }
    double channel_error(int c) const { return count > 0 ? squares[c] - sum[c] * sum[c] / count : 0; }
    double error() const { return channel_error(0) + channel_error(1) + channel_error(2); }
    uint32_t mean() const {
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            double v = count > 0 ? sum[c] / count + 0.5 : 0;
            colour = (colour << 8) | static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
        }
        return colour;
    }
};

struct colour_box {
    size_t begin, end;  // entries of the histogram
    colour_moments moments;
};

colour_box make_box(const std::vector<histogram_entry>& entries, size_t begin, size_t end) {
    colour_box box = {begin, end, {}};
    for (size_t i = begin; i < end; ++i) box.moments.add(entries[i]);
    return box;
}

// Splits box along its widest-spread channel at the point where the two
// halves' squared errors add up to the least. Needs two entries or more.
colour_box split_box(std::vector<histogram_entry>& entries, colour_box* box) {
    int channel = 0;
    for (int c = 1; c < 3; ++c) {
        if (box->moments.channel_error(c) > box->moments.channel_error(channel)) channel = c;
    }
    std::sort(entries.begin() + static_cast<long>(box->begin), entries.begin() + static_cast<long>(box->end),
              [channel](const histogram_entry& a, const histogram_entry& b) {
                  return channel_of(a.colour, channel) < channel_of(b.colour, channel);
              });
    colour_moments left;
    size_t best = box->begin + 1;
    double best_error = std::numeric_limits<double>::max();
    for (size_t i = box->begin; i + 1 < box->end; ++i) {
        left.add(entries[i]);
        colour_moments right = box->moments;
        right.count -= left.count;
        for (int c = 0; c < 3; ++c) {
            right.sum[c] -= left.sum[c];
            right.squares[c] -= left.squares[c];
        }
        double e = left.error() + right.error();
        if (e < best_error) {
            best_error = e;
            best = i + 1;
        }
    }
    colour_box upper = make_box(entries, best, box->end);
    *box = make_box(entries, box->begin, best);
    return upper;
}

int distance(uint32_t a, uint32_t b) {
    int dr = red_of(a) - red_of(b);
    int dg = green_of(a) - green_of(b);
    int db = blue_of(a) - blue_of(b);
    return dr * dr + dg * dg + db * db;
}

// Nearest-colour search by cells of 16 x 16 x 16 colours: the first lookup in
// a cell keeps the few entries that can be nearest to any colour in it
// (those no farther from the cell's centre than the entry nearest to the
// centre, plus the cell's diameter), and later lookups in the cell compare
// only those. Exact, and tens of times faster than trying all 256.
struct palette_search {
    static constexpr int CELL_BITS = 4;
    static constexpr size_t CELLS = size_t{1} << (3 * CELL_BITS);
    static constexpr int CELL_SIDE = 1 << (8 - CELL_BITS);
    const std::vector<uint32_t>& palette;
    std::vector<int32_t> first;     // per cell: start in candidates, -1 until needed
    std::vector<uint16_t> count;    // per cell: how many candidates
    std::vector<uint8_t> candidates;
    std::vector<long> far;  // scratch for fill_cell

    explicit palette_search(const std::vector<uint32_t>& colours)
        : palette(colours), first(CELLS, -1), count(CELLS, 0) {}

    static size_t cell_of(uint32_t colour) {
        constexpr int SHIFT = 8 - CELL_BITS;
        return (static_cast<size_t>(red_of(colour) >> SHIFT) << (2 * CELL_BITS)) |
               (static_cast<size_t>(green_of(colour) >> SHIFT) << CELL_BITS) |
               static_cast<size_t>(blue_of(colour) >> SHIFT);
    }

    // The candidates of one cell.
    void fill_cell(size_t cell) {
        // Twice the real coordinates, so that the centre is a whole number.
        constexpr int SHIFT = 8 - CELL_BITS;
        int centre[3] = {static_cast<int>(cell >> (2 * CELL_BITS)) << SHIFT,
                         static_cast<int>((cell >> CELL_BITS) & ((1 << CELL_BITS) - 1)) << SHIFT,
                         static_cast<int>(cell & ((1 << CELL_BITS) - 1)) << SHIFT};
        for (int& c : centre) c = 2 * c + CELL_SIDE - 1;
        far.resize(palette.size());
        long nearest = std::numeric_limits<long>::max();
        for (size_t i = 0; i < palette.size(); ++i) {
            long d = 0;
            for (int c = 0; c < 3; ++c) {
                long e = 2L * channel_of(palette[i], c) - centre[c];
                d += e * e;
            }
            far[i] = d;
            nearest = std::min(nearest, d);
        }
        // The cell's diameter, doubled: sqrt(3) x (CELL_SIDE - 1) x 2.
        double reach = std::sqrt(static_cast<double>(nearest)) + 2.0 * 1.7321 * (CELL_SIDE - 1) + 1.0;
        first[cell] = static_cast<int32_t>(candidates.size());
        for (size_t i = 0; i < palette.size(); ++i) {
            if (static_cast<double>(far[i]) <= reach * reach) candidates.push_back(static_cast<uint8_t>(i));
        }
        count[cell] = static_cast<uint16_t>(candidates.size() - static_cast<size_t>(first[cell]));
    }

    uint8_t nearest(uint32_t colour) {
        size_t cell = cell_of(colour);
        if (first[cell] < 0) fill_cell(cell);
        size_t at = static_cast<size_t>(first[cell]);
        int best = std::numeric_limits<int>::max();
        uint8_t found = 0;
        for (size_t k = at; k < at + count[cell]; ++k) {
            uint8_t i = candidates[k];
            int d = distance(colour, palette[i]);
            if (d < best) {
                best = d;
                found = i;
            }
        }
        return found;
    }
};

std::vector<uint32_t> median_cut(std::vector<histogram_entry> entries) {
    std::vector<colour_box> boxes = {make_box(entries, 0, entries.size())};
    while (boxes.size() < static_cast<size_t>(SIXEL_PALETTE_SIZE)) {
        size_t worst = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            if (worst == boxes.size() || boxes[i].moments.error() > boxes[worst].moments.error()) worst = i;
        }
        if (worst == boxes.size()) break;
        colour_box upper = split_box(entries, &boxes[worst]);
        boxes.push_back(upper);
    }
    std::vector<uint32_t> palette;
    for (const colour_box& b : boxes) palette.push_back(b.moments.mean());

    for (int round = 0; round < REFINE_ROUNDS; ++round) {
        palette_search search(palette);
        std::vector<colour_moments> members(palette.size());
        for (const histogram_entry& e : entries) members[search.nearest(e.colour)].add(e);
        for (size_t i = 0; i < palette.size(); ++i) {
            if (members[i].count > 0) palette[i] = members[i].mean();
        }
    }
    return palette;
}

uint32_t pixel_colour(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// A sixel colour register takes percentages.
int percent(int level) { return (level * 100 + 127) / 255; }

void append_number(std::string* out, int n) { *out += std::to_string(n); }

void append_run(std::string* out, char sixel, int count) {
    if (count >= SHORTEST_REPEAT) {
        *out += '!';
        append_number(out, count);
        *out += sixel;
    } else {
        out->append(static_cast<size_t>(count), sixel);
    }
}

}  // namespace

sixel_palette choose_sixel_palette(const uint8_t* rgb, int width, int height) {
    size_t n = static_cast<size_t>(width) * height;
    sixel_palette palette;
    // The distinct colours, while there are few: an open-addressed set
    // twice the palette's size, given up at the first colour too many.
    constexpr size_t SET_SIZE = 2 * SIXEL_PALETTE_SIZE;
    constexpr uint32_t EMPTY = 0xffffffff;
    std::array<uint32_t, SET_SIZE> seen;
    seen.fill(EMPTY);
    palette.exact = true;
    for (size_t i = 0; i < n && palette.exact; ++i) {
        uint32_t c = pixel_colour(rgb + i * 3);
        size_t slot = (c * 2654435761u) % SET_SIZE;
        while (seen[slot] != EMPTY && seen[slot] != c) slot = (slot + 1) % SET_SIZE;
        if (seen[slot] == c) continue;
        if (palette.colours.size() == static_cast<size_t>(SIXEL_PALETTE_SIZE)) {
            palette.exact = false;
        } else {
            seen[slot] = c;
            palette.colours.push_back(c);
        }
    }
    if (palette.exact) {
        std::sort(palette.colours.begin(), palette.colours.end());
        return palette;
    }
    // Many colours: a histogram of 6 bits a channel (262,144 cells of 16
    // bytes, 4 MB), each cell keeping the mean of its own colours, so that
    // the cut works on tens of thousands of entries, not every pixel.
    constexpr int CELL_BITS = 6;
    constexpr size_t CELLS = size_t{1} << (3 * CELL_BITS);
    struct cell {
        uint32_t count, red, green, blue;
    };
    std::vector<cell> cells(CELLS, cell{0, 0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgb + i * 3;
        size_t at = (static_cast<size_t>(p[0] >> (8 - CELL_BITS)) << (2 * CELL_BITS)) |
                    (static_cast<size_t>(p[1] >> (8 - CELL_BITS)) << CELL_BITS) | (p[2] >> (8 - CELL_BITS));
        cell& c = cells[at];
        ++c.count;
        c.red += p[0];
        c.green += p[1];
        c.blue += p[2];
    }
    std::vector<histogram_entry> entries;
    for (const cell& c : cells) {
        if (c.count == 0) continue;
        uint32_t half = c.count / 2;
        entries.push_back({((c.red + half) / c.count) << 16 | ((c.green + half) / c.count) << 8 |
                               ((c.blue + half) / c.count),
                           c.count});
    }
    palette.colours = median_cut(std::move(entries));
    return palette;
}

std::string encode_sixel(const uint8_t* rgb, int width, int height, const sixel_palette& palette) {
    // Each colour's entry, found once per distinct colour: a direct-mapped
    // cache of the last colours looked up.
    constexpr size_t CACHE_SIZE = 1 << 16;
    constexpr uint32_t EMPTY = 0xffffffff;
    std::vector<uint32_t> cached_colour(CACHE_SIZE, EMPTY);
    std::vector<uint8_t> cached_index(CACHE_SIZE, 0);
    palette_search search(palette.colours);
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size(); ++i) {
        uint32_t c = pixel_colour(rgb + i * 3);
        size_t slot = ((c * 2654435761u) >> 16) & (CACHE_SIZE - 1);
        if (cached_colour[slot] != c) {
            cached_colour[slot] = c;
            cached_index[slot] = search.nearest(c);
        }
        indices[i] = cached_index[slot];
    }

    // Pixel aspect 1:1 through the raster attributes, and background
    // select 1: pixels not set stay as they were.
    std::string out = "\033P0;1;0q\"1;1;";
    append_number(&out, width);
    out += ';';
    append_number(&out, height);
    for (size_t i = 0; i < palette.colours.size(); ++i) {
        uint32_t c = palette.colours[i];
        out += '#';
        append_number(&out, static_cast<int>(i));
        out += ";2;";
        append_number(&out, percent(red_of(c)));
        out += ';';
        append_number(&out, percent(green_of(c)));
        out += ';';
        append_number(&out, percent(blue_of(c)));
    }

    // One band at a time: the six bits of each pixel column for every
    // colour the band uses, then each colour's line from the left edge.
    size_t colours = palette.colours.size();
    std::vector<uint8_t> bits(colours * static_cast<size_t>(width), 0);
    std::vector<int> last(colours, -1);
    for (int top = 0; top < height; top += BAND) {
        int rows = std::min(BAND, height - top);
        for (int k = 0; k < rows; ++k) {
            const uint8_t* row = &indices[static_cast<size_t>(top + k) * width];
            for (int x = 0; x < width; ++x) {
                bits[row[x] * static_cast<size_t>(width) + x] |= static_cast<uint8_t>(1 << k);
                last[row[x]] = std::max(last[row[x]], x);
            }
        }
        bool first = true;
        for (size_t c = 0; c < colours; ++c) {
            if (last[c] < 0) continue;
            if (!first) out += '$';
            first = false;
            out += '#';
            append_number(&out, static_cast<int>(c));
            uint8_t* line = &bits[c * static_cast<size_t>(width)];
            int x = 0;
            while (x <= last[c]) {
                int run = 1;
                while (x + run <= last[c] && line[x + run] == line[x]) ++run;
                append_run(&out, static_cast<char>('?' + line[x]), run);
                x += run;
            }
            std::fill(line, line + last[c] + 1, 0);
            last[c] = -1;
        }
        if (top + BAND < height) out += '-';
    }
    out += "\033\\";
    return out;
}
