// PNG rather than zlib over raw pixels: the row filters let deflate see
// a photograph's gentle gradients as small numbers, which halves what a
// photograph costs; a drawing costs about the same either way.

#include "platform/terminal_kitty.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace {

// Kitty takes the base64 payload in pieces of at most 4096 bytes.
constexpr size_t CHUNK = 4096;
constexpr int FILTERS = 5;  // none, sub, up, average, Paeth (PNG's five)

void append_u32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) *out += static_cast<char>((v >> shift) & 0xff);
}

void append_chunk(std::string* out, const char* type, const std::string& data) {
    append_u32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    *out += body;
    append_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
}

int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// One row filtered each of the five ways; the one whose bytes, read as
// signed, add up to the least is kept (the usual PNG heuristic).
void filter_row(const uint8_t* row, const uint8_t* above, size_t length, std::vector<uint8_t>* out) {
    std::vector<uint8_t> best;
    long best_sum = -1;
    std::vector<uint8_t> line(length + 1);
    for (int f = 0; f < FILTERS; ++f) {
        line[0] = static_cast<uint8_t>(f);
        long sum = 0;
        for (size_t i = 0; i < length; ++i) {
            int a = i >= 3 ? row[i - 3] : 0;
            int b = above != nullptr ? above[i] : 0;
            int c = i >= 3 && above != nullptr ? above[i - 3] : 0;
            int predicted = 0;
            switch (f) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
            }
            uint8_t v = static_cast<uint8_t>(row[i] - predicted);
            line[i + 1] = v;
            sum += v < 128 ? v : 256 - v;
        }
        if (best_sum < 0 || sum < best_sum) {
            best_sum = sum;
            best = line;
        }
    }
    out->insert(out->end(), best.begin(), best.end());
}

std::string base64(const std::string& data) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 16;
        if (i + 1 < data.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 8;
        if (i + 2 < data.size()) v |= static_cast<uint8_t>(data[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < data.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? digits[v & 63] : '=';
    }
    return out;
}

}  // namespace

std::string encode_png(const uint8_t* rgb, int width, int height) {
    size_t stride = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> filtered;
    filtered.reserve((stride + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb + static_cast<size_t>(y) * stride;
        filter_row(row, y > 0 ? row - stride : nullptr, stride, &filtered);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, filtered.data(),
              static_cast<uLong>(filtered.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(packed_size);

    std::string header;
    append_u32(&header, static_cast<uint32_t>(width));
    append_u32(&header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(&png, "IHDR", header);
    append_chunk(&png, "IDAT", packed);
    append_chunk(&png, "IEND", "");
    return png;
}

std::string kitty_transmit(const uint8_t* rgb, int width, int height, int id) {
    std::string payload = base64(encode_png(rgb, width, height));
    std::string out;
    for (size_t at = 0; at < payload.size(); at += CHUNK) {
        bool more = at + CHUNK < payload.size();
        out += "\033_G";
        // The first piece carries the keys: transmit only, PNG data, no
        // replies.
        if (at == 0) out += "a=t,f=100,q=2,i=" + std::to_string(id) + ",";
        out += more ? "m=1;" : "m=0;";
        out.append(payload, at, CHUNK);
        out += "\033\\";
    }
    return out;
}

std::string kitty_place(int id, int columns, int rows) {
    return "\033_Ga=p,q=2,i=" + std::to_string(id) + ",c=" + std::to_string(columns) + ",r=" +
           std::to_string(rows) + "\033\\";
}

std::string kitty_remove_placements() { return "\033_Ga=d,d=a,q=2\033\\"; }
