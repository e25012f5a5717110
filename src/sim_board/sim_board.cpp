// The simulated board. It keeps what the real one keeps: the controller's
// registers, the display flag, the row and column latches, the colour
// latches and the picture. Addresses outside 640 x 400 change nothing.

#include "sim_board/sim_board.h"

#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

// The shuffled stores are x86-64's, compiled where the decoder's vector
// code is (a build for the plain code alone, MIRANO_VECTOR=none, and 32-bit
// x86 leave them out).
#include "idct/vector_units.h"
#if MIRANO_COMPILE_SSE2
#include <immintrin.h>
#define SIM_BOARD_X86 1
#endif

#include "board/pixel.h"

// Zero-initialised: the 768 KB picture then takes no memory until drawn on.
sim_board_state sim_board;
namespace {
uint8_t program_picture[SCREEN_HEIGHT * SCREEN_WIDTH][3];
}
uint8_t (*sim_board_pixels)[3] = program_picture;

namespace {

// A run of planar pixels into the picture's packed R, G, B bytes.
[[gnu::always_inline]] inline void store_plain(uint8_t* to, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                               int n) {
    for (int i = 0; i < n; ++i) {
        to[3 * i] = r[i];
        to[3 * i + 1] = g[i];
        to[3 * i + 2] = b[i];
    }
}

// The same for grey, one plane for all three: each pixel's three bytes in
// one 4-byte store, whose fourth byte the next pixel's store overwrites.
[[gnu::always_inline]] inline void store_grey_plain(uint8_t* to, const uint8_t* grey, int n) {
    if (n <= 0) return;
    for (int i = 0; i + 1 < n; ++i) {
        const uint32_t v = grey[i] * 0x01010101u;
        std::memcpy(to + 3 * i, &v, sizeof v);
    }
    uint8_t* last = to + 3 * (n - 1);
    last[0] = last[1] = last[2] = grey[n - 1];
}

#ifdef SIM_BOARD_X86
// Byte j of the packed run's 16-byte piece q is byte 16q + j of the run:
// plane (16q + j) % 3 at pixel (16q + j) / 3. Each plane's shuffle picks
// its own bytes and zeroes the others.
constexpr int8_t pick(int q, int j, int plane) {
    const int at = 16 * q + j;
    return at % 3 == plane ? static_cast<int8_t>(at / 3) : int8_t{-128};
}
#define SIM_BOARD_MASK(q, p)                                                                               \
    _mm_setr_epi8(pick(q, 0, p), pick(q, 1, p), pick(q, 2, p), pick(q, 3, p), pick(q, 4, p), pick(q, 5, p), \
                  pick(q, 6, p), pick(q, 7, p), pick(q, 8, p), pick(q, 9, p), pick(q, 10, p), pick(q, 11, p), \
                  pick(q, 12, p), pick(q, 13, p), pick(q, 14, p), pick(q, 15, p))

[[gnu::target("ssse3")]] inline __m128i packed_piece(int q, __m128i r, __m128i g, __m128i b) {
    __m128i m[3][3] = {{SIM_BOARD_MASK(0, 0), SIM_BOARD_MASK(0, 1), SIM_BOARD_MASK(0, 2)},
                       {SIM_BOARD_MASK(1, 0), SIM_BOARD_MASK(1, 1), SIM_BOARD_MASK(1, 2)},
                       {SIM_BOARD_MASK(2, 0), SIM_BOARD_MASK(2, 1), SIM_BOARD_MASK(2, 2)}};
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, m[q][0]), _mm_shuffle_epi8(g, m[q][1])),
                        _mm_shuffle_epi8(b, m[q][2]));
}

