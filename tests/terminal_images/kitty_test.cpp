// Kitty graphics commands taken apart again: the pieces and their keys, and
// the PNG data inside read back with libpng, byte for byte the picture.

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "encode/kitty.h"

namespace {

// One command taken apart. Values stay text, and a key without "=" is stored with an empty value.
struct kitty_command {
    std::map<std::string, std::string> keys;
    std::string payload;
};

// Splits "ESC _G keys ; payload ESC \" commands; an empty result on any
// byte outside them.
std::vector<kitty_command> split_commands(const std::string& s) {
    std::vector<kitty_command> commands;
    size_t at = 0;
    while (at < s.size()) {
        if (s.compare(at, 3, "\033_G") != 0) return {};
        size_t end = s.find("\033\\", at);
        if (end == std::string::npos) return {};
        std::string body = s.substr(at + 3, end - at - 3);
        size_t semicolon = body.find(';');
        kitty_command c;
        // Without a semicolon the position is npos, so the whole body is taken as keys and the
        // payload stays empty.
        std::string keys = body.substr(0, semicolon);
        if (semicolon != std::string::npos) c.payload = body.substr(semicolon + 1);
        size_t k = 0;
        while (k < keys.size()) {
            size_t comma = keys.find(',', k);
            if (comma == std::string::npos) comma = keys.size();
            std::string pair = keys.substr(k, comma - k);
            size_t eq = pair.find('=');
            c.keys[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            k = comma + 1;
        }
        commands.push_back(c);
        at = end + 2;
    }
    return commands;
}

// Collects six bits per character and writes a byte whenever eight are there. "TWFu" starts with
// 19 and 22, twelve bits whose upper eight are 0x4D, "M"; the lower four wait for the next
// character. *ok turns false on a length that is not a multiple of four or a character outside the
// alphabet.
std::string unbase64(const std::string& s, bool* ok) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    *ok = s.size() % 4 == 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') continue;
        else {
            *ok = false;
            continue;
        }
        // Bits shifted out at the top belong to bytes already written, so the accumulator never
        // needs clearing.
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xff);
        }
    }
    return out;
}

// Uses libpng's simplified interface, where the order counts: the version is set before reading
// begins, and the format before the buffer is sized, because PNG_IMAGE_SIZE depends on it. Returns
// false if either read step fails.
bool read_png(const std::string& data, int* width, int* height, std::vector<uint8_t>* rgb) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return false;
    png.format = PNG_FORMAT_RGB;
    *width = static_cast<int>(png.width);
    *height = static_cast<int>(png.height);
    rgb->resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, rgb->data(), 0, nullptr) != 0;
}

std::vector<uint8_t> test_picture(int width, int height, bool noisy) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    unsigned seed = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // Bars, or a ramp with noise that every PNG filter must carry
            // through exactly (wrapping differences included).
            p[0] = static_cast<uint8_t>(noisy ? x * 7 + (seed >> 24) : (x / 80) * 36);
            // Without noise the colours are constant over blocks of 80 x 50 pixels: at x = 100, y
            // = 60 the pixel is 36, 50, 219.
            p[1] = static_cast<uint8_t>(noisy ? y * 3 - (seed >> 20) : (y / 50) * 50);
            p[2] = static_cast<uint8_t>(noisy ? (seed >> 16) : 255 - (x / 80) * 36);
        }
    }
    return rgb;
}

