#include "glasswing/software/sw_driver.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/quads.hpp"
#include "glasswing/software/raster.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing::software_driver {

namespace {

// Float to int truncating toward zero; values beyond the int range saturate and NaN gives 0.
int truncate_coordinate(float f) noexcept {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(f);
}

// Resizes a buffer keeping the words that stay; new words are 0 and the capacity grows by at least
// 8/5 so that a window being dragged larger does not reallocate on every step.
void resize_words(std::vector<std::uint32_t>& v, std::size_t n) {
    if (n > v.capacity()) v.reserve(std::max(n, v.capacity() + v.capacity() * 3 / 5));
    v.resize(n, 0u);
}

// The pixels of the quad's bounding box inside the limit: what a draw of it reads at most.
std::size_t covered_pixels(const quad& corners, const box<int, 2>& limit) noexcept {
    std::int64_t x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const quad_vertex& v : corners) {
        x0 = std::min<std::int64_t>(x0, v.x);
        x1 = std::max<std::int64_t>(x1, v.x);
        y0 = std::min<std::int64_t>(y0, v.y);
        y1 = std::max<std::int64_t>(y1, v.y);
    }
    const std::int64_t w = std::min<std::int64_t>(x1 >> 16, limit.max.x) - std::max<std::int64_t>(x0 >> 16, limit.min.x);
    const std::int64_t h = std::min<std::int64_t>(y1 >> 16, limit.max.y) - std::max<std::int64_t>(y0 >> 16, limit.min.y);
    return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
}

}  // namespace

std::uint32_t& reflection_frame_counter() noexcept {
    static std::uint32_t counter = 0;
    return counter;
}

sw_display_impl::sw_display_impl(const display_settings& s) : display_impl(s) {
    window = display_settings::create_window(s, 0);
    if (!window) {
        log_error("Failed to create window.");
        FENMOOR_THROW(exception());
    }
    renderer_ = SDL_CreateRenderer(window, nullptr);
    if (!renderer_) {
        // The base destroys the window as the half-built driver unwinds.
        log_error("Failed to create renderer.");
        FENMOOR_THROW(exception());
    }
    log_info("Created renderer.");
    SDL_PumpEvents();
    create_surfaces();
    SDL_AddEventWatch(&sw_display_impl::watch_window_events, this);
}

sw_display_impl::~sw_display_impl() {
    SDL_RemoveEventWatch(&sw_display_impl::watch_window_events, this);
    // The texture belongs to the renderer, so it goes first; the base then destroys the window.
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
}

void sw_display_impl::create_surfaces() {
    log_debug("Getting new window surface.");
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer_, &w, &h)) w = h = 0;
    w = std::max(w, 0);
    h = std::max(h, 0);
    log_debug("Creating %sx%s texture...", w, h);
    SDL_Texture* fresh = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = fresh;
    if (!texture_) log_error("Failed to create off-screen texture.");
    // The texture is drawn 1:1 over the output, where nearest sampling gives the same pixels as
    // linear filtering at a fraction of its cost (an OpenGL renderer in software filters every pixel).
    else SDL_SetTextureScaleMode(texture_, SDL_SCALEMODE_NEAREST);
    width_ = w;
    height_ = h;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    resize_words(color_, n);
    resize_words(light_, n);
    shown_.clear();
    shown_valid_ = false;
    sent_from_color_ = false;
    must_send_ = true;
}

bool sw_display_impl::watch_window_events(void* self, SDL_Event* event) {
    auto* driver = static_cast<sw_display_impl*>(self);
    if (driver->is_own_window_event(*event)) driver->must_send_ = true;
    return true;
}

bool sw_display_impl::showing_color_buffer() const {
    if (sent_from_color_) return color_draws_ == draws_when_sent_;
    return shown_valid_ && shown_ == color_;
}

std::unique_ptr<native_bitmap> sw_display_impl::make_native_bitmap(const bitmap& source) {
    return std::make_unique<sw_bitmap>(source.data(), this);
}

void sw_display_impl::fill_rect(const box<float, 2>& rectangle, std::uint32_t color, const draw_state& state) {
    box<int, 2> r{{truncate_coordinate(rectangle.min.x), truncate_coordinate(rectangle.min.y)},
                  {truncate_coordinate(rectangle.max.x), truncate_coordinate(rectangle.max.y)}};
    // The display hands over rectangles inside the window; staying inside the buffers is made
    // sure of here all the same, since a fill loses nothing by being cut to them.
    r = intersection(r, bounds());
    if (r.empty()) return;
    ++color_draws_;
    fill_rect_pixels(color_.data(), light_.data(), width_, color, r.min.x, r.min.y, r.max.x, r.max.y, state);
}