// Sixteen pixels at a time by byte shuffles, then eight, then the rest.
[[gnu::target("ssse3")]] inline void store_shuffled(uint8_t* to, const uint8_t* r, const uint8_t* g,
                                                     const uint8_t* b, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i* out = reinterpret_cast<__m128i*>(to + 3 * i);
        _mm_storeu_si128(out, packed_piece(0, vr, vg, vb));
        _mm_storeu_si128(out + 1, packed_piece(1, vr, vg, vb));
        _mm_storeu_si128(out + 2, packed_piece(2, vr, vg, vb));
    }
    if (i + 8 <= n) {
        const __m128i vr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + i));
        const __m128i vg = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + i));
        const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i));
        __m128i* out = reinterpret_cast<__m128i*>(to + 3 * i);
        _mm_storeu_si128(out, packed_piece(0, vr, vg, vb));
        _mm_storel_epi64(out + 1, packed_piece(1, vr, vg, vb));
        i += 8;
    }
    store_plain(to + 3 * i, r + i, g + i, b + i, n - i);
}

// Grey, one plane for all three: byte j of piece q is pixel (16q + j) / 3.
constexpr int8_t pick_grey(int q, int j) {
    return static_cast<int8_t>((16 * q + j) / 3);
}
#define SIM_BOARD_GREY_MASK(q)                                                                            \
    _mm_setr_epi8(pick_grey(q, 0), pick_grey(q, 1), pick_grey(q, 2), pick_grey(q, 3), pick_grey(q, 4),   \
                  pick_grey(q, 5), pick_grey(q, 6), pick_grey(q, 7), pick_grey(q, 8), pick_grey(q, 9),   \
                  pick_grey(q, 10), pick_grey(q, 11), pick_grey(q, 12), pick_grey(q, 13), pick_grey(q, 14), \
                  pick_grey(q, 15))

[[gnu::target("ssse3")]] inline void store_grey_shuffled(uint8_t* to, const uint8_t* grey, int n) {
    const __m128i m0 = SIM_BOARD_GREY_MASK(0), m1 = SIM_BOARD_GREY_MASK(1), m2 = SIM_BOARD_GREY_MASK(2);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
        __m128i* out = reinterpret_cast<__m128i*>(to + 3 * i);
        _mm_storeu_si128(out, _mm_shuffle_epi8(v, m0));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(v, m1));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(v, m2));
    }
    if (i + 8 <= n) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey + i));
        __m128i* out = reinterpret_cast<__m128i*>(to + 3 * i);
        _mm_storeu_si128(out, _mm_shuffle_epi8(v, m0));
        _mm_storel_epi64(out + 1, _mm_shuffle_epi8(v, m1));
        i += 8;
    }
    store_grey_plain(to + 3 * i, grey + i, n - i);
}

// Eight bytes of a plane's row and eight of the next, in one register.
[[gnu::target("ssse3")]] inline __m128i two_rows_of_eight(const uint8_t* p, ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// Two rows of eight pixels, from planes `stride` bytes a row apart, in one
// set of shuffles: the second row's pixels are pixels 8-15 of the run.
[[gnu::target("ssse3")]] inline void store_shuffled_two_rows_of_eight(uint8_t* to, uint8_t* to_next,
                                                                       const uint8_t* r, const uint8_t* g,
                                                                       const uint8_t* b, ptrdiff_t stride) {
    const __m128i vr = two_rows_of_eight(r, stride), vg = two_rows_of_eight(g, stride),
                  vb = two_rows_of_eight(b, stride);
    const __m128i middle = packed_piece(1, vr, vg, vb);  // bytes 16-31: both rows' halves
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), packed_piece(0, vr, vg, vb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), middle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to_next), _mm_srli_si128(middle, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to_next + 8), packed_piece(2, vr, vg, vb));
}
#endif

// GREY: r, g and b are one plane.
template <bool SHUFFLE, bool GREY>
inline void store_run(uint8_t* to, const uint8_t* r, const uint8_t* g, const uint8_t* b, int n) {
#ifdef SIM_BOARD_X86
    if constexpr (SHUFFLE) {
        if constexpr (GREY) {
            store_grey_shuffled(to, r, n);
        } else {
            store_shuffled(to, r, g, b, n);
        }
        return;
    }
#endif
    if constexpr (GREY) {
        store_grey_plain(to, r, n);
    } else {
        store_plain(to, r, g, b, n);
    }
}

