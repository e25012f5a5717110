// Throughput of the inner decoding stages on real data: a picture drawn
// here, compressed by cjpeg at start-up, its headers read by the viewer's
// own marker scanner and table handlers.
//
//   mirano_bench [--benchmark_filter=...]
//
// Rates are reported as megapixels per second of decoded picture area
// (64 samples per block for the transform; the MCU area for the fills and
// the scan),
// in the counter Mpixels.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entropy/bit_window.h"
#include "entropy/entropy.h"
#include "idct/idct.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "parse/parse.h"
#include "input_position.h"
#include "parse/input.h"
#include "picture/picture.h"

namespace {

constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

// Smooth gradients, ripples, sharp-edged squares and a little noise: enough
// detail for a realistic mix of short and long codes.
std::vector<uint8_t> draw_picture() {
    std::vector<uint8_t> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double ripple = 40 * std::sin(x * 0.05) * std::cos(y * 0.07);
            bool square = ((x / 48) + (y / 48)) % 5 == 0;
            int r = static_cast<int>(x * 255.0 / WIDTH + ripple) + noise(rng);
            int g = static_cast<int>(y * 255.0 / HEIGHT - ripple) + noise(rng);
            int b = square ? 230 : static_cast<int>(128 + ripple) + noise(rng);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * WIDTH + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
        }
    }
    return rgb;
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return data;
}

// cjpeg output for one sampling layout.
std::vector<uint8_t> make_jpeg(const std::string& sample) {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/mirano_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return {};
        dir = pattern;
        const std::vector<uint8_t> rgb = draw_picture();
        FILE* f = std::fopen((dir + "/picture.ppm").c_str(), "wb");
        if (f == nullptr) return {};
        std::fprintf(f, "P6\n%d %d\n255\n", WIDTH, HEIGHT);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
    const std::string jpeg = dir + "/picture_" + sample + ".jpg";
    const std::string command = std::string("'") + MIRANO_BENCH_CJPEG + "' -sample " + sample + " -outfile '" + jpeg +
                                "' '" + dir + "/picture.ppm'";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<uint8_t> data = read_all(jpeg);
    std::remove(jpeg.c_str());
    return data;
}

// One compressed picture, ready to be decoded again and again.
struct scan_source {
    std::vector<uint8_t> file;
    FILE* stream = nullptr;
    long scan_start = 0;
    int mcus = 0;
    int mcu_pixels = 0;
    bool ok = false;
};

// The viewer's marker scanner loads the tables; the frame and scan fields
// are taken from the two headers it leaves in seg_buf.
bool open_scan(scan_source& s) {
    decoder_state_record& ds = decoder_state;
    init_state();
    ds.info_level = 0;
    s.stream = fmemopen(s.file.data(), s.file.size(), "rb");
    if (s.stream == nullptr) return false;
    input_open_file(s.stream);
    if (next_marker() != 0xD8 || next_marker() != 0xC0) return false;
    read_segment("", "");
    const uint8_t* p = ds.seg_buf;
    ds.height = static_cast<int16_t>(get_be16(p + 1));
    ds.width = static_cast<int16_t>(get_be16(p + 3));
    ds.ncomp = p[5];
    for (int i = 0; i < ds.ncomp; ++i) {
        const uint8_t* f = p + 6 + 3 * i;
        ds.comp[i] = component_spec{f[0], static_cast<int16_t>(f[1] >> 4), static_cast<int16_t>(f[1] & 15), f[2], 0};
        ds.hmax = std::max(ds.hmax, ds.comp[i].h);
        ds.vmax = std::max(ds.vmax, ds.comp[i].v);
    }
    if (next_marker() != 0xDA) return false;
    read_segment("", "");
    for (int j = 0; j < p[0]; ++j) {
        scan_component& e = ds.scan[j];
        e.comp_id = p[1 + 2 * j];
        e.dc_table = static_cast<int16_t>(p[2 + 2 * j] >> 4);
        e.ac_table = static_cast<int16_t>(p[2 + 2 * j] & 15);
        e.comp_index = find_component(e.comp_id);
    }
    plan_mcu();
    s.scan_start = input_tell();
    const int mcu_w = 8 * ds.hmax, mcu_h = 8 * ds.vmax;
    s.mcus = ((ds.width + mcu_w - 1) / mcu_w) * ((ds.height + mcu_h - 1) / mcu_h);
    s.mcu_pixels = mcu_w * mcu_h;
    return true;
}

