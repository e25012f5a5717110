// The window's process: SDL2 on X11 or Wayland, the board's frames from
// shared memory, the keys back to the viewer over their socket.

#include "window/window_child.h"
#include "window/window_place.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <vector>
#include <initializer_list>
#include <string>

namespace {

// SDL2 and what it pulls in (the window systems, the sound servers) are
// about 50 libraries. The viewer's process never maps them: only this
// child loads SDL, so a run starts as fast as mirano does.
struct sdl_functions {
    decltype(&SDL_SetHint) set_hint;
    decltype(&SDL_Init) init;
    decltype(&SDL_GetError) get_error;
    decltype(&SDL_GetDisplayUsableBounds) get_display_usable_bounds;
    decltype(&SDL_GetCurrentDisplayMode) get_current_display_mode;
    decltype(&SDL_CreateWindow) create_window;
    decltype(&SDL_GetWindowBordersSize) get_window_borders_size;
    decltype(&SDL_GetWindowFlags) get_window_flags;
    decltype(&SDL_RestoreWindow) restore_window;
    decltype(&SDL_SetWindowSize) set_window_size;
    decltype(&SDL_SetWindowPosition) set_window_position;
    decltype(&SDL_SetWindowTitle) set_window_title;
    decltype(&SDL_CreateRenderer) create_renderer;
    decltype(&SDL_RenderSetLogicalSize) render_set_logical_size;
    decltype(&SDL_CreateTexture) create_texture;
    decltype(&SDL_UpdateTexture) update_texture;
    decltype(&SDL_SetRenderDrawColor) set_render_draw_color;
    decltype(&SDL_RenderClear) render_clear;
    decltype(&SDL_RenderCopy) render_copy;
    decltype(&SDL_RenderPresent) render_present;
    decltype(&SDL_PollEvent) poll_event;
    decltype(&SDL_GetCurrentVideoDriver) get_current_video_driver;
    decltype(&SDL_WaitEvent) wait_event;
    decltype(&SDL_WaitEventTimeout) wait_event_timeout;
};
sdl_functions sdl;

constexpr int64_t DEFAULT_REFRESH_HZ = 60;
// How often the child looks for frames and commands between display frames,
// and how often once none has come for a while (the key wait).
constexpr int SERVE_INTERVAL_MS = 4;
constexpr int IDLE_INTERVAL_MS = 50;
constexpr int64_t IDLE_AFTER_NS = 1000000000;
constexpr int MONITOR_HEIGHT = SCREEN_WIDTH * 3 / 4;  // 480: the 4:3 screen
// A window manager tells the frame of a new window as it maps it: the
// window is fitted to the frames it tells within this time.
constexpr int64_t FRAME_KNOWN_WITHIN_NS = 1000000000;

int channel_fd = -1;

void send_bytes(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = send(channel_fd, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

[[noreturn]] void fail(const std::string& why) {
    std::string message = std::string(1, EVENT_FAILED) + "no window (" + why + ")\n";
    send_bytes(message.data(), message.size());
    _exit(1);
}

template <typename F>
bool bind_symbol(void* library, F* function, const char* name) {
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

void load_sdl() {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(dlerror());
    bool ok = true;
    auto bind = [&](auto* function, const char* name) { ok = bind_symbol(library, function, name) && ok; };
    bind(&sdl.set_hint, "SDL_SetHint");
    bind(&sdl.init, "SDL_Init");
    bind(&sdl.get_error, "SDL_GetError");
    bind(&sdl.get_display_usable_bounds, "SDL_GetDisplayUsableBounds");
    bind(&sdl.get_current_display_mode, "SDL_GetCurrentDisplayMode");
    bind(&sdl.create_window, "SDL_CreateWindow");
    bind(&sdl.get_window_borders_size, "SDL_GetWindowBordersSize");
    bind(&sdl.get_window_flags, "SDL_GetWindowFlags");
    bind(&sdl.restore_window, "SDL_RestoreWindow");
    bind(&sdl.set_window_size, "SDL_SetWindowSize");
    bind(&sdl.set_window_position, "SDL_SetWindowPosition");
    bind(&sdl.set_window_title, "SDL_SetWindowTitle");
    bind(&sdl.create_renderer, "SDL_CreateRenderer");
    bind(&sdl.render_set_logical_size, "SDL_RenderSetLogicalSize");
    bind(&sdl.create_texture, "SDL_CreateTexture");
    bind(&sdl.update_texture, "SDL_UpdateTexture");
    bind(&sdl.set_render_draw_color, "SDL_SetRenderDrawColor");
    bind(&sdl.render_clear, "SDL_RenderClear");
    bind(&sdl.render_copy, "SDL_RenderCopy");
    bind(&sdl.render_present, "SDL_RenderPresent");
    bind(&sdl.poll_event, "SDL_PollEvent");
    bind(&sdl.get_current_video_driver, "SDL_GetCurrentVideoDriver");
    bind(&sdl.wait_event, "SDL_WaitEvent");
    bind(&sdl.wait_event_timeout, "SDL_WaitEventTimeout");
    if (!ok) fail("libSDL2-2.0.so.0 lacks a function");
}

// SDL asks the session bus about input methods and the screen saver. With
// no bus to be found, libdbus would start one of its own (dbus-launch and
// a dbus-daemon), which outlives the window; a bus the user has is used.
// An address of no known kind makes the connection fail at once.
void keep_off_a_new_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0' && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// The child leaves the viewer's terminal, streams and files alone: a shell
// or a script waiting for the viewer's output is not kept waiting by a
// window that outlives the run, and Ctrl-C in the terminal reaches the
// viewer only (which then closes the window by going away).
void leave_the_viewer(int channel) {
    setsid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    constexpr int CHANNEL = 3;
    if (channel != CHANNEL) {
        dup2(channel, CHANNEL);
        close(channel);
    }
    fcntl(CHANNEL, F_SETFD, FD_CLOEXEC);
    close_range(CHANNEL + 1, ~0U, 0);
    channel_fd = CHANNEL;
    keep_off_a_new_session_bus();
}

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The X server's own view of the keyboard, through a connection of ours to
// the display SDL uses (libX11 is SDL's, already loaded): SDL's keyboard
// state knows only the presses it has seen.
struct held_keys {
    void* display;
    int (*query_keymap)(void*, char*);
    char down[32];  // X key codes down at the focus and not released since
    bool any;
};

void keys_held_at_focus(held_keys& h) {
    const char* driver = sdl.get_current_video_driver();
    if (h.display == nullptr && driver != nullptr && std::strcmp(driver, "x11") == 0) {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        auto open_display = x11 != nullptr ? reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay")) : nullptr;
        h.query_keymap = x11 != nullptr ? reinterpret_cast<int (*)(void*, char*)>(dlsym(x11, "XQueryKeymap")) : nullptr;
        if (open_display != nullptr && h.query_keymap != nullptr) h.display = open_display(nullptr);
    }
    h.any = h.display != nullptr && h.query_keymap(h.display, h.down) != 0;
}

// True while a key that was down at the focus is still down.
bool keys_still_held(held_keys& h) {
    if (!h.any) return false;
    char now[32];
    if (h.query_keymap(h.display, now) == 0) {
        h.any = false;
        return false;
    }
    h.any = false;
    for (int i = 0; i < 32; ++i) {
        h.down[i] = static_cast<char>(h.down[i] & now[i]);
        h.any = h.any || h.down[i] != 0;
    }
    return h.any;
}

// The code the viewer's key read returns for this key, as the PC-9801's
// console gives it: ESC is 27, a character key its character, any other key
// (arrows, function keys) 0. Modifier keys alone are no keys. -1: none.
int key_code(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
        return -1;
    default:
        break;
    }
    if (key.sym > 0 && key.sym < 128) return static_cast<int>(key.sym);
    return 0;
}

struct window_parts {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int screen_height;  // logical: 400, or 480 in the monitor's aspect
    int64_t frame_ns;
    desktop_area area;  // the work area
    window_place_result placed;
    window_frame_sizes frame;  // the frame it was placed with
    bool restored;             // from a maximised state of the window manager's
    int64_t fitting_until_ns;  // 0 once the window manager has had its time
};

// Once the window manager has told its frame: the largest whole multiple of
// the board that fits the work area with the frame, placed there. Some
// window managers (xfwm4) maximise a window whose frame would not fit the
// screen, which then takes no size of ours: it is restored first, and
// fitted to the frame it has then. Without a frame (no window manager, or
// one that says nothing) the first place stands.
void fit_to_frame(window_parts& w) {
    if (w.fitting_until_ns == 0) return;
    if (now_ns() > w.fitting_until_ns) {
        w.fitting_until_ns = 0;
        return;
    }
    if ((sdl.get_window_flags(w.window) & SDL_WINDOW_MAXIMIZED) != 0) {
        if (!w.restored) sdl.restore_window(w.window);
        w.restored = true;
        return;
    }
    window_frame_sizes frame{0, 0, 0, 0};
    if (sdl.get_window_borders_size(w.window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return;
    if ((frame.top | frame.left | frame.bottom | frame.right) == 0 ||
        (frame.top == w.frame.top && frame.left == w.frame.left && frame.bottom == w.frame.bottom &&
         frame.right == w.frame.right))
        return;
    w.frame = frame;
    const window_place_result framed = place_window(w.area, frame, SCREEN_WIDTH, w.screen_height);
    if (framed.scale != w.placed.scale)
        sdl.set_window_size(w.window, SCREEN_WIDTH * framed.scale, w.screen_height * framed.scale);
    if (framed.scale != w.placed.scale || framed.x != w.placed.x || framed.y != w.placed.y)
        sdl.set_window_position(w.window, framed.x, framed.y);
    w.placed = framed;
}

// The displays the environment names, as the note of a failure says them:
// SDL's own message does not say which display it could not open.
std::string displays_named() {
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') continue;
        if (!named.empty()) named += ", ";
        named += std::string(variable) + "=" + value;
    }
    return named;
}

window_parts open_window(const char* title, bool monitor_aspect) {
    // A desktop's window systems only: a display that cannot be reached
    // must not end in SDL's off-screen or console drivers. SDL_VIDEODRIVER
    // in the environment still decides.
    sdl.set_hint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // SDL's own SIGINT handler would turn Ctrl-C into a close.
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.set_hint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SDL's software renderer: a 640 x 400 picture scaled by whole numbers
    // needs no GPU, and an OpenGL start (about 100 ms with Mesa) would
    // delay the first picture. The environment (SDL_RENDER_DRIVER) may
    // still choose another.
    sdl.set_hint(SDL_HINT_RENDER_DRIVER, "software");
    sdl.set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl.set_hint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (sdl.init(SDL_INIT_VIDEO) != 0) fail(std::string("SDL: ") + sdl.get_error() + "; " + displays_named());

    window_parts w{};
    w.screen_height = monitor_aspect ? MONITOR_HEIGHT : SCREEN_HEIGHT;
    SDL_Rect usable{0, 0, SCREEN_WIDTH, w.screen_height};
    if (sdl.get_display_usable_bounds(0, &usable) != 0) usable = SDL_Rect{0, 0, SCREEN_WIDTH, w.screen_height};
    SDL_DisplayMode mode{};
    int64_t hz = DEFAULT_REFRESH_HZ;
    if (sdl.get_current_display_mode(0, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    w.frame_ns = 1000000000 / hz;

    // The window manager's frame is known only once the window is mapped,
    // and sometimes a little later: the window opens at the size that fits
    // without one, and is fitted to its frame when the frame is known.
    w.area = desktop_area{usable.x, usable.y, usable.w, usable.h};
    w.placed = place_window(w.area, {0, 0, 0, 0}, SCREEN_WIDTH, w.screen_height);
    w.window = sdl.create_window(title, w.placed.x, w.placed.y, SCREEN_WIDTH * w.placed.scale,
                                 w.screen_height * w.placed.scale, SDL_WINDOW_RESIZABLE);
    if (w.window == nullptr) fail(sdl.get_error());
    w.fitting_until_ns = now_ns() + FRAME_KNOWN_WITHIN_NS;
    w.renderer = sdl.create_renderer(w.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (w.renderer == nullptr) w.renderer = sdl.create_renderer(w.window, -1, 0);
    if (w.renderer == nullptr) fail(sdl.get_error());
    // A resized window keeps the board's shape, with black bars.
    if (sdl.render_set_logical_size(w.renderer, SCREEN_WIDTH, w.screen_height) != 0) fail(sdl.get_error());
    w.texture = sdl.create_texture(w.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH,
                                   SCREEN_HEIGHT);
    if (w.texture == nullptr) fail(sdl.get_error());
    return w;
}

// Window events that change what is on the screen (focus and the pointer
// coming and going do not).
bool needs_redraw(uint8_t window_event) {
    switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        return true;
    default:
        return false;
    }
}

void draw(const window_parts& w, const window_frame& frame) {
    sdl.set_render_draw_color(w.renderer, 0, 0, 0, 255);
    sdl.render_clear(w.renderer);
    if (frame.display_on || frame.text_on) {
        SDL_Rect screen{0, 0, SCREEN_WIDTH, w.screen_height};
        sdl.render_copy(w.renderer, w.texture, nullptr, &screen);
    }
    sdl.render_present(w.renderer);
}

// The viewer's commands that have fully arrived; the rest stays for later.
void take_commands(const window_parts& w, std::string& commands, bool* kept, bool* close_on_key) {
    size_t used = 0;
    while (used < commands.size()) {
        char command = commands[used];
        if (command == COMMAND_TITLE) {
            size_t end = commands.find('\0', used);
            if (end == std::string::npos) break;
            sdl.set_window_title(w.window, commands.c_str() + used + 1);
            used = end + 1;
            continue;
        }
        if (command == COMMAND_KEEP) *kept = true;
        if (command == COMMAND_KEEP_UNTIL_KEY) *kept = *close_on_key = true;
        ++used;
    }
    commands.erase(0, used);
}

// GNU Unifont's bitmaps, 8 x 16 or 16 x 16 pixels a character, the
// Japanese forms over the rest: the text screen's characters, unsmoothed.
constexpr const char* UNIFONT_FILES[] = {"/usr/share/unifont/unifont.hex", "/usr/share/unifont/unifont_jp.hex"};
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;

struct glyph {
    uint16_t rows[CELL_HEIGHT];  // the leftmost pixel in the top bit
    uint8_t width;               // 8 or 16
};

// A font file in memory and where each character's line starts: a glyph
// is read from its line when first drawn, so the first picture does not
// wait for the 60,000 glyphs to be read.
struct font_file {
    std::string text;
    std::vector<std::pair<uint32_t, uint32_t>> lines;  // character, offset
};
font_file fonts[2];
bool fonts_loaded = false;
std::unordered_map<uint32_t, glyph> glyphs;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void load_fonts() {
    fonts_loaded = true;
    for (int f = 0; f < 2; ++f) {
        std::ifstream in(UNIFONT_FILES[f], std::ios::binary);
        fonts[f].text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::string& text = fonts[f].text;
        size_t at = 0;
        while (at < text.size()) {
            uint32_t character = 0;
            size_t i = at;
            for (int v; i < text.size() && (v = hex_value(text[i])) >= 0; ++i) character = character << 4 | static_cast<uint32_t>(v);
            if (i < text.size() && text[i] == ':') fonts[f].lines.push_back({character, static_cast<uint32_t>(i + 1)});
            size_t end = text.find('\n', at);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        std::sort(fonts[f].lines.begin(), fonts[f].lines.end());
    }
}

// The glyph of a character, the Japanese form first; nullptr when the
// font has none.
const glyph* find_glyph(uint32_t character) {
    if (!fonts_loaded) load_fonts();
    auto known = glyphs.find(character);
    if (known != glyphs.end()) return &known->second;
    for (int f = 1; f >= 0; --f) {
        const auto& lines = fonts[f].lines;
        auto line = std::lower_bound(lines.begin(), lines.end(), std::make_pair(character, uint32_t{0}));
        if (line == lines.end() || line->first != character) continue;
        const std::string& text = fonts[f].text;
        size_t start = line->second;
        size_t digits = 0;
        while (start + digits < text.size() && hex_value(text[start + digits]) >= 0) ++digits;
        if (digits != 32 && digits != 64) continue;
        glyph g{};
        g.width = digits == 32 ? 8 : 16;
        const size_t per_row = g.width / 4;
        for (int r = 0; r < CELL_HEIGHT; ++r) {
            uint32_t bits = 0;
            for (size_t d = 0; d < per_row; ++d) bits = bits << 4 | static_cast<uint32_t>(hex_value(text[start + r * per_row + d]));
            g.rows[r] = static_cast<uint16_t>(bits << (16 - g.width));
        }
        return &(glyphs[character] = g);
    }
    return nullptr;
}

// The character a cell's Shift-JIS code stands for (Microsoft's CP932, as
// the viewer writes), or 0 when it stands for none.
uint32_t character_of(uint16_t code, bool double_byte) {
    static std::unordered_map<uint16_t, uint32_t> known;
    static iconv_t cd = iconv_open("UTF-32LE", "CP932");
    auto found = known.find(code);
    if (found != known.end()) return found->second;
    uint32_t character = 0;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        char in_bytes[2] = {static_cast<char>(double_byte ? code >> 8 : code), static_cast<char>(code & 0xFF)};
        char* in = double_byte ? in_bytes : in_bytes + 1;
        size_t in_left = double_byte ? 2 : 1;
        char out_bytes[8];
        char* out = out_bytes;
        size_t out_left = sizeof out_bytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) && out_left == 4)
            std::memcpy(&character, out_bytes, 4);
    }
    known[code] = character;
    return character;
}

// The picture as the monitor shows it: the board (black while its display
// is off) with the text screen's glyph pixels white over it, and the cursor
// as an underline in its cell.
// Without the fonts read yet, the board alone and false: the first picture
// is not held back by the fonts, and the text follows a frame later.
bool compose(const window_frame& frame, uint8_t* out, bool fonts_may_load) {
    constexpr size_t PICTURE = sizeof frame.picture;
    if (frame.display_on) std::memcpy(out, frame.picture, PICTURE);
    else std::memset(out, 0, PICTURE);
    if (!frame.text_on) return true;
    if (!fonts_loaded && !fonts_may_load) return false;
    auto light = [&](int x, int y) { std::memset(out + (static_cast<size_t>(y) * SCREEN_WIDTH + x) * 3, 255, 3); };
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const text_cell& cell = frame.text[row][column];
            if (cell.kind != CELL_SINGLE && cell.kind != CELL_DOUBLE_LEFT) continue;
            const glyph* g = find_glyph(character_of(cell.code, cell.kind == CELL_DOUBLE_LEFT));
            if (g == nullptr) continue;
            const int width = cell.kind == CELL_DOUBLE_LEFT ? 2 * CELL_WIDTH : CELL_WIDTH;
            for (int y = 0; y < CELL_HEIGHT; ++y)
                for (int x = 0; x < width && column * CELL_WIDTH + x < SCREEN_WIDTH; ++x)
                    if ((g->rows[y] & (0x8000u >> x)) != 0) light(column * CELL_WIDTH + x, row * CELL_HEIGHT + y);
        }
    int cursor_row = frame.cursor_row;
    int cursor_column = frame.cursor_column;
    if (cursor_column >= TEXT_COLUMNS) cursor_column = TEXT_COLUMNS - 1;
    if (cursor_row >= 0 && cursor_row < TEXT_ROWS && cursor_column >= 0)
        for (int y = CELL_HEIGHT - 2; y < CELL_HEIGHT; ++y)
            for (int x = 0; x < CELL_WIDTH; ++x) light(cursor_column * CELL_WIDTH + x, cursor_row * CELL_HEIGHT + y);
    return true;
}

// The X server or the compositor takes the window down with the
// connection; SDL's own tear-down could only fail on the way.
[[noreturn]] void close_window() { _exit(0); }

}  // namespace

// SDL's X11 window surface shares its pixels with the X server through a
// System V segment that it creates readable and writable by every local
// user (mode 0777), and it offers no setting against it. The executable
// exports this definition, so the library's call comes here: the segment
// is the owner's alone. The X server attaches it with the credentials of
// its client, the owner, so nothing else changes.
extern "C" int shmget(key_t key, size_t size, int flags) noexcept {
    return static_cast<int>(syscall(SYS_shmget, key, size, flags & ~0077));
}

void window_child_run(window_shared* shared, int channel, const char* title, bool monitor_aspect) {
    leave_the_viewer(channel);
    load_sdl();
    window_parts w = open_window(title, monitor_aspect);
    send_bytes(&EVENT_OPENED, 1);
    shared->wanted.store(1);

    uint32_t front_frame = 2;
    bool kept = false;  // the viewer has ended; the board stays on
    bool close_on_key = false;
    std::string commands;  // from the viewer, not yet taken
    std::vector<uint8_t> shown(sizeof(window_frame::picture));
    bool text_pending = false;  // the shown frame still lacks its text
    bool redraw = true;
    int64_t last_present = 0;
    int64_t last_frame = now_ns();
    held_keys held{};
    while (true) {
        SDL_Event event;
        while (sdl.poll_event(&event)) {
            // A key that was down when the window got the focus (held
            // since before the window opened, or pressed for another
            // window) comes as a press once the X server repeats it: no key
            // counts until every key down at that moment is up.
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                keys_held_at_focus(held);
            if (event.type == SDL_KEYDOWN && keys_still_held(held)) continue;
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                if (!kept) send_bytes(&EVENT_INTERRUPT, 1);
                close_window();
            }
            if (event.type == SDL_WINDOWEVENT && needs_redraw(event.window.event)) redraw = true;
            if (event.type == SDL_KEYDOWN && !event.key.repeat && kept && close_on_key &&
                key_code(event.key.keysym) >= 0)
                close_window();
            if (event.type == SDL_KEYDOWN && !event.key.repeat && !kept) {
                if ((event.key.keysym.mod & KMOD_CTRL) != 0 && event.key.keysym.sym == SDLK_c) {
                    send_bytes(&EVENT_INTERRUPT, 1);
                    close_window();
                }
                int code = key_code(event.key.keysym);
                if (code >= 0) {
                    char message[2] = {EVENT_KEY, static_cast<char>(code)};
                    send_bytes(message, sizeof message);
                }
            }
        }
        fit_to_frame(w);
        if (!kept) {
            char bytes[256];
            while (true) {
                ssize_t n = recv(channel_fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (n > 0) {
                    commands.append(bytes, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                // The viewer has ended: its last commands say whether the
                // window stays; with the board off, or ended, it closes.
                take_commands(w, commands, &kept, &close_on_key);
                if (!kept) close_window();
                break;
            }
            take_commands(w, commands, &kept, &close_on_key);
        }
        if ((shared->middle.load(std::memory_order_acquire) & FRAME_FRESH) != 0) {
            front_frame = shared->middle.exchange(front_frame, std::memory_order_acq_rel) & 3;
            last_frame = now_ns();
            const window_frame& frame = shared->frames[front_frame];
            if (frame.display_on || frame.text_on) {
                text_pending = !compose(frame, shown.data(), last_present != 0);
                sdl.update_texture(w.texture, nullptr, shown.data(), SCREEN_WIDTH * 3);
            }
            redraw = true;
        } else if (text_pending && last_present != 0) {
            text_pending = !compose(shared->frames[front_frame], shown.data(), true);
            sdl.update_texture(w.texture, nullptr, shown.data(), SCREEN_WIDTH * 3);
            redraw = true;
        }
        if (redraw) {
            draw(w, shared->frames[front_frame]);
            last_present = now_ns();
            redraw = false;
        }
        if (kept) {
            // Nothing more will come from the viewer: only the window's
            // own events (exposure, resizing, closing) remain, and the
            // frame, which comes with no event of its own.
            if (w.fitting_until_ns != 0) sdl.wait_event_timeout(nullptr, SERVE_INTERVAL_MS);
            else if ((shared->middle.load(std::memory_order_acquire) & FRAME_FRESH) == 0 && !text_pending &&
                     sdl.wait_event(nullptr) == 0)
                close_window();
            continue;
        }
        int64_t now = now_ns();
        if (now - last_present >= w.frame_ns) shared->wanted.store(1, std::memory_order_relaxed);
        // The window's events wake the child at once; the viewer's frames
        // are looked for every few milliseconds while they come, and
        // seldom while the viewer waits for its key.
        sdl.wait_event_timeout(nullptr, now - last_frame < IDLE_AFTER_NS ? SERVE_INTERVAL_MS : IDLE_INTERVAL_MS);
    }
}