// The pixels of one on-screen row, columns column .. column + n - 1, all
// on the screen; N, when not 0, is n known in advance. Black written to a
// row still all black changes nothing, so nothing of such a row is stored
// before its first coloured pixel.
template <bool SHUFFLE, bool GREY, int N>
inline void store_row(uint32_t row, uint32_t column, int n, const uint8_t* r, const uint8_t* g,
                      const uint8_t* b) {
    const uint32_t at = row * SCREEN_WIDTH + column;
    if (!sim_board.row_drawn[row]) [[unlikely]] {
        int first = 0;
        while (first < n && (r[first] | g[first] | b[first]) == 0) ++first;
        if (first == n) return;
        sim_board_row_drawn(row);  // which may lay the picture out
        store_run<SHUFFLE, GREY>(sim_board_pixels[at + first], r + first, g + first, b + first, n - first);
        return;
    }
    store_run<SHUFFLE, GREY>(sim_board_pixels[at], r, g, b, N != 0 ? N : n);
}

// Whether rows row .. row + rows - 1 all lie on the screen and are drawn,
// eight of them a test (a true bool is the byte 1).
inline bool rows_drawn(uint32_t row, int rows) {
    if (row + rows > SCREEN_HEIGHT) return false;
    const bool* drawn = sim_board.row_drawn + row;
    int k = 0;
    for (; k + 8 <= rows; k += 8) {
        uint64_t eight;
        std::memcpy(&eight, drawn + k, sizeof eight);
        if (eight != 0x0101010101010101ull) return false;
    }
    for (; k < rows; ++k) {
        if (!drawn[k]) return false;
    }
    return true;
}

template <bool SHUFFLE, bool GREY, int N>
inline void store_rows_of(uint16_t row, int rows, uint16_t column, int shown, const uint8_t* r,
                          const uint8_t* g, const uint8_t* b, ptrdiff_t stride) {
    if constexpr (N != 0) {
        if (rows_drawn(row, rows)) {
            // The common case, every row on the screen and drawn: no test per row.
            uint8_t* to = sim_board_pixels[row * SCREEN_WIDTH + column];
            int k = 0;
#ifdef SIM_BOARD_X86
            if constexpr (SHUFFLE && !GREY && N == 8) {
                for (; k + 1 < rows; k += 2) {
                    const ptrdiff_t at = k * stride;
                    store_shuffled_two_rows_of_eight(to + k * (3 * SCREEN_WIDTH), to + (k + 1) * (3 * SCREEN_WIDTH),
                                                     r + at, g + at, b + at, stride);
                }
            }
#endif
            for (; k < rows; ++k) {
                const ptrdiff_t at = k * stride;
                store_run<SHUFFLE, GREY>(to + k * (3 * SCREEN_WIDTH), r + at, g + at, b + at, N);
            }
            return;
        }
    }
    for (int k = 0; k < rows; ++k) {
        const uint16_t y = static_cast<uint16_t>(row + k);
        if (y >= SCREEN_HEIGHT) continue;
        const ptrdiff_t at = k * stride;
        store_row<SHUFFLE, GREY, N>(y, column, shown, r + at, g + at, b + at);
    }
}

// The MCUs' widths have rows of fixed length, stored with no loop per row.
// Grey comes a row at a time, from the strips.
template <bool SHUFFLE, bool GREY>
inline void store_rows(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                       const uint8_t* g, const uint8_t* b, ptrdiff_t stride) {
    if (column >= SCREEN_WIDTH) return;
    const int shown = count < SCREEN_WIDTH - column ? count : SCREEN_WIDTH - column;
    if (!GREY && shown == 16) {
        store_rows_of<SHUFFLE, GREY, 16>(row, rows, column, shown, r, g, b, stride);
    } else if (!GREY && shown == 8) {
        store_rows_of<SHUFFLE, GREY, 8>(row, rows, column, shown, r, g, b, stride);
    } else {
        store_rows_of<SHUFFLE, GREY, 0>(row, rows, column, shown, r, g, b, stride);
    }
}

