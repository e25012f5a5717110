#include "fixtures.h"

#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "run_process.h"

rgb_image make_test_image(int width, int height, unsigned seed) {
    rgb_image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    unsigned state = seed * 2654435761u + 12345u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) & 15) - 8;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double fx = static_cast<double>(x) / width;
            double fy = static_cast<double>(y) / height;
            int r = static_cast<int>(255 * fx);
            int g = static_cast<int>(255 * fy);
            int b = static_cast<int>(128 + 100 * std::sin(x / 9.0 + y / 13.0 + seed));
            // Hard-edged patches give the AC coefficients something to do.
            if (((x / 24) + (y / 24)) % 5 == 0) {
                r = 255 - r;
                b = 40;
            }
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(r + noise(), 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g + noise(), 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b + noise(), 0, 255));
        }
    }
    return image;
}

bool write_ppm(const std::string& path, const rgb_image& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    bool ok = std::fwrite(image.pixels.data(), 1, image.pixels.size(), f) == image.pixels.size();
    return std::fclose(f) == 0 && ok;
}

bool read_ppm(const std::string& path, rgb_image* image) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int w = 0, h = 0, maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    if (ok) {
        image->width = w;
        image->height = h;
        image->pixels.resize(static_cast<size_t>(w) * h * 3);
        ok = std::fread(image->pixels.data(), 1, image->pixels.size(), f) == image->pixels.size();
    }
    std::fclose(f);
    return ok;
}

std::string make_temp_dir(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::filesystem::path base = std::filesystem::temp_directory_path() /
                                 ("mirano-test-" + std::to_string(getpid()) + "-" + tag + "-" +
                                  std::to_string(counter++));
    std::filesystem::create_directories(base);
    return base.string();
}

std::string make_jpeg(const std::string& dir, const std::string& name, const rgb_image& image,
                      const std::vector<std::string>& cjpeg_arguments) {
    std::string ppm = dir + "/" + name + ".ppm";
    std::string jpeg = dir + "/" + name + ".jpg";
    if (!write_ppm(ppm, image)) return "";
    std::vector<std::string> args = cjpeg_arguments;
    args.push_back("-outfile");
    args.push_back(jpeg);
    args.push_back(ppm);
    process_result r = run_process(MIRANO_CJPEG, args);
    return r.exit_code == 0 ? jpeg : "";
}

bool decode_with_djpeg(const std::string& jpeg, rgb_image* image, const std::vector<std::string>& extra) {
    std::string ppm = jpeg + ".djpeg.ppm";
    std::vector<std::string> args{"-dct", "int", "-nosmooth", "-ppm"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("-outfile");
    args.push_back(ppm);
    args.push_back(jpeg);
    process_result r = run_process(MIRANO_DJPEG, args);
    return r.exit_code == 0 && read_ppm(ppm, image);
}

std::string viewer_path(const std::string& path) {
    return std::filesystem::relative(path, std::filesystem::current_path()).string();
}
