// PNG rather than zlib over raw pixels: the row filters let deflate see
// a photograph's gentle gradients as small numbers, which halves what a
// photograph costs; a drawing costs about the same either way.

#include "encode/kitty.h"

#include "encode/png.h"

namespace {

// Kitty takes the base64 payload in pieces of at most 4096 bytes.
constexpr size_t CHUNK = 4096;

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

std::string kitty_transmit(const uint8_t* rgb, int width, int height, int id) {
    std::string png;
    if (!encode_png(rgb, width, height, PNG_FOR_TERMINAL, &png)) return "";
    return kitty_pieces(base64(png), id);
}

std::string kitty_pieces(const std::string& payload, int id) {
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
