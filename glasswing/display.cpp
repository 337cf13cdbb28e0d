#include "glasswing/display.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "glasswing/bitmap_file.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/render_driver.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

std::unique_ptr<display> display_instance;
render_target* frame_target = nullptr;

namespace {

vector<int, 2>& desktop_cache() noexcept {
    static vector<int, 2> cache{-1, -1};
    return cache;
}

std::int32_t saturate(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Quads, clips and meshes are scaled only: no margin shift.
std::int32_t scale_coordinate(std::int32_t v, int scale) noexcept {
    return scale == 1 ? v : saturate(static_cast<std::int64_t>(v) * scale);
}

box<int, 2> scale_box(const box<int, 2>& b, int scale) noexcept {
    return {{scale_coordinate(b.min.x, scale), scale_coordinate(b.min.y, scale)},
            {scale_coordinate(b.max.x, scale), scale_coordinate(b.max.y, scale)}};
}

quad scale_quad(const quad& q, int scale) noexcept {
    quad r = q;
    for (quad_vertex& v : r) {
        v.x = scale_coordinate(v.x, scale);
        v.y = scale_coordinate(v.y, scale);
    }
    return r;
}

// Boxes land inside the margins: x * scale - margins.min.x, y * scale - margins.min.y.
box<float, 2> map_box(const box<float, 2>& b, const display_settings& s) noexcept {
    const float k = static_cast<float>(s.scale);
    const float dx = static_cast<float>(s.margins.min.x), dy = static_cast<float>(s.margins.min.y);
    if (s.scale == 1) return {{b.min.x - dx, b.min.y - dy}, {b.max.x - dx, b.max.y - dy}};
    return {{b.min.x * k - dx, b.min.y * k - dy}, {b.max.x * k - dx, b.max.y * k - dy}};
}

box<int, 2> map_box(const box<int, 2>& b, const display_settings& s) noexcept {
    const auto m = [&](int v, int margin) {
        return saturate(static_cast<std::int64_t>(v) * s.scale - static_cast<std::int64_t>(margin));
    };
    return {{m(b.min.x, s.margins.min.x), m(b.min.y, s.margins.min.y)},
            {m(b.max.x, s.margins.min.x), m(b.max.y, s.margins.min.y)}};
}

// The scaled copy of a mesh's vertices; it grows by 8/5 and never shrinks.
std::vector<quad_vertex>& mesh_scratch() {
    static std::vector<quad_vertex> scratch;
    return scratch;
}

bool same_geometry(const display_settings& a, const display_settings& b) noexcept {
    return a.size == b.size && a.min_size == b.min_size && a.max_size == b.max_size && a.pixel_size == b.pixel_size &&
           a.scale == b.scale;
}

bool same_window_mode(const display_settings& a, const display_settings& b) noexcept {
    return a.full_screen == b.full_screen && a.maximized == b.maximized && a.title == b.title &&
           a.fill_desktop == b.fill_desktop;
}

}  // namespace

vector<int, 2> desktop_size() {
    vector<int, 2>& cache = desktop_cache();
    if (cache.x < 0) {
        const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
        if (mode) {
            cache = {mode->w, mode->h};
        } else {
            log_error("Error getting desktop display mode: %s", SDL_GetError());
            cache = {640, 480};
        }
    }
    return cache;
}

void forget_desktop_size() noexcept { desktop_cache() = {-1, -1}; }

void release_native_bitmaps() {
    bitmap_data& head = bitmap_data::native_bitmap_list();
    while (head.next_linked() != &head) head.next_linked()->release_native_bitmap();
}

display::display() = default;

display::~display() {
    // Native bitmaps belong to the driver: they go before it.
    release_native_bitmaps();
    impl_.reset();
    if (frame_target == this) frame_target = nullptr;
}

void display::open(display_settings s) {
    calibrate_display_settings(s, desktop_size());
    // A scale below 1 cannot be drawn with; making the driver anew refuses it.
    if (impl_ && s.scale >= 1) {
        const display_settings& c = impl_->settings;
        if (same_geometry(s, c)) {
            if (s.driver == c.driver) {
                if (same_window_mode(s, c)) {
                    impl_->create_surfaces();
                    return;
                }
                if (reopen_in_place(s)) return;
            }
        } else if (s.driver == c.driver) {
            if (reopen_in_place(s)) return;
        }
    }
    recreate(s);
}

bool display::reopen_in_place(const display_settings& s) {
    log_debug("Reopening display...");
    const display_settings& c = impl_->settings;
    SDL_Window* window = impl_->window;
    if (s.is_resizable() != c.is_resizable()) {
        log_debug("Failed: cannot toggle resizable state.");
        return false;
    }
    if (s.full_screen) {
        if (!c.full_screen) {
            if (s.pixel_size != c.pixel_size) SDL_SetWindowSize(window, s.pixel_size.x, s.pixel_size.y);
            if (!SDL_SetWindowFullscreen(window, true)) {
                log_debug("Failed to toggle full-screen state.");
                return false;
            }
        }
        SDL_DisplayMode mode{};
        mode.displayID = SDL_GetPrimaryDisplay();
        mode.format = SDL_PIXELFORMAT_ARGB8888;
        mode.w = s.pixel_size.x;
        mode.h = s.pixel_size.y;
        mode.pixel_density = 1.0f;
        mode.refresh_rate = 0.0f;
        if (!SDL_SetWindowFullscreenMode(window, &mode)) {
            log_debug("Failed to set display mode.");
            return false;
        }
    } else {
        if (c.full_screen && !SDL_SetWindowFullscreen(window, false)) {
            log_debug("Failed to toggle full-screen state.");
            return false;
        }
        if (s.pixel_size != c.pixel_size || c.full_screen) SDL_SetWindowSize(window, s.pixel_size.x, s.pixel_size.y);
    }
    if (s.title != c.title) {
        log_debug("Setting window title to \"%s\".", s.title);
        SDL_SetWindowTitle(window, s.title.c_str());
    }
    log_debug("Successfully reopened display.");
    impl_->settings = s;
    // Window changes are carried out asynchronously by some video drivers; the surfaces are fitted
    // to the window once they are done.
    SDL_SyncWindow(window);
    impl_->create_surfaces();
    return true;
}

void display::recreate(const display_settings& s) {
    release_native_bitmaps();
    impl_.reset();

    std::vector<std::string> candidates;
    if (s.driver.empty()) {
        candidates.emplace_back("software");
    } else {
        candidates.push_back(s.driver);
        if (s.driver != "software") candidates.emplace_back("software");
    }
    for (const std::string& name : candidates) {
        const render_driver* entry = find_render_driver(name);
        if (!entry) continue;
        display_settings copy = s;
        copy.driver = entry->name;
        // Only the renderer's own failure moves on to a lower scale and then to the next driver;
        // anything else leaves.
        while (copy.scale >= 1) {
            try {
                impl_ = entry->factory(copy);
            } catch (const exception&) {
                impl_.reset();
            }
            if (impl_ || copy.scale == 1) break;
            --copy.scale;
        }
        if (impl_) return;
    }
    FENMOOR_THROW(exception());
}

native_bitmap* display::native_of(const bitmap& source) {
    bitmap_data* store = source.data();
    if (!store->native()) store->attach_native_bitmap(impl_->make_native_bitmap(source));
    return store->native();
}

void display::set_icon() {
    const bitmap icon = bitmap::from_image(load_bitmap("window_icon", fs::project_path() / "bitmaps"));
    const SDL_PixelFormat format = SDL_GetPixelFormatForMasks(32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
    SDL_Surface* surface = SDL_CreateSurface(icon.width(), icon.height(), format);
    if (!surface) throw std::bad_alloc();
    bitmap_data& store = *icon.data();
    store.allocate_pixels();
    for (int y = 0; y < icon.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     static_cast<std::ptrdiff_t>(y) * surface->pitch);
        // The transparency byte becomes alpha.
        for (int x = 0; x < icon.width(); ++x) row[x] = store.pixels(x, y) ^ 0xFF000000u;
    }
    if (impl_) SDL_SetWindowIcon(impl_->window, surface);
    SDL_DestroySurface(surface);
}

// ---------------------------------------------------------------------------------------------
// Render target.

void display::clear(int flags) {
    if (impl_) impl_->clear(flags);
}

void display::draw_bitmap(const bitmap& source, const box<float, 2>& dst, const box<float, 2>& src,
                          const draw_state& state) {
    if (!impl_) return;
    if (dst.width() == 0.0f || dst.height() == 0.0f || src.width() == 0.0f || src.height() == 0.0f) return;
    const box<float, 2> mapped = map_box(dst, impl_->settings);
    native_of(source)->draw(mapped, src, state);
}

void display::fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area, const draw_state& state) {
    if (!impl_) return;
    const vector<int, 2> s = impl_->settings.size;
    const box<float, 2> whole{{0.0f, 0.0f}, {static_cast<float>(s.x), static_cast<float>(s.y)}};
    impl_->fill_rect(map_box(area ? *area : whole, impl_->settings), color, state);
}

