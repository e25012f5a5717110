#include "encode/png.h"

#include <dlfcn.h>
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

namespace {

// libpng and zlib cost a run as much to map and bind at start-up as
// decoding a small picture does, and most runs never make a PNG (only
// mirano-shot's file and pictures sent to terminals that take PNG do). So
// the library is loaded the first time a PNG is made. Each function used is
// named once in this list, which both declares its pointer (in namespace
// lib, under the library's own name and type) and binds it.
#define PNG_FUNCTIONS_USED(F)       \
    F(png_create_info_struct)       \
    F(png_create_write_struct)      \
    F(png_destroy_write_struct)     \
    F(png_get_io_ptr)               \
    F(png_set_IHDR)                 \
    F(png_set_compression_level)    \
    F(png_set_longjmp_fn)           \
    F(png_set_write_fn)             \
    F(png_write_end)                \
    F(png_write_info)               \
    F(png_write_row)

namespace lib {
#define DECLARE_POINTER(name) decltype(&::name) name = nullptr;
PNG_FUNCTIONS_USED(DECLARE_POINTER)
#undef DECLARE_POINTER
}  // namespace lib

// Why the library could not be loaded, for the message of a program that
// cannot do without it.
char load_problem[256] = "";

// The library of the headers built against, once; false when it or one of
// its functions is missing.
static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library's file name below names libpng 1.6");
bool load_png() {
#if defined(MIRANO_PNG_LINKED)
    // Linked in (a static build): bound as they are.
#define BIND_LINKED(name) lib::name = &::name;
    PNG_FUNCTIONS_USED(BIND_LINKED)
#undef BIND_LINKED
    return true;
#else
    static int loaded = 0;  // 1 bound, -1 failed
    if (loaded != 0) return loaded > 0;
    loaded = -1;
    void* library = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        std::snprintf(load_problem, sizeof load_problem, "%s", why != nullptr ? why : "libpng16.so.16 not found");
        return false;
    }
    bool ok = true;
#define BIND_POINTER(name)                                                   \
    lib::name = reinterpret_cast<decltype(lib::name)>(dlsym(library, #name)); \
    ok = ok && lib::name != nullptr;
    PNG_FUNCTIONS_USED(BIND_POINTER)
#undef BIND_POINTER
    if (ok) loaded = 1;
    else std::snprintf(load_problem, sizeof load_problem, "libpng16.so.16 lacks a function");
    return ok;
#endif
}

void append_data(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(lib::png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

}  // namespace

const char* png_library_problem() {
    return load_png() ? nullptr : load_problem;
}

bool encode_png(const uint8_t* rgb, int width, int height, png_purpose purpose, std::string* out) {
    if (!load_png()) return false;
    png_structp png = lib::png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = lib::png_create_info_struct(png);
    if (info == nullptr) {
        lib::png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const size_t kept = out->size();
    // png_jmpbuf(png), through the bound function.
    if (setjmp(*lib::png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib::png_destroy_write_struct(&png, &info);
        out->resize(kept);
        return false;
    }
    lib::png_set_write_fn(png, out, append_data, no_flush);
    if (purpose == PNG_FOR_TERMINAL) lib::png_set_compression_level(png, 1);
    lib::png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                      PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib::png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) lib::png_write_row(png, rgb + static_cast<size_t>(y) * stride);
    lib::png_write_end(png, nullptr);
    lib::png_destroy_write_struct(&png, &info);
    return true;
}
