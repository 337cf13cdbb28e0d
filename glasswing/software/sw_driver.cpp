#include "glasswing/software/sw_driver.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "glasswing/software/quads.hpp"
#include "glasswing/software/raster.hpp"
#include "glasswing/software/source_sides.hpp"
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

// Whether the n samples start + (step >> 1) + k * step (k = 0 .. n - 1) all lie in [0, limit).
bool samples_inside(std::int64_t start, std::int64_t step, std::int64_t n, std::int64_t limit) noexcept {
  if (step < std::numeric_limits<std::int32_t>::min() || step > std::numeric_limits<std::int32_t>::max()) return false;
  const std::int64_t first = start + (step >> 1);
  const std::int64_t last = first + (n - 1) * step;
  return first >= 0 && first < limit && last >= 0 && last < limit;
}

// The pixels a draw of the quad certainly writes, every one of them: its bounding box when it is
// an unturned rectangle whose texture coordinates (when source_size is given) follow x and y alone
// and keep every sample inside the source. The quad walk then hands every row's span whole to the
// kernel: each edge is upright, so a span runs from floor(left x) to floor(right x) on every
// scanline of the box, and no span is narrowed to the source. Otherwise the empty box (nothing is
// claimed, which is always safe).
box<int, 2> rectangle_written(const quad& q, const vector<int, 2>* source_size) noexcept {
  const bool upright_first = q[0].x == q[1].x;
  for (std::size_t i = 0; i < 4; ++i) {
    const quad_vertex& a = q[i];
    const quad_vertex& b = q[(i + 1) & 3];
    const bool upright = (i % 2 == 0) == upright_first;
    if (upright ? a.x != b.x : a.y != b.y) return {};
    if (source_size && (upright ? a.u != b.u : a.v != b.v)) return {};
  }
  std::size_t left = 0, right = 0, top = 0, bottom = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    if (q[i].x < q[left].x) left = i;
    if (q[i].x > q[right].x) right = i;
    if (q[i].y < q[top].y) top = i;
    if (q[i].y > q[bottom].y) bottom = i;
  }
  const box<int, 2> pixels{{q[left].x >> 16, q[top].y >> 16}, {q[right].x >> 16, q[bottom].y >> 16}};
  if (pixels.empty()) return {};
  if (source_size) {
    // As the walk steps: across a span by the difference over the width, truncated; down the
    // edges by the difference over the rows, floored; each first sample half a step in.
    const std::int64_t columns = pixels.width(), rows = pixels.height();
    const std::int64_t limit_u = static_cast<std::int64_t>(std::min(source_size->x, 32768)) * 65536;
    const std::int64_t limit_v = static_cast<std::int64_t>(std::min(source_size->y, 32768)) * 65536;
    const std::int64_t du = (static_cast<std::int64_t>(q[right].u) - q[left].u) / columns;
    const std::int64_t dv = floor_div<std::int64_t>(static_cast<std::int64_t>(q[bottom].v) - q[top].v, rows);
    if (!samples_inside(q[left].u, du, columns, limit_u) || !samples_inside(q[top].v, dv, rows, limit_v)) return {};
  }
  return pixels;
}

// The picture is finished on the CPU, so it is shown by SDL's software renderer through the
// window's own framebuffer (shared memory with an X server), not by a 3D renderer: without a GPU
// that one runs in software too, and uploads and draws every frame again on several threads. The
// framebuffer is made on the renderer's first use of the window; SDL makes it through a texture of
// a 3D renderer unless told otherwise when it is made. Null when SDL has no software renderer for
// the window.
SDL_Renderer* create_unaccelerated_renderer(SDL_Window* window) {
  const char* before = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  const std::string kept = before ? before : "";
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  if (before)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, kept.c_str());
  else
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  return renderer;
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
  renderer_ = create_unaccelerated_renderer(window);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window, nullptr);
  if (!renderer_) {
    // The base destroys the window as the half-built driver unwinds.
    log_error("Failed to create renderer.");
    FENMOOR_THROW(exception());
  }
  log_info("Created renderer.");
  // SDL's software renderer draws into the window's surface and presents it as it stands; one
  // that waits for a (simulated) refresh on present is left to do so.
  int vsync = 0;
  const char* name = SDL_GetRendererName(renderer_);
  surface_presents_ =
      name && std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0 && SDL_GetRenderVSync(renderer_, &vsync) && vsync == 0;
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
  else
    SDL_SetTextureScaleMode(texture_, SDL_SCALEMODE_NEAREST);
  // The words are kept across the resize as they stand, so an owed clear is carried out first.
  settle_all();
  width_ = w;
  height_ = h;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  resize_words(color_, n);
  resize_words(light_, n);
  drawn_from_.assign(static_cast<std::size_t>(h), 0);
  drawn_to_.assign(static_cast<std::size_t>(h), w);
  rows_owing_ = 0;
  // Nor of the colour words: a row's words moved with the new width.
  forget_black();
  // Nothing is known of the light words kept across the resize.
  light_from_.assign(static_cast<std::size_t>(h), 0);
  light_to_.assign(static_cast<std::size_t>(h), 0);
  light_word_.assign(static_cast<std::size_t>(h), 0u);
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