void display::render_reflection(const box<int, 2>& area, int mirror_row) {
    if (impl_) impl_->render_reflection(map_box(area, impl_->settings), mirror_row);
}

void display::render_quad(const quad& corners, const bitmap* source, const draw_state& state) {
    if (!impl_) return;
    native_bitmap* n = source ? native_of(*source) : nullptr;
    impl_->draw_textured_quad(scale_quad(corners, impl_->settings.scale), n, state);
}

void display::render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                                  const box<int, 2>& clip) {
    if (!impl_) return;
    const int k = impl_->settings.scale;
    native_bitmap* n = source ? native_of(*source) : nullptr;
    impl_->draw_quad(scale_quad(corners, k), n, state, scale_box(clip, k));
}

void display::render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                          const bitmap* source, const draw_state& state, const box<int, 2>& clip) {
    if (!impl_) return;
    const int k = impl_->settings.scale;
    const std::size_t n = vertices ? static_cast<std::size_t>(std::max(vertex_count, 0)) : 0;
    std::vector<quad_vertex>& scratch = mesh_scratch();
    if (n > scratch.size()) {
        if (n > scratch.capacity()) scratch.reserve(std::max(n, scratch.capacity() + scratch.capacity() * 3 / 5));
        scratch.resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        scratch[i] = vertices[i];
        scratch[i].x = scale_coordinate(vertices[i].x, k);
        scratch[i].y = scale_coordinate(vertices[i].y, k);
    }
    native_bitmap* nb = source ? native_of(*source) : nullptr;
    impl_->render_mesh(static_cast<int>(n), scratch.data(), index_count, indices, nb, state, scale_box(clip, k));
}

void display::present() {
    if (impl_) impl_->present();
}

vector<int, 2> display::size() const { return impl_ ? impl_->settings.size : vector<int, 2>{0, 0}; }

// ---------------------------------------------------------------------------------------------
// Process-wide operations.

void present_frame() {
    bitmap_data::start_frame();
    if (!frame_target) return;
    frame_target->present();
    frame_target->clear(clear_color);
}

bitmap capture_display() {
    if (!display_instance) return bitmap();
    display_impl* driver = display_instance->driver();
    const bitmap shot = driver ? driver->read_pixels() : bitmap();
    bitmap_data& store = *shot.data();
    // A read-back without pixels stands for a transparent picture of its size.
    if (store.size.x != 0 || store.size.y != 0) store.allocate_pixels();
    return bitmap::from_pixels(store.pixels);
}

void close_display() {
    std::unique_ptr<display> gone = std::move(display_instance);
    gone.reset();
    clear_draw_context_stack();
}

}  // namespace fenmoor::glasswing
