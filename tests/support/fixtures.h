// Real baseline files made by cjpeg from pictures drawn here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    int width;
    int height;
    std::vector<uint8_t> pixels;  // RGB, row after row
};

// A smooth, detailed picture: gradients, ripples and sharp-edged patches.
rgb_image make_test_image(int width, int height, unsigned seed = 1);

bool write_ppm(const std::string& path, const rgb_image& image);
bool read_ppm(const std::string& path, rgb_image* image);

// A fresh directory in the test process's own folder of the temporary
// area, removed with everything in it (tmux servers on sockets there
// ended) when the process ends in any way; kept for a process that did
// not pass when MIRANO_TEST_KEEP=1.
std::string make_temp_dir(const std::string& tag);

// cjpeg with these extra arguments (e.g. {"-sample", "2x2", "-restart", "1"}).
// Returns the JPEG's path, or "" on failure.
std::string make_jpeg(const std::string& dir, const std::string& name, const rgb_image& image,
                      const std::vector<std::string>& cjpeg_arguments);

// djpeg -dct int -nosmooth (plus extra arguments) to a PPM.
bool decode_with_djpeg(const std::string& jpeg, rgb_image* image, const std::vector<std::string>& extra = {});

// An argument beginning with "/" is an option to the viewer, so files are
// named to it relative to the current directory.
std::string viewer_path(const std::string& path);