void sw_display_impl::settle(const box<int, 2>& area, const box<int, 2>& written) {
  if (rows_owing_ == 0) return;
  const box<int, 2> a = intersection(area, bounds());
  if (a.empty()) return;
  for (int y = a.min.y; y < a.max.y; ++y) {
    int& from = drawn_from_[static_cast<std::size_t>(y)];
    int& to = drawn_to_[static_cast<std::size_t>(y)];
    if (from == 0 && to == width_) continue;
    const bool writes_row = y >= written.min.y && y < written.max.y && written.min.x < written.max.x;
    const int w0 = writes_row ? written.min.x : 0, w1 = writes_row ? written.max.x : 0;
    // Clears [x0, x1) but for the columns the draw writes.
    const auto clear_run = [&](int x0, int x1) {
      if (x0 >= x1) return;
      if (w1 <= x0 || x1 <= w0) return clear_words(y, x0, x1);
      if (x0 < w0) clear_words(y, x0, w0);
      if (w1 < x1) clear_words(y, w1, x1);
    };
    // The run grows to the hull of itself and the area (one run a row, so a gap between them
    // is cleared as well).
    if (from >= to) {
      clear_run(a.min.x, a.max.x);
      from = a.min.x;
      to = a.max.x;
    } else {
      const int new_from = std::min(from, a.min.x), new_to = std::max(to, a.max.x);
      clear_run(new_from, from);
      clear_run(to, new_to);
      from = new_from;
      to = new_to;
    }
    if (from == 0 && to == width_) --rows_owing_;
  }
}

void sw_display_impl::clear_words(int y, int x0, int x1) {
  const std::size_t i = static_cast<std::size_t>(y);
  x0 = std::max(x0, black_from_[i]);
  x1 = std::min(x1, black_to_[i]);
  if (x0 < x1)
    fill_words(color_.data() + i * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x0), 0u,
               static_cast<std::size_t>(x1 - x0));
}

void sw_display_impl::forget_black() {
  for (std::vector<int>* v : {&black_from_, &shown_black_from_}) v->assign(static_cast<std::size_t>(height_), 0);
  for (std::vector<int>* v : {&black_to_, &shown_black_to_}) v->assign(static_cast<std::size_t>(height_), width_);
  black_noted_at_ = ~std::uint64_t{0};
}

void sw_display_impl::settle_all(bool note_black) {
  if (note_black) {
    black_noted_at_ = color_draws_;
    if (rows_owing_ == 0) {
      std::fill(black_from_.begin(), black_from_.end(), 0);
      std::fill(black_to_.begin(), black_to_.end(), width_);
    }
  }
  if (rows_owing_ == 0) return;
  for (int y = 0; y < height_; ++y) {
    const int from = drawn_from_[static_cast<std::size_t>(y)], to = drawn_to_[static_cast<std::size_t>(y)];
    if (from >= to) {
      clear_words(y, 0, width_);
    } else {
      clear_words(y, 0, from);
      clear_words(y, to, width_);
    }
    if (note_black) {
      black_from_[static_cast<std::size_t>(y)] = from < to ? from : 0;
      black_to_[static_cast<std::size_t>(y)] = from < to ? to : 0;
    }
    drawn_from_[static_cast<std::size_t>(y)] = 0;
    drawn_to_[static_cast<std::size_t>(y)] = width_;
  }
  rows_owing_ = 0;
}

void sw_display_impl::owe_black(const box<int, 2>& area) {
  for (int y = area.min.y; y < area.max.y; ++y) {
    int& from = drawn_from_[static_cast<std::size_t>(y)];
    int& to = drawn_to_[static_cast<std::size_t>(y)];
    if (from >= to) continue;  // the whole row is owed already
    const bool whole = from == 0 && to == width_;
    // The words the run gives up were drawn in this frame: nothing is known black of them.
    const auto drawn_over = [&](int x0, int x1) {
      int& black_from = black_from_[static_cast<std::size_t>(y)];
      int& black_to = black_to_[static_cast<std::size_t>(y)];
      if (x0 >= x1) return;
      if (black_from >= black_to) {
        black_from = x0;
        black_to = x1;
      } else {
        black_from = std::min(black_from, x0);
        black_to = std::max(black_to, x1);
      }
    };
    if (area.min.x <= from && area.max.x >= to) {
      drawn_over(from, to);
      from = to = 0;
    } else if (area.min.x <= from) {
      drawn_over(from, area.max.x);
      from = std::max(from, area.max.x);
    } else if (area.max.x >= to) {
      drawn_over(area.min.x, to);
      to = std::min(to, area.min.x);
    } else {
      // Inside the run: the words on either side stay the frame's own.
      fill_words(color_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                     static_cast<std::size_t>(area.min.x),
                 0u, static_cast<std::size_t>(area.width()));
    }
    if (whole && !(from == 0 && to == width_)) ++rows_owing_;
  }
}

