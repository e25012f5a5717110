// The XWD format: a header of big-endian 32-bit fields, the window's name,
// the colour map, then the pixels in the server's own layout, described by
// the header (bits per pixel, byte order, bytes per line, colour masks).

#include "xwd_image.h"

#include <fstream>
#include <iterator>

namespace {

// Turns an xwd screenshot held wholly in memory into packed RGB bytes. read_xwd decodes the fixed
// header with big_endian, rejects layouts it does not handle, then walks the pixel rows and has
// channel pull each colour out through the header's masks. The image is written only after the
// checks pass, so a failed read leaves it as it was and fills *error. pixel_at indexes the same
// packed layout.
constexpr size_t HEADER_FIELDS = 25;
constexpr uint32_t XWD_FILE_VERSION = 7;
constexpr uint32_t Z_PIXMAP = 2;
constexpr uint32_t TRUE_COLOR = 4;
constexpr uint32_t DIRECT_COLOR = 5;
constexpr size_t COLOUR_MAP_ENTRY = 12;

// The caller must have checked that four bytes exist at this offset. Going through uint8_t stops a
// signed char such as 0x80 from being sign-extended over the higher bytes.
uint32_t big_endian(const std::string& data, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(data[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 3]));
}

// One colour channel scaled to 0..255 from wherever its mask puts it.
int channel(uint32_t value, uint32_t mask) {
    // With no bit set, the loop below would never find one to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    uint32_t max = mask >> shift;
    // With mask 0x7C00 the shift is 10 and max 31, so a field of 16 gives 16 * 255 / 31 = 131.
    return static_cast<int>(((value & mask) >> shift) * 255 / max);
}

}  // namespace

bool read_xwd(const std::string& path, rgb_image* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no data and ends here too.
    if (data.size() < HEADER_FIELDS * 4) {
        *error = path + ": too short for an XWD header";
        return false;
    }
    uint32_t h[HEADER_FIELDS];
    for (size_t i = 0; i < HEADER_FIELDS; ++i) h[i] = big_endian(data, i * 4);
    uint32_t header_size = h[0], version = h[1], format = h[2], width = h[4], height = h[5];
    uint32_t byte_order = h[7], bits_per_pixel = h[11], bytes_per_line = h[12], visual_class = h[13];
    uint32_t red_mask = h[14], green_mask = h[15], blue_mask = h[16], colour_entries = h[19];
    if (version != XWD_FILE_VERSION || format != Z_PIXMAP ||
        (visual_class != TRUE_COLOR && visual_class != DIRECT_COLOR) ||
        (bits_per_pixel != 24 && bits_per_pixel != 32)) {
        *error = path + ": not a true-colour ZPixmap XWD file of 24 or 32 bits per pixel";
        return false;
    }
    size_t start = static_cast<size_t>(header_size) + static_cast<size_t>(colour_entries) * COLOUR_MAP_ENTRY;
    size_t bytes = bits_per_pixel / 8;
    // Lines may be padded: 5 pixels of 3 bytes need 15, and a line of 16 is accepted.
    if (width == 0 || height == 0 || bytes_per_line < width * bytes ||
        data.size() < start + static_cast<size_t>(bytes_per_line) * height) {
        *error = path + ": the pixels do not fit the file";
        return false;
    }
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pixels.assign(static_cast<size_t>(width) * height * 3, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            size_t at = start + static_cast<size_t>(y) * bytes_per_line + static_cast<size_t>(x) * bytes;
            uint32_t value = 0;
            // Bytes 11 22 33 (hex) become 0x332211 for order 0 and 0x112233 for any other value.
            for (size_t i = 0; i < bytes; ++i) {
                uint32_t byte = static_cast<uint8_t>(data[at + i]);
                // Byte order 0 is LSBFirst.
                value |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
            }
            uint8_t* out = &image->pixels[(static_cast<size_t>(y) * width + x) * 3];
            out[0] = static_cast<uint8_t>(channel(value, red_mask));
            out[1] = static_cast<uint8_t>(channel(value, green_mask));
            out[2] = static_cast<uint8_t>(channel(value, blue_mask));
        }
    }
    return true;
}

// Coordinates are not checked; both must lie inside the image. At width 640, (2, 1) starts at byte
// 1926.
rgb_pixel pixel_at(const rgb_image& image, int x, int y) {
    const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}
