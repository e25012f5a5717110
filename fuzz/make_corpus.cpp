// Writes the seed corpus: small cjpeg files of every sampling layout,
// hand-made segment lists, and a few scans longer than the viewer's 64 KB
// input buffer with a restart marker, stuffing or plain data on the buffer's
// edge; each behind the option byte that the fuzz target reads first
// (fuzz_options.h).
//
//   mirano_make_corpus DIR

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fuzz_options.h"
#include "jpeg_builder.h"

namespace {

std::string out_dir;
int written = 0;

void put(const std::string& name, uint8_t option_byte, const bytes& jpeg) {
    bytes data{option_byte};
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    if (!write_file(out_dir + "/" + name, data)) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        std::exit(1);
    }
    ++written;
}

struct cjpeg_case {
    const char* name;
    int width;
    int height;
    std::vector<std::string> arguments;
};

// Three components, one table each, tiny blocks: 8x8 pixels per MCU.
jpeg_builder tables_and_frame(uint16_t width, uint16_t height, const std::vector<frame_component>& components) {
    jpeg_builder b;
    b.soi().dqt8(0, 2).dqt16_values(1, std::vector<uint16_t>(64, 3));
    b.dht_annex_k_luma_dc(0x00).dht_annex_k_luma_ac(0x10);
    b.dht(0x01, ANNEX_K_CHROMA_DC_COUNTS, ANNEX_K_CHROMA_DC_SYMBOLS);
    b.dht(0x11, ANNEX_K_CHROMA_AC_COUNTS, ANNEX_K_CHROMA_AC_SYMBOLS);
    b.sof0(width, height, components);
    return b;
}