void sw_display_impl::fill_light(const box<int, 2>& area, std::uint32_t word) {
  for (int y = area.min.y; y < area.max.y; ++y) {
    const std::size_t i = static_cast<std::size_t>(y);
    int& from = light_from_[i];
    int& to = light_to_[i];
    std::uint32_t* row = light_.data() + i * static_cast<std::size_t>(width_);
    const auto write = [&](int x0, int x1) {
      if (x0 < x1) fill_words(row + x0, word, static_cast<std::size_t>(x1 - x0));
    };
    if (from < to && light_word_[i] == word && from <= area.max.x && area.min.x <= to) {
      write(area.min.x, from);
      write(to, area.max.x);
      from = std::min(from, area.min.x);
      to = std::max(to, area.max.x);
      continue;
    }
    write(area.min.x, area.max.x);
    // A run of another word elsewhere in the row stays known when it is the longer one.
    const bool apart = area.max.x <= from || to <= area.min.x;
    if (from < to && apart && to - from > area.width()) continue;
    from = area.min.x;
    to = area.max.x;
    light_word_[i] = word;
  }
}

void sw_display_impl::light_written(const box<int, 2>& area) {
  const box<int, 2> a = intersection(area, bounds());
  if (a.empty()) return;
  for (int y = a.min.y; y < a.max.y; ++y) {
    int& from = light_from_[static_cast<std::size_t>(y)];
    int& to = light_to_[static_cast<std::size_t>(y)];
    if (from >= to || a.max.x <= from || to <= a.min.x) continue;
    const int left = std::max(0, a.min.x - from), right = std::max(0, to - a.max.x);
    if (left >= right)
      to = from + left;
    else
      from = to - right;
  }
}

const std::uint32_t* sw_display_impl::flat_light(const box<int, 2>& area) {
  if (area.empty()) return nullptr;
  const std::uint32_t word = light_word_[static_cast<std::size_t>(area.min.y)];
  for (int y = area.min.y; y < area.max.y; ++y) {
    const std::size_t i = static_cast<std::size_t>(y);
    if (light_word_[i] != word || light_from_[i] > area.min.x || light_to_[i] < area.max.x) return nullptr;
  }
  if (flat_light_row_.size() != static_cast<std::size_t>(width_) || flat_light_row_.empty() ||
      flat_light_row_.front() != word)
    flat_light_row_.assign(static_cast<std::size_t>(width_), word);
  return flat_light_row_.data();
}

const std::vector<std::uint32_t>& sw_display_impl::color_buffer() {
  settle_all();
  return color_;
}