// Each whole, so that the shuffles are compiled in where the processor
// allows them, with no call per row.
[[gnu::flatten]] void store_rows_plain(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                                       const uint8_t* g, const uint8_t* b, ptrdiff_t stride) {
    if (r == g && g == b) {
        store_rows<false, true>(row, rows, column, count, r, g, b, stride);
    } else {
        store_rows<false, false>(row, rows, column, count, r, g, b, stride);
    }
}

#ifdef SIM_BOARD_X86
[[gnu::flatten, gnu::target("ssse3")]] void store_rows_shuffled(uint16_t row, int rows, uint16_t column,
                                                                int count, const uint8_t* r, const uint8_t* g,
                                                                const uint8_t* b, ptrdiff_t stride) {
    if (r == g && g == b) {
        store_rows<true, true>(row, rows, column, count, r, g, b, stride);
    } else {
        store_rows<true, false>(row, rows, column, count, r, g, b, stride);
    }
}
#endif

}  // namespace

void sim_board_out_pixels(uint16_t row, int rows, uint16_t column, int count, const uint8_t* r,
                          const uint8_t* g, const uint8_t* b, ptrdiff_t stride) {
    if (rows <= 0) return;
    if (count <= 0 || column + count > 65536) {
        expand_pixels<sim_board_out_word, sim_board_out_byte>(row, rows, column, count, r, g, b, stride);
        return;
    }
#ifdef SIM_BOARD_X86
    if (!sim_board.plain_stores && __builtin_cpu_supports("ssse3")) {
        store_rows_shuffled(row, rows, column, count, r, g, b, stride);
    } else {
        store_rows_plain(row, rows, column, count, r, g, b, stride);
    }
#else
    store_rows_plain(row, rows, column, count, r, g, b, stride);
#endif
    // The latches as the last row's last pixel leaves them; the row word
    // also works out, from the row's drawn state as it now stands, what a
    // further pixel on that row stores.
    const ptrdiff_t last = (rows - 1) * stride + count - 1;
    sim_board_out_word(PORT_Y, static_cast<uint16_t>(row + rows - 1));
    sim_board.column = static_cast<uint16_t>(column + count - 1);
    sim_board.red = r[last];
    sim_board.green = g[last];
}

// Address space for the lead and the large page beyond it, which starts on
// a 2 MB boundary wherever the kernel puts the area (a little over 4 MB, of
// which only what is drawn on is ever touched). Both calls are made once in
// a run. Refused, the picture stays where it is, on small pages.
void sim_board_set_up_memory() {
    sim_board.memory_set_up = true;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t reserved = SIM_BOARD_LEAD + 2 * SIM_BOARD_LARGE_PAGE;
    void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t large = (start + SIM_BOARD_LEAD + SIM_BOARD_LARGE_PAGE - 1) & ~(SIM_BOARD_LARGE_PAGE - 1);
    // Without large pages (a kernel that has none, or gives none on request)
    // the advice is refused or changes nothing, and the picture lies on
    // small pages here as well.
    madvise(reinterpret_cast<void*>(large), SIM_BOARD_LARGE_PAGE, MADV_HUGEPAGE);
    sim_board_pixels = reinterpret_cast<uint8_t(*)[3]>(large - SIM_BOARD_LEAD);
#endif
}

bool sim_board_display_on() {
    return sim_board.display_on;
}

const uint8_t* sim_board_picture() {
    // Laid out now if not yet, so that the picture stays where it is.
    if (!sim_board.memory_set_up) sim_board_set_up_memory();
    return &sim_board_pixels[0][0];
}

uint8_t sim_board_crtc_register(int r) {
    return sim_board.crtc[r & 255];
}

int sim_board_gdc_command() {
    return sim_board.gdc_written ? sim_board.gdc_command : -1;
}

// Rows never drawn on are all zero already, and their pages are left
// untouched.
void sim_board_reset() {
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        if (sim_board.row_drawn[row]) std::memset(sim_board_pixels[row * SCREEN_WIDTH], 0, 3 * SCREEN_WIDTH);
    }
    const bool set_up = sim_board.memory_set_up;
    std::memset(&sim_board, 0, sizeof sim_board);
    sim_board.memory_set_up = set_up;
}