const std::vector<frame_component> THREE_1X1 = {{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
const std::vector<scan_selector> THREE_SCAN = {{1, 0, 0}, {2, 1, 1}, {3, 1, 1}};

// Entropy-coded bytes: bits written first bit highest, FF stuffed with 00,
// the rest of the last byte 1 bits.
struct bit_writer {
    bytes out;
    unsigned acc = 0;
    int n = 0;
    void bits(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc = acc << 1 | ((value >> i) & 1u);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                if ((acc & 0xFF) == 0xFF) out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    }
    bytes finish() {
        while (n != 0) bits(1, 1);
        return out;
    }
};

// Every block a DC difference of 0 and an EOB: luma "00" + "1010",
// chroma "00" + "00".
bytes flat_mcus(int mcus, int luma_blocks = 1, int chroma_blocks = 2) {
    bit_writer w;
    for (int m = 0; m < mcus; ++m) {
        for (int b = 0; b < luma_blocks; ++b) w.bits(0b001010, 6);
        for (int b = 0; b < chroma_blocks; ++b) w.bits(0b0000, 4);
    }
    return w.finish();
}

// One 1x1 MCU whose first data byte is FF (stuffed FF 00): a luma DC
// difference of size 11 (code 111111110) of all 1 bits, then EOB, and flat
// chroma.
bytes ff_mcu() {
    bit_writer w;
    w.bits(0b111111110, 9);
    w.bits(0x7FF, 11);
    w.bits(0b1010, 4);
    w.bits(0b0000, 4);
    w.bits(0b0000, 4);
    return w.finish();
}

// The file offset where the viewer's input buffer is first refilled.
constexpr size_t BUFFER_EDGE = 1 << 16;

// What lies on the buffer's edge in a long scan.
enum edge_feature {
    EDGE_RST_SPLIT,       // a restart marker's FF the buffer's last byte
    EDGE_STUFFING_SPLIT,  // a stuffed FF 00 split by the edge, its FF needed
    EDGE_RST_AFTER,       // a restart marker's FF the next buffer's first byte
    EDGE_PLAIN_DATA,      // no restart interval: MCU data runs across the edge
};

// A 1024 x 16 4:4:4 picture (256 MCUs, most of them off the screen) whose
// scan crosses the edge. Bytes before the scan header, which the marker
// scanner passes over cheaply, bring the scan to the edge. With a restart
// interval of 1 every MCU is two data bytes and a marker; bytes that the
// decoder does not need before a marker, which the viewer skips, move the
// feature onto the edge.
bytes long_scan(edge_feature feature) {
    const int mcus = 256;
    jpeg_builder b = tables_and_frame(1024, 16, THREE_1X1);
    const size_t lead = feature == EDGE_PLAIN_DATA ? 200 : 400;
    b.raw(bytes(BUFFER_EDGE - lead - b.data.size(), 0x00));
    if (feature == EDGE_PLAIN_DATA) {
        b.sos(THREE_SCAN).raw(flat_mcus(mcus)).eoi();
        return b.data;
    }
    b.dri(1).sos(THREE_SCAN);
    const bytes flat = flat_mcus(1);
    const bytes ff = ff_mcu();
    bool placed = false;
    for (int m = 0; m < mcus; ++m) {
        if (m > 0) b.marker(static_cast<uint8_t>(0xD0 + (m - 1) % 8));
        // Stuffed bytes here and there, and on the edge.
        const bool stuffed = feature == EDGE_STUFFING_SPLIT && m % 7 == 0;
        if (!placed && b.data.size() + ff.size() + 8 >= BUFFER_EDGE) {
            const bytes& data = feature == EDGE_STUFFING_SPLIT ? ff : flat;
            // Bytes the decoder does not need, skipped before a marker, put
            // the feature on the edge.
            const size_t at = feature == EDGE_RST_SPLIT ? BUFFER_EDGE - 1 : BUFFER_EDGE;
            if (feature == EDGE_STUFFING_SPLIT) {
                // The FF of this MCU's first byte goes to the buffer's last
                // byte: the bytes go before this MCU's marker.
                const size_t marker = b.data.size() - 2;
                b.data.insert(b.data.begin() + static_cast<long>(marker), BUFFER_EDGE - 1 - b.data.size(), 0x00);
                b.raw(data);
            } else {
                b.raw(data);
                b.raw(bytes(at - b.data.size(), 0x00));
            }
            placed = true;
            continue;
        }
        b.raw(stuffed ? ff : flat);
    }
    b.eoi();
    return b.data;
}

void long_scans() {
    put("edge_rst_split", fuzz_option_byte(3, 5, 0), long_scan(EDGE_RST_SPLIT));
    put("edge_stuffing_split", fuzz_option_byte(0, 0, 0), long_scan(EDGE_STUFFING_SPLIT));
    put("edge_rst_after", fuzz_option_byte(4, 2, 6), long_scan(EDGE_RST_AFTER));
    put("edge_plain_data", fuzz_option_byte(2, 0, 0), long_scan(EDGE_PLAIN_DATA));
}

void cjpeg_files() {
    const std::vector<cjpeg_case> cases = {
        {"h1v1", 40, 24, {"-sample", "1x1"}},
        {"h2v1", 40, 24, {"-sample", "2x1"}},
        {"h1v2", 40, 24, {"-sample", "1x2"}},
        {"h2v2", 40, 24, {"-sample", "2x2"}},
        {"h4v1", 40, 24, {"-sample", "4x1,1x1,1x1"}},
        {"h1v4", 24, 40, {"-sample", "1x4,1x1,1x1"}},
        {"h2v2_chroma2x1", 40, 24, {"-sample", "2x2,2x1,1x1"}},
        {"h2v2_restart_mcu", 40, 24, {"-sample", "2x2", "-restart", "1B"}},
        {"h1v1_restart_row", 40, 24, {"-sample", "1x1", "-restart", "1"}},
        {"h2v2_q10", 48, 32, {"-sample", "2x2", "-quality", "10", "-baseline"}},
        {"h1v1_q95", 24, 16, {"-sample", "1x1", "-quality", "95"}},
        {"h2v2_optimize", 40, 24, {"-sample", "2x2", "-optimize"}},
        {"grayscale", 24, 16, {"-grayscale"}},
        {"wide_h2v2", 680, 16, {"-sample", "2x2", "-quality", "5", "-baseline"}},
        {"tall_h1v1", 8, 408, {"-sample", "1x1", "-quality", "5", "-baseline"}},
        {"odd_size_h2v1", 37, 19, {"-sample", "2x1", "-restart", "2B"}},
    };
    std::string dir = make_temp_dir("corpus");
    int i = 0;
    for (const cjpeg_case& c : cases) {
        std::string path = make_jpeg(dir, c.name, make_test_image(c.width, c.height, 3), c.arguments);
        if (path.empty()) {
            std::fprintf(stderr, "cjpeg failed for %s\n", c.name);
            std::exit(1);
        }
        bytes jpeg = read_file(path);
        // Two command lines per file, so that every mode and info level
        // appears in the corpus.
        for (int k = 0; k < 2; ++k, ++i) {
            put(std::string("cjpeg_") + c.name + "_" + std::to_string(k), fuzz_option_byte(i % 5, i % 6, i % 7 == 6 ? 6 + i % 2 : i % 6), jpeg);
        }
    }
}

void segment_lists() {
    const uint8_t level3 = fuzz_option_byte(0, 3, 0);
    const uint8_t level5_block = fuzz_option_byte(3, 5, 0);

    put("seg_soi_eoi", level3, jpeg_builder().soi().eoi().eoi().data);
    put("seg_junk_before_soi", level3, jpeg_builder().raw({0x00, 0xFF, 0xFF, 0xD8}).soi().eoi().data);

    jpeg_builder flat = tables_and_frame(16, 8, THREE_1X1);
    flat.sos(THREE_SCAN).raw(flat_mcus(2)).eoi();
    put("seg_flat_two_mcus", level3, flat.data);
    put("seg_flat_two_mcus_block", level5_block, flat.data);

    jpeg_builder restart = tables_and_frame(16, 16, THREE_1X1);
    restart.dri(1).sos(THREE_SCAN);
    for (int m = 0; m < 4; ++m) {
        if (m > 0) restart.marker(static_cast<uint8_t>(0xD0 + (m - 1) % 8));
        restart.raw(flat_mcus(1));
    }
    restart.eoi();
    put("seg_restart_each_mcu", level5_block, restart.data);
    put("seg_restart_each_mcu_eighth", fuzz_option_byte(4, 5, 2), restart.data);

    jpeg_builder misc;
    misc.soi().app0_jfif(1, 2).com("fuzz seed").segment(0xE1, bytes(40, 0x45)).dnl(8);
    const bytes frame = tables_and_frame(8, 8, THREE_1X1).data;
    misc.raw(bytes(frame.begin() + 2, frame.end()));  // without its SOI
    misc.sos(THREE_SCAN).raw(flat_mcus(1)).dnl(8).eoi();
    put("seg_misc_segments", fuzz_option_byte(1, 4, 6), misc.data);

    jpeg_builder non_interleaved = tables_and_frame(8, 8, THREE_1X1);
    non_interleaved.sos({{1, 0, 0}}).raw({0x28, 0x00}).eoi();
    put("seg_non_interleaved", level3, non_interleaved.data);

    jpeg_builder four = tables_and_frame(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 1, 1, 1}});
    four.sos({{1, 0, 0}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}).raw(flat_mcus(1)).eoi();
    put("seg_four_components", level3, four.data);

    jpeg_builder mixed = tables_and_frame(24, 16, {{1, 3, 1, 0}, {2, 1, 2, 1}, {3, 1, 1, 1}});
    mixed.sos(THREE_SCAN).raw(flat_mcus(1, 3, 3)).eoi();
    put("seg_mixed_factors", fuzz_option_byte(2, 3, 7), mixed.data);

    // The scan names one chroma component twice and leaves out a 3x1 one:
    // a fast 2x2 layout in a strip rounded to hmax 3.
    jpeg_builder repeated;
    repeated.soi().dqt8(0, 1).dht(0x00, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0})
        .dht(0x10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0})
        .sof0(20, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 3, 1, 0}})
        .sos({{1, 0, 0}, {2, 0, 0}, {2, 0, 0}}).raw(bytes(3, 0)).eoi();
    put("seg_scan_repeats_chroma", fuzz_option_byte(0, 0, 0), repeated.data);

    // A comment longer than the console line buffer, and a DNL between
    // the frame and the scan that changes the height.
    jpeg_builder long_comment;
    long_comment.soi().com(std::string(700, 'c') + "\x83\x5C").dnl(4);
    const bytes small = tables_and_frame(8, 8, THREE_1X1).data;
    long_comment.raw(bytes(small.begin() + 2, small.end())).dnl(16);
    long_comment.sos(THREE_SCAN).raw(flat_mcus(2)).com("after").eoi();
    put("seg_long_comment_dnl", fuzz_option_byte(0, 0, 0), long_comment.data);

    jpeg_builder overfull;
    overfull.soi().dqt8(0).dht(0x00, {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7})
        .dht(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0})
        .sof0(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}).sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}).raw({0x00, 0x7F, 0xFF, 0x00}).eoi();
    put("seg_overfull_tables", level3, overfull.data);

    put("seg_progressive", level3, jpeg_builder().soi().segment(0xC2, bytes(15, 1)).eoi().data);
    put("seg_arithmetic", level3, jpeg_builder().soi().segment(0xC9, bytes(15, 1)).eoi().data);
    put("seg_long_app1", level3, jpeg_builder().soi().segment(0xE1, bytes(4096, 0x11)).eoi().data);
    put("seg_too_long_com", level3, jpeg_builder().soi().segment_with_length(0xFE, 4099, bytes(8, 0x41)).eoi().data);
    put("seg_short_sof", level3, jpeg_builder().soi().dqt8(0).segment(0xC0, {8, 0, 8}).eoi().data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirano_make_corpus DIR\n");
        return 2;
    }
    out_dir = argv[1];
    cjpeg_files();
    segment_lists();
    long_scans();
    std::printf("%d files in %s\n", written, out_dir.c_str());
    return 0;
}
