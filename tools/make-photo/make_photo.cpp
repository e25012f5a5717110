// mirano-make-photo WIDTH HEIGHT SEED > picture.ppm
// Writes a photo-like binary PPM for benchmarks and equivalence runs: smooth
// gradients, a few hard-edged shapes, fine texture and sensor-like noise, so
// that a JPEG made from it at quality 85 has the entropy of a real photo
// (a flat or purely synthetic picture would make the entropy decoder look
// faster than it is). The same arguments always give the same bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

uint64_t rng_state = 1;

uint32_t next_random() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return static_cast<uint32_t>(rng_state >> 11);
}

double uniform() { return (next_random() & 0xFFFFFF) / double(0x1000000); }

struct shape {
    double cx, cy, rx, ry;
    double colour[3];
    bool ellipse;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mirano-make-photo WIDTH HEIGHT SEED\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    rng_state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(std::atoll(argv[3])) * 0x2545F4914F6CDD1Dull;
    if (width <= 0 || height <= 0) return 2;

    // Low-frequency waves per channel: the smooth background.
    double freq[3][4][2], phase[3][4], amp[3][4];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 4; ++k) {
            freq[c][k][0] = (uniform() * 6 + 0.5) * 2 * M_PI / width;
            freq[c][k][1] = (uniform() * 6 + 0.5) * 2 * M_PI / height;
            phase[c][k] = uniform() * 2 * M_PI;
            amp[c][k] = 10 + uniform() * 25;
        }
    }
    std::vector<shape> shapes(40);
    for (shape& s : shapes) {
        s.cx = uniform() * width;
        s.cy = uniform() * height;
        s.rx = (0.02 + uniform() * 0.15) * width;
        s.ry = (0.02 + uniform() * 0.15) * height;
        for (double& v : s.colour) v = uniform() * 200 - 100;
        s.ellipse = (next_random() & 1) != 0;
    }
    // Texture: a coarse random grid, interpolated, at two scales.
    const int cell = 3;
    const int gw = width / cell + 2, gh = height / cell + 2;
    std::vector<float> grid(static_cast<size_t>(gw) * gh);
    for (float& g : grid) g = static_cast<float>(uniform() * 2 - 1);

    std::printf("P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    std::vector<double> wave_x(static_cast<size_t>(width) * 3 * 4);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k) wave_x[(x * 3 + c) * 4 + k] = freq[c][k][0] * x;
    for (int y = 0; y < height; ++y) {
        const int gy = y / cell;
        const float fy = static_cast<float>(y % cell) / cell;
        for (int x = 0; x < width; ++x) {
            double base[3];
            for (int c = 0; c < 3; ++c) {
                double v = 128;
                for (int k = 0; k < 4; ++k) v += amp[c][k] * std::sin(wave_x[(x * 3 + c) * 4 + k] + freq[c][k][1] * y + phase[c][k]);
                base[c] = v;
            }
            for (const shape& s : shapes) {
                double dx = (x - s.cx) / s.rx, dy = (y - s.cy) / s.ry;
                bool inside = s.ellipse ? dx * dx + dy * dy < 1 : std::fabs(dx) < 1 && std::fabs(dy) < 1;
                if (inside)
                    for (int c = 0; c < 3; ++c) base[c] += s.colour[c] * 0.5;
            }
            const int gx = x / cell;
            const float fx = static_cast<float>(x % cell) / cell;
            const float* g0 = &grid[static_cast<size_t>(gy) * gw + gx];
            const float* g1 = g0 + gw;
            float t = (g0[0] * (1 - fx) + g0[1] * fx) * (1 - fy) + (g1[0] * (1 - fx) + g1[1] * fx) * fy;
            for (int c = 0; c < 3; ++c) {
                int noise = static_cast<int>(next_random() % 29) - 14;
                double v = base[c] + t * 24 + noise;
                int iv = static_cast<int>(v);
                row[x * 3 + c] = static_cast<uint8_t>(iv < 0 ? 0 : iv > 255 ? 255 : iv);
            }
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}