void sw_display_impl::draw_clipped(const quad& corners, native_bitmap* source, const draw_state& st,
                                   const box<int, 2>* clip) {
    if (st.mode < 0 || st.mode > 6) return;
    // Quads come from game code unclipped; the walk is cut to the buffers, and inside them the
    // pixels are exactly those of the unclipped walk.
    box<int, 2> limit = bounds();
    if (clip) limit = intersection(limit, *clip);
    if (limit.empty()) return;
    ++color_draws_;
    bitmap_data* store = source ? source->data() : nullptr;
    if (store) {
        // Each side reads the store's recoloured copy when the cache has one (or makes one, for a
        // recolouring that keeps being drawn), else the store's own pixels recoloured as they are
        // read. The unlit side is not read when only lit places can show (an all-zero unlit matrix
        // in modes 0 and 1), and a side with the lit side's matrix reads what the lit side reads.
        const std::size_t drawn = covered_pixels(corners, limit);
        struct side {
            shared_pixels held;
            source_recolor recolor;
            const std::uint32_t* words = nullptr;
            const source_recolor* through = nullptr;
        };
        const auto read = [&](const color_matrix& m, side& s) {
            const pixel_transform key(m, st.alpha);
            s.held = store->reusable_transform(key, drawn);
            if (s.held) {
                s.words = s.held->data();
            } else {
                s.recolor = source_recolor(m, st.alpha);
                s.words = store->pixels.data();
                s.through = &s.recolor;
            }
        };
        side lit, unlit;
        read(st.lit, lit);
        const side* unlit_side = nullptr;
        if (!(st.unlit.is_zero() && (st.mode == blend_over || st.mode == blend_add))) {
            if (st.unlit == st.lit) {
                unlit_side = &lit;
            } else {
                read(st.unlit, unlit);
                unlit_side = &unlit;
            }
        }
        render_textured_quad(color_.data(), light_.data(), width_, classify_source(*store, st.mode, st.alpha), st.mode,
                             unlit_side ? unlit_side->words : nullptr, lit.words, store->size.x,
                             box<int, 2>{{0, 0}, store->size}, corners, &limit,
                             unlit_side ? unlit_side->through : nullptr, lit.through);
    } else {
        const std::uint32_t u = scale_color(st.unlit.color_of_white(), st.alpha);
        const std::uint32_t l = scale_color(st.lit.color_of_white(), st.alpha);
        render_colored_quad(color_.data(), light_.data(), width_, st.mode, u, l, corners, &limit);
    }
}

void sw_display_impl::draw_quad(const quad& corners, native_bitmap* source, const draw_state& state,
                                const box<int, 2>& clip) {
    draw_clipped(corners, source, state, &clip);
}

void sw_display_impl::draw_textured_quad(const quad& corners, native_bitmap* source, const draw_state& state) {
    draw_clipped(corners, source, state, nullptr);
}

void sw_display_impl::present() {
    // The same picture again changes nothing on the screen (without a texture every present goes
    // through, so that its errors are logged each time).
    if (texture_ && !must_send_.exchange(false) && showing_color_buffer()) return;
    sent_from_color_ = true;
    draws_when_sent_ = color_draws_;
    const SDL_Rect area{0, 0, width_, height_};
    if (!SDL_UpdateTexture(texture_, &area, color_.data(), width_ * 4))
        log_error("Error updating texture: %s", SDL_GetError());
    // The texture is opaque (no alpha, no blending) and drawn over the whole output: clearing
    // first would fill every pixel only to overwrite it at once. Without a texture, or when the
    // output no longer has the buffers' size, the clear is what shows where the texture is not.
    int output_w = 0, output_h = 0;
    const bool covered = texture_ && SDL_GetCurrentRenderOutputSize(renderer_, &output_w, &output_h) &&
                         output_w == width_ && output_h == height_;
    if (!covered && !SDL_RenderClear(renderer_)) log_error("Error clearing screen: %s", SDL_GetError());
    const SDL_FRect whole{0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)};
    if (!SDL_RenderTexture(renderer_, texture_, &whole, &whole)) log_error("Error rendering texture: %s", SDL_GetError());
    SDL_RenderPresent(renderer_);
}

