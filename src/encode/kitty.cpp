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

std::string kitty_delete(int id) { return "\033_Ga=d,d=I,q=2,i=" + std::to_string(id) + "\033\\"; }

std::string kitty_virtual_place(int id, int columns, int rows) {
    return "\033_Ga=p,U=1,q=2,i=" + std::to_string(id) + ",c=" + std::to_string(columns) + ",r=" +
           std::to_string(rows) + "\033\\";
}

namespace {

// kitty's combining marks that number a placeholder's row and column, in
// order: the n-th names row (or column) n.
constexpr uint16_t ROW_MARKS[] = {
    0x0305, 0x030D, 0x030E, 0x0310, 0x0312, 0x033D, 0x033E, 0x033F, 0x0346, 0x034A, 0x034B, 0x034C, 0x0350,
    0x0351, 0x0352, 0x0357, 0x035B, 0x0363, 0x0364, 0x0365, 0x0366, 0x0367, 0x0368, 0x0369, 0x036A, 0x036B,
    0x036C, 0x036D, 0x036E, 0x036F, 0x0483, 0x0484, 0x0485, 0x0486, 0x0487, 0x0592, 0x0593, 0x0594, 0x0595,
    0x0597, 0x0598, 0x0599, 0x059C, 0x059D, 0x059E, 0x059F, 0x05A0, 0x05A1, 0x05A8, 0x05A9, 0x05AB, 0x05AC,
    0x05AF, 0x05C4, 0x0610, 0x0611, 0x0612, 0x0613, 0x0614, 0x0615, 0x0616, 0x0617, 0x0657, 0x0658, 0x0659,
    0x065A, 0x065B, 0x065D, 0x065E, 0x06D6, 0x06D7, 0x06D8, 0x06D9, 0x06DA, 0x06DB, 0x06DC, 0x06DF, 0x06E0,
};

void put_utf8(uint32_t c, std::string* out) {
    if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr uint32_t PLACEHOLDER = 0x10EEEE;

}  // namespace

int kitty_placeholder_rows() { return static_cast<int>(sizeof ROW_MARKS / sizeof ROW_MARKS[0]); }

// The first cell names its row and column 0; kitty counts the columns of
// the cells that follow it on its own.
std::string kitty_placeholder_row(int id, int row, int columns) {
    std::string out = "\033[38;5;" + std::to_string(id & 0xFF) + "m";
    for (int c = 0; c < columns; ++c) {
        put_utf8(PLACEHOLDER, &out);
        if (c == 0) {
            put_utf8(ROW_MARKS[row < kitty_placeholder_rows() ? row : 0], &out);
            put_utf8(ROW_MARKS[0], &out);
        }
    }
    return out + "\033[39m";
}