TEST(KittyImage, TransmitsThePictureAsPngInPiecesTheTerminalTakes) {
    struct picture_case {
        const char* name;
        int width, height;
        bool noisy;
    };
    const picture_case cases[] = {
        {"one pixel", 1, 1, false},
        {"odd size, one piece", 3, 2, true},
        {"drawing the size of the board", 640, 400, false},
        {"noise the size of the board, many pieces", 640, 400, true},
        {"odd size, many pieces", 641, 37, true},
    };
    for (const picture_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb = test_picture(c.width, c.height, c.noisy);
        std::vector<kitty_command> commands = split_commands(kitty_transmit(rgb.data(), c.width, c.height, 77));
        // An empty list also stands for stray bytes between commands, and the lines below index
        // the first command, so the test has to stop here.
        ASSERT_FALSE(commands.empty()) << "not a series of kitty commands";
        // The first piece says what it all is: transmit only, PNG, no
        // replies, under the number given; the others only continue.
        EXPECT_EQ(commands[0].keys["a"], "t");
        EXPECT_EQ(commands[0].keys["f"], "100");
        EXPECT_EQ(commands[0].keys["q"], "2");
        EXPECT_EQ(commands[0].keys["i"], "77");
        std::string base64;
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].keys["m"], i + 1 < commands.size() ? "1" : "0") << "piece " << i;
            // Together with the check of m above, a size of one proves that m is the only key. The
            // lookup there would add a missing m, but with an empty value, which fails that check.
            if (i > 0) {
                EXPECT_EQ(commands[i].keys.size(), 1u) << "piece " << i;
            }
            EXPECT_LE(commands[i].payload.size(), 4096u) << "piece " << i;
            // Four base64 characters make three whole bytes, so a piece cut at a multiple of four
            // never splits a group. Only the last piece is exempt.
            if (i + 1 < commands.size()) {
                EXPECT_EQ(commands[i].payload.size() % 4, 0u) << "piece " << i;
            }
            base64 += commands[i].payload;
        }
        bool ok = false;
        std::string png = unbase64(base64, &ok);
        ASSERT_TRUE(ok) << "not base64";
        int width = 0, height = 0;
        std::vector<uint8_t> back;
        ASSERT_TRUE(read_png(png, &width, &height, &back)) << "libpng cannot read it";
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_TRUE(back == rgb) << "the pixels differ";
        // The raw picture is 640 * 400 * 3 = 768000 bytes, or 1024000 characters of base64, so
        // this bound fails if the data is merely stored. Noise cannot be held to it.
        if (!c.noisy && c.width == 640) {
            EXPECT_LT(base64.size(), 40000u) << "a drawing compresses well";
        }
    }
}

// The payload's length against the piece size: a payload that fills its
// last piece exactly must still mark that piece as the last, or kitty
// waits for more and never shows the picture.
TEST(KittyImage, PiecesEndWithTheLastWhateverThePayloadsLength) {
    // A payload length and the sizes of the pieces it must be cut into: 4100 gives a full piece of
    // 4096 and one of 4.
    struct length_case {
        size_t length;
        std::vector<size_t> pieces;
    };
    const length_case cases[] = {
        {4, {4}},
        {4092, {4092}},
        {4096, {4096}},
        {4100, {4096, 4}},
        {8192, {4096, 4096}},
        {8196, {4096, 4096, 4}},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string payload(c.length, 'A');
        // The splitting does not depend on the content, so a run of one letter will do in place of
        // a PNG.
        std::vector<kitty_command> commands = split_commands(kitty_pieces(payload, 5));
        // Must stop the test on a mismatch, because the loop indexes the expected sizes by the
        // command's number.
        ASSERT_EQ(commands.size(), c.pieces.size());
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].payload.size(), c.pieces[i]) << "piece " << i;
            EXPECT_EQ(commands[i].keys["m"], i + 1 < commands.size() ? "1" : "0") << "piece " << i;
        }
    }
}

TEST(KittyImage, PlacesAndRemovesWithoutRepliesAndKeepsTheData) {
    std::vector<kitty_command> place = split_commands(kitty_place(77, 120, 37));
    ASSERT_EQ(place.size(), 1u);
    // Comparing the whole map also catches an extra key. The number must be the one the picture
    // was transmitted under; c and r give the size in terminal columns and rows.
    EXPECT_EQ(place[0].keys, (std::map<std::string, std::string>{
                                 {"a", "p"}, {"i", "77"}, {"c", "120"}, {"r", "37"}, {"q", "2"}}));
    std::vector<kitty_command> remove = split_commands(kitty_remove_placements());
    ASSERT_EQ(remove.size(), 1u);
    // Lower-case d=a: the placements go, the image data stays for the next
    // placement; upper-case would free it.
    EXPECT_EQ(remove[0].keys, (std::map<std::string, std::string>{{"a", "d"}, {"d", "a"}, {"q", "2"}}));
}

}  // namespace