void sw_display_impl::clear(int flags) {
    if (flags & clear_light_map) std::fill(light_.begin(), light_.end(), 0u);
    if (flags & clear_color) {
        ++color_draws_;
        if (sent_from_color_) {
            // Keep the picture just sent, untouched since, for the next frame to be compared with;
            // the buffer shown before it becomes the one drawn into.
            shown_valid_ = color_draws_ - 1 == draws_when_sent_;
            if (shown_valid_) {
                std::swap(color_, shown_);
                color_.resize(shown_.size());
            }
            sent_from_color_ = false;
        }
        std::fill(color_.begin(), color_.end(), 0u);
    }
}

bitmap sw_display_impl::read_pixels() {
    pixel_array pixels(box<int, 2>{{0, 0}, {width_, height_}});
    if (!color_.empty()) std::memcpy(pixels.data(), color_.data(), color_.size() * sizeof(std::uint32_t));
    return bitmap::from_pixels(pixels);
}

void sw_display_impl::render_reflection(const box<int, 2>& rectangle, int mirror_row) {
    const int w = width_;
    // One phase byte per pixel of every row (and two rows beyond): the rows' phases follow the
    // frame counter, so the ripple moves by one row per call.
    const int rows = std::max(settings.pixel_size.y, height_) + 2;
    std::uint32_t& counter = reflection_frame_counter();
    ++color_draws_;
    ripple_rows_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(w), 0);
    for (int row = 0; row < rows && w > 0; ++row)
        std::memset(ripple_rows_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w),
                    static_cast<int>((static_cast<std::uint32_t>(row) - counter) & 3u), static_cast<std::size_t>(w));
    ++counter;

    // The rectangle is cut to the buffer, and the rows and columns read are kept inside it as well
    // as inside the window, so that no caller's rectangle reaches outside the buffer.
    const box<int, 2> r = intersection(rectangle, bounds());
    const int last_row = std::min(settings.pixel_size.y, height_) - 1;
    const int last_column = std::min(settings.pixel_size.x, width_) - 1;
    if (r.empty() || last_row < 0 || last_column < 0) return;
    std::uint32_t* colour = color_.data();
    const std::size_t stride = static_cast<std::size_t>(w);
    for (int y = r.min.y; y < r.max.y; ++y) {
        for (int x = r.min.x; x < r.max.x; x += 32) {
            const std::size_t phase = static_cast<std::size_t>(x / 32);
            const int ripple = static_cast<int>(ripple_rows_[static_cast<std::size_t>(y) * stride + phase]) -
                               static_cast<int>(ripple_rows_[static_cast<std::size_t>(y + 1) * stride + phase]);
            const std::int64_t mirrored = 2 * static_cast<std::int64_t>(mirror_row) - y + ripple;
            const int s = static_cast<int>(std::clamp<std::int64_t>(mirrored, 0, last_row));
            const int c = std::clamp(x, 0, last_column);
            const int n = std::min(32, r.max.x - x);
            std::uint32_t* dst = colour + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
            const std::uint32_t* src = colour + static_cast<std::size_t>(s) * stride + static_cast<std::size_t>(c);
            // Half the source's channels added as one word: carries between channels are not held
            // back, and the source's transparency byte is dropped.
            for (int k = 0; k < n; ++k) dst[k] += (src[k] >> 1) & 0x7F7F7Fu;
        }
    }
}

bitmap sw_display_impl::read_render_output() {
    const SDL_Rect area{0, 0, width_, height_};
    if (!texture_ || !SDL_UpdateTexture(texture_, &area, color_.data(), width_ * 4)) return bitmap();
    SDL_RenderClear(renderer_);
    const SDL_FRect whole{0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)};
    SDL_RenderTexture(renderer_, texture_, &whole, &whole);
    SDL_Surface* shot = SDL_RenderReadPixels(renderer_, nullptr);
    if (!shot) return bitmap();
    SDL_Surface* converted = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(shot);
    if (!converted) return bitmap();
    pixel_array pixels(box<int, 2>{{0, 0}, {converted->w, converted->h}});
    for (int y = 0; y < converted->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(converted->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * converted->pitch);
        for (int x = 0; x < converted->w; ++x) pixels(x, y) = row[x] & channel_mask;
    }
    SDL_DestroySurface(converted);
    return bitmap::from_pixels(pixels);
}

}  // namespace fenmoor::glasswing::software_driver