bool sw_display_impl::showing_color_buffer() const {
  if (sent_from_color_) return color_draws_ == draws_when_sent_;
  if (!shown_valid_ || shown_.size() != color_.size()) return false;
  // Right after a present's owed clear: the columns both buffers know to be black match, and
  // only the rest of each row is compared.
  const bool black_known = black_noted_at_ == color_draws_;
  const std::size_t w = static_cast<std::size_t>(width_);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height_); ++y) {
    int from = 0, to = width_;
    if (black_known) {
      const int a0 = black_from_[y], a1 = black_to_[y], b0 = shown_black_from_[y], b1 = shown_black_to_[y];
      from = a0 >= a1 ? b0 : b0 >= b1 ? a0 : std::min(a0, b0);
      to = a0 >= a1 ? b1 : b0 >= b1 ? a1 : std::max(a1, b1);
    }
    if (from < to && std::memcmp(color_.data() + y * w + static_cast<std::size_t>(from),
                                 shown_.data() + y * w + static_cast<std::size_t>(from),
                                 static_cast<std::size_t>(to - from) * sizeof(std::uint32_t)) != 0)
      return false;
  }
  return true;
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
  // The words the fill writes, as the raster works them out (unlit and lit): opaque overwrites
  // every pixel of the rectangle, fully transparent leaves them all.
  const color_matrix f = color_matrix::diagonal(static_cast<int>(red_of(color)), static_cast<int>(green_of(color)),
                                                static_cast<int>(blue_of(color)));
  const std::uint32_t unlit = scale_color((f * state.unlit).color_of_white(), state.alpha);
  const std::uint32_t over = transparency_of(unlit);
  ++color_draws_;
  if (state.mode == blend_light_over && over == 0) return fill_light(r, unlit & channel_mask);
  if (state.mode >= blend_light_add) {
    light_written(r);
  } else if (state.mode == blend_over && unlit == 0 &&
             scale_color((f * state.lit).color_of_white(), state.alpha) == 0) {
    // Opaque black whatever the light: the words the owed clear stands for.
    return owe_black(r);
  } else if (rows_owing_ != 0) {
    if (state.mode != blend_over)
      settle(r, {});
    else if (over == 0)
      settle(r, r);
    else if (over != 255)
      settle(r, {});
  }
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
  const bool colour = st.mode < blend_light_add;
  const source_kind kind = store ? classify_source(*store, st.mode, st.alpha) : source_kind::over;
  if (!colour) light_written(quad_pixel_box(corners, limit));
  if (colour && rows_owing_ != 0) {
    // Opaque copies (of an all-opaque source, or of an opaque colour) overwrite without
    // reading what is under them; every other colour draw reads it.
    const bool copies =
        st.mode == blend_over &&
        (store ? kind == source_kind::copy : transparency_of(scale_color(st.unlit.color_of_white(), st.alpha)) == 0);
    const box<int, 2> area = quad_pixel_box(corners, limit);
    settle(area,
           copies ? intersection(rectangle_written(corners, store ? &store->size : nullptr), area) : box<int, 2>{});
  }
  if (store) {
    const source_sides sides(*store, st, quad_pixel_area(corners, limit));
    // The light is read by lit colour draws (those whose two sides differ) alone.
    const bool lit = colour && sides.unlit() != &sides.lit();
    render_textured_quad(color_.data(), light_.data(), width_, kind, st.mode, sides.unlit_words(), sides.lit().words,
                         store->size.x, box<int, 2>{{0, 0}, store->size}, corners, &limit, sides.unlit_recolor(),
                         sides.lit().through, lit ? flat_light(quad_pixel_box(corners, limit)) : nullptr);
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
  settle_all(true);
  if (texture_ && !must_send_.exchange(false) && showing_color_buffer()) return;
  sent_from_color_ = true;
  draws_when_sent_ = color_draws_;
  if (present_into_window_surface()) return;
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

bool sw_display_impl::present_into_window_surface() {
  if (!surface_presents_ || width_ == 0 || height_ == 0) return false;
  // Made again by SDL after a resize, as the renderer would before drawing into it.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->format != SDL_PIXELFORMAT_XRGB8888 || surface->w != width_ || surface->h != height_)
    return false;
  if (SDL_MUSTLOCK(surface) && !SDL_LockSurface(surface)) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
  auto* to = static_cast<std::uint8_t*>(surface->pixels);
  if (static_cast<std::size_t>(surface->pitch) == row_bytes) {
    std::memcpy(to, color_.data(), row_bytes * static_cast<std::size_t>(height_));
  } else {
    for (int y = 0; y < height_; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                  color_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_), row_bytes);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (!SDL_UpdateWindowSurface(window)) log_error("Error updating window surface: %s", SDL_GetError());
  return true;
}

void sw_display_impl::clear(int flags) {
  if (flags & clear_light_map) {
    std::fill(light_.begin(), light_.end(), 0u);
    std::fill(light_from_.begin(), light_from_.end(), 0);
    std::fill(light_to_.begin(), light_to_.end(), width_);
    std::fill(light_word_.begin(), light_word_.end(), 0u);
  }
  if (flags & clear_color) {
    // What the last present left black holds while nothing has been drawn since.
    if (black_noted_at_ != color_draws_) {
      std::fill(black_from_.begin(), black_from_.end(), 0);
      std::fill(black_to_.begin(), black_to_.end(), width_);
    }
    ++color_draws_;
    black_noted_at_ = ~std::uint64_t{0};
    if (sent_from_color_) {
      // Keep the picture just sent, untouched since, for the next frame to be compared with;
      // the buffer shown before it becomes the one drawn into.
      shown_valid_ = color_draws_ - 1 == draws_when_sent_;
      if (shown_valid_) {
        std::swap(color_, shown_);
        std::swap(black_from_, shown_black_from_);
        std::swap(black_to_, shown_black_to_);
        if (color_.size() != shown_.size()) {
          color_.resize(shown_.size());
          std::fill(black_from_.begin(), black_from_.end(), 0);
          std::fill(black_to_.begin(), black_to_.end(), width_);
        }
      }
      sent_from_color_ = false;
    }
    // Owed, not done: the frame's first draws may well cover the window.
    std::fill(drawn_from_.begin(), drawn_from_.end(), 0);
    std::fill(drawn_to_.begin(), drawn_to_.end(), 0);
    rows_owing_ = width_ > 0 ? height_ : 0;
  }
}

bitmap sw_display_impl::read_pixels() {
  settle_all();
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
  // The mirror reads rows anywhere in the window.
  settle_all();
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
  settle_all();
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
