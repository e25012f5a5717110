// A plain decoder of one baseline scan, written here from ISO/IEC 10918-1
// (F.2.2.3 DECODE with MAXCODE, MINCODE and VALPTR; F.2.2.4 bit reading,
// one byte fetched when one of its bits is needed; restart handling), and
// stopping where the viewer's reader stops on damaged data, with its
// message and at the same byte. The viewer's fast decoding path is checked
// against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_builder.h"

using block = std::array<int16_t, 64>;

struct ref_component {
    int id, h, v, tq;
};

struct ref_block {
    int slot;
    int number;    // 16c + 4h + v
    block coeffs;  // dequantized (low 16 bits), natural order
};

struct reference_scan {
    int width = 0, height = 0, interval = 0;
    std::vector<ref_component> comps;
    struct entry {
        int comp;  // index into comps
        int dc, ac;
    };
    std::vector<entry> scan;
    int qt[4][64] = {};
    // The MCUs decoded in full, and the predictors (one per frame
    // component, 16-bit) after each of them.
    std::vector<std::vector<ref_block>> mcus;
    std::vector<std::vector<int16_t>> predictors;
    size_t total_mcus = 0;
    // Where the reading ended: one past the last byte the data used, or the
    // position at which it stopped, with the message (Shift-JIS) if it did.
    size_t end_of_data = 0;
    bool stopped = false;
    std::string message;
};

// Reads the headers (intact in every file given here) and decodes the scan.
reference_scan decode_with_reference(const bytes& file);

// The viewer's state at the first byte of the scan: its own marker scanner
// and table handlers over the file's headers, the frame and scan fields set
// from the reference's reading of them.
void prepare_viewer(const std::string& path, const reference_scan& ref);
