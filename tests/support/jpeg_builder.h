// Builds JPEG byte streams from readable segment lists, for fixtures that
// show exactly the structure a test is about.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

struct frame_component {
    uint8_t id;
    uint8_t h;
    uint8_t v;
    uint8_t tq;
};

struct scan_selector {
    uint8_t id;
    uint8_t dc;
    uint8_t ac;
};

struct jpeg_builder {
    bytes data;

    jpeg_builder& raw(const bytes& b);
    jpeg_builder& marker(uint8_t code);  // FF code
    // FF code, the length field (parameters + 2), the parameters.
    jpeg_builder& segment(uint8_t code, const bytes& parameters);
    // FF code with an explicit length field (which may lie) and parameters.
    jpeg_builder& segment_with_length(uint8_t code, uint16_t length_field, const bytes& parameters);

    jpeg_builder& soi();
    jpeg_builder& eoi();
    jpeg_builder& app0_jfif(uint8_t major = 1, uint8_t minor = 1);
    jpeg_builder& com(const std::string& text);
    jpeg_builder& dri(uint16_t interval);
    jpeg_builder& dnl(uint16_t lines);
    // One 8-bit table with every value `value` (or the given 64 values).
    jpeg_builder& dqt8(uint8_t id, uint8_t value = 1);
    jpeg_builder& dqt8_values(uint8_t id, const bytes& zigzag_values);
    jpeg_builder& dqt16_values(uint8_t id, const std::vector<uint16_t>& zigzag_values);
    // One table: class_id is 0x00..0x03 (DC) or 0x10..0x13 (AC).
    jpeg_builder& dht(uint8_t class_id, const bytes& counts16, const bytes& symbols);
    jpeg_builder& dht_annex_k_luma_dc(uint8_t class_id = 0x00);
    jpeg_builder& dht_annex_k_luma_ac(uint8_t class_id = 0x10);
    jpeg_builder& sof0(uint16_t width, uint16_t height, const std::vector<frame_component>& components,
                       uint8_t precision = 8);
    jpeg_builder& sos(const std::vector<scan_selector>& components);
};

// The tables of ISO/IEC 10918-1 Annex K (K.3): luminance DC and AC.
extern const bytes ANNEX_K_LUMA_DC_COUNTS;
extern const bytes ANNEX_K_LUMA_DC_SYMBOLS;
extern const bytes ANNEX_K_LUMA_AC_COUNTS;
extern const bytes ANNEX_K_LUMA_AC_SYMBOLS;
extern const bytes ANNEX_K_CHROMA_DC_COUNTS;
extern const bytes ANNEX_K_CHROMA_DC_SYMBOLS;
extern const bytes ANNEX_K_CHROMA_AC_COUNTS;
extern const bytes ANNEX_K_CHROMA_AC_SYMBOLS;

// Writes bytes to a file; returns false on failure.
bool write_file(const std::string& path, const bytes& data);
bytes read_file(const std::string& path);