// Argument 0: luminance 2x2 (the usual 4:2:0); 1: every component 1x1.
const char* const LAYOUT_NAMES[2] = {"h2v2", "h1v1"};

scan_source& source(int layout) {
    static scan_source sources[2];
    static const char* samples[2] = {"2x2", "1x1"};
    scan_source& s = sources[layout];
    if (!s.ok && s.file.empty()) {
        s.file = make_jpeg(samples[layout]);
        s.ok = !s.file.empty() && open_scan(s);
    }
    return s;
}

// Back to the first byte of the scan with the decoder's start-of-scan state.
void rewind_scan(scan_source& s) {
    decoder_state_record& ds = decoder_state;
    input_open_file(s.stream);
    input_seek(s.scan_start);
    ds.reader = {};
    ds.restart_left = static_cast<int16_t>(ds.restart_interval + 1);
    for (auto& c : ds.comp) c.dc_pred = 0;
}

// Every open_scan reloads the tables; a benchmark of one layout makes its
// source the current one.
bool select_source(benchmark::State& state, int layout) {
    scan_source& s = source(layout);
    if (!s.ok) {
        state.SkipWithError("cjpeg did not make the picture");
        return false;
    }
    open_scan(s);
    return true;
}

void set_rate(benchmark::State& state, double pixels_per_iteration) {
    state.counters["Mpixels"] =
        benchmark::Counter(pixels_per_iteration * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

// Blocks as dequantized data gives them: a DC, a few low-frequency terms,
// the rest mostly zero (so the x5/x7 shortcuts are taken as in real data),
// or, for the dense case, every coefficient set. The second argument is
// the vector unit (0 plain, 1 SSE2, 2 AVX2).
void BM_idct_block(benchmark::State& state) {
    const bool dense = state.range(0) != 0;
    const auto unit = static_cast<int16_t>(state.range(1));
    static const char* const unit_names[] = {"plain", "SSE2", "AVX2"};
    state.SetLabel(std::string(dense ? "dense " : "sparse ") + unit_names[unit]);
    if (unit == VECTOR_AVX2 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    decoder_state.vector_unit = unit;
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> dc(-1024, 1023), low(-200, 200), high(-20, 20), chance(0, 9);
    std::vector<int16_t> blocks(256 * 64, 0);
    for (int b = 0; b < 256; ++b) {
        int16_t* x = &blocks[static_cast<size_t>(b) * 64];
        x[0] = static_cast<int16_t>(dc(rng));
        for (int i = 1; i < 64; ++i) {
            const int r = i / 8, c = i % 8;
            if (dense) x[i] = static_cast<int16_t>(r + c < 4 ? low(rng) : high(rng));
            else if (r + c < 3 && chance(rng) < 6) x[i] = static_cast<int16_t>(low(rng));
        }
    }
    alignas(16) int16_t work[64];
    size_t b = 0;
    for (auto _ : state) {
        std::memcpy(work, &blocks[b * 64], sizeof work);
        idct_block(work);
        benchmark::DoNotOptimize(work);
        b = (b + 1) & 255;
    }
    set_rate(state, 64);
    decoder_state.vector_unit = VECTOR_NONE;
}
BENCHMARK(BM_idct_block)->ArgsProduct({{0, 1}, {VECTOR_NONE, VECTOR_SSE2, VECTOR_AVX2}});

// The colour fill of one MCU of a fast layout (0 4:4:4, 1 4:2:2, 2 4:4:0,
// 3 4:2:0) into a strip of 64 MCUs, from samples around the picture range
// as the transform leaves them; the second argument is the vector unit.
void BM_fill_fast(benchmark::State& state) {
    static void (*const fills[])(int16_t) = {fill_strip_h1v1, fill_strip_h2v1, fill_strip_h1v2, fill_strip_h2v2};
    static const char* const layout_names[] = {"4:4:4", "4:2:2", "4:4:0", "4:2:0"};
    static const char* const unit_names[] = {"plain", "SSE2", "AVX2"};
    const auto layout = static_cast<int>(state.range(0));
    const auto unit = static_cast<int16_t>(state.range(1));
    state.SetLabel(std::string(layout_names[layout]) + " " + unit_names[unit]);
    if (unit == VECTOR_AVX2 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    const int mcu_width = layout % 2 == 1 ? 16 : 8;
    const int mcu_rows = layout >= 2 ? 16 : 8;
    decoder_state_record& ds = decoder_state;
    init_state();
    ds.vector_unit = unit;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(-150, 150);
    for (auto& slot : ds.blocks)
        for (auto& block : slot)
            for (int16_t& v : block) v = static_cast<int16_t>(sample(rng));
    const size_t width = static_cast<size_t>(64 * mcu_width);
    std::vector<uint8_t> planes[3];
    for (int p = 0; p < 3; ++p) {
        planes[p].assign(width * static_cast<size_t>(mcu_rows), 0);
        for (int i = 0; i < mcu_rows; ++i) ds.rows[p][i] = planes[p].data() + static_cast<size_t>(i) * width;
    }
    int mcu = 0;
    for (auto _ : state) {
        fills[layout](static_cast<int16_t>(mcu * mcu_width));
        mcu = (mcu + 1) & 63;
    }
    benchmark::DoNotOptimize(planes[0].data());
    set_rate(state, mcu_width * mcu_rows);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < mcu_rows; ++i) ds.rows[p][i] = nullptr;
}
BENCHMARK(BM_fill_fast)->ArgsProduct({{0, 1, 2, 3}, {VECTOR_NONE, VECTOR_SSE2, VECTOR_AVX2}});

// The whole scan, symbol by symbol through window_symbol, with the additional
// bits taken and dropped: the entropy decoding alone, without dequantization
// or stores.
void BM_huff_decode(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    if (!select_source(state, layout)) return;
    scan_source& s = source(layout);
    state.SetLabel(LAYOUT_NAMES[layout]);
    decoder_state_record& ds = decoder_state;
    int64_t symbols = 0;
    for (auto _ : state) {
        rewind_scan(s);
        bit_window w;
        window_load(w);
        for (int m = 0; m < s.mcus; ++m) {
            for (int c = 0; c < ds.ncomp; ++c) {
                const scan_component& e = ds.scan[c];
                const component_spec& k = ds.comp[e.comp_index];
                const huff_table_dc& dct = ds.dc_tables[e.dc_table];
                const huff_table_ac& act = ds.ac_tables[e.ac_table];
                for (int n = 0; n < k.h * k.v; ++n) {
                    const int size = window_symbol(dct, w);
                    benchmark::DoNotOptimize(window_bits(w, size));
                    ++symbols;
                    for (int pos = 1; pos < 64;) {
                        const int rs = window_symbol(act, w);
                        ++symbols;
                        if ((rs & 15) == 0) {
                            if ((rs >> 4) != 15) break;
                            pos += 16;
                        } else {
                            pos += (rs >> 4) + 1;
                            benchmark::DoNotOptimize(window_bits(w, rs & 15));
                        }
                    }
                }
            }
        }
        window_store(w);
    }
    set_rate(state, static_cast<double>(s.mcus) * s.mcu_pixels);
    state.counters["Msymbols"] = benchmark::Counter(static_cast<double>(symbols) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_huff_decode)->Arg(0)->Arg(1);

template <void (*DECODE)()>
void BM_decode_scan(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    if (!select_source(state, layout)) return;
    scan_source& s = source(layout);
    state.SetLabel(LAYOUT_NAMES[layout]);
    for (auto _ : state) {
        rewind_scan(s);
        for (int m = 0; m < s.mcus; ++m) DECODE();
        benchmark::DoNotOptimize(decoder_state.blocks);
    }
    set_rate(state, static_cast<double>(s.mcus) * s.mcu_pixels);
}
BENCHMARK(BM_decode_scan<decode_mcu_full>)->Name("BM_decode_mcu_full")->Arg(0)->Arg(1);
BENCHMARK(BM_decode_scan<decode_mcu_luma>)->Name("BM_decode_mcu_luma")->Arg(0)->Arg(1);
// The 1/8 view's decoding, in runs of 64 MCUs as the viewer takes them.
void BM_decode_mcus_dc(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    if (!select_source(state, layout)) return;
    scan_source& s = source(layout);
    state.SetLabel(LAYOUT_NAMES[layout]);
    int16_t means[64 * MCU_BLOCKS_MOST];
    for (auto _ : state) {
        rewind_scan(s);
        for (int m = 0; m < s.mcus; m += 64) {
            decode_mcus_dc(s.mcus - m < 64 ? s.mcus - m : 64, means);
            benchmark::DoNotOptimize(means);
        }
    }
    set_rate(state, static_cast<double>(s.mcus) * s.mcu_pixels);
}
BENCHMARK(BM_decode_mcus_dc)->Arg(0)->Arg(1);


}  // namespace

BENCHMARK_MAIN();
