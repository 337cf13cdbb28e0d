/*
 * Opens the display and passes drawing calls to its driver, after turning logical coordinates into
 * scaled ones. Drawing calls share one path: leave when no driver is open, map the coordinates,
 * find or make the source's native copy, mix the values into a running hash, then call the driver.
 * At the end of a frame present() compares the hash with that of the frame shown before, to tell
 * whether the picture repeats. Opening keeps the existing window where it can and otherwise builds
 * a new driver. The functions at the end act on the process-wide display and target.
 */
#include "glasswing/display.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <bit>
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
#include "util/strings.hpp"

namespace fenmoor::glasswing {

std::unique_ptr<display> display_instance;
// A plain pointer without ownership. The display's destructor clears it when it points at that
// display; while it is null, present_frame draws nothing.
render_target* frame_target = nullptr;

namespace {

// A negative x means that the desktop has not been asked yet. Being a function's static, the cache
// is set up on first use.
vector<int, 2>& desktop_cache() noexcept {
  static vector<int, 2> cache{-1, -1};
  return cache;
}

// Products are formed in 64 bits and clamped here, so a far-off coordinate stays at the edge of
// the int range instead of wrapping to the other side.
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
  // The margins are in scaled pixels and so come off after the multiplication: at scale 2 with a
  // left margin of 10, x = 100 lands at 190.
  const float dx = static_cast<float>(s.margins.min.x), dy = static_cast<float>(s.margins.min.y);
  if (s.scale == 1) return {{b.min.x - dx, b.min.y - dy}, {b.max.x - dx, b.max.y - dy}};
  return {{b.min.x * k - dx, b.min.y * k - dy}, {b.max.x * k - dx, b.max.y * k - dy}};
}

box<int, 2> map_box(const box<int, 2>& b, const display_settings& s) noexcept {
  // Same mapping as the float version, but clamped at the int range, since both the product and
  // the subtraction can leave it.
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

// Decides, together with the driver name, how much open() has to redo. Differences in title,
// full-screen or maximized state are left to same_window_mode.
bool same_geometry(const display_settings& a, const display_settings& b) noexcept {
  return a.size == b.size && a.min_size == b.min_size && a.max_size == b.max_size && a.pixel_size == b.pixel_size &&
         a.scale == b.scale;
}

// Floats are hashed by bit pattern, so the slightest change of a coordinate counts, and 0.0 and
// -0.0 count as different.
std::uint64_t bits_of(float v) noexcept { return std::bit_cast<std::uint32_t>(v); }
// Going through the unsigned 32-bit type keeps the upper half zero for negative values.
// vertex_bits depends on that: a sign-extended y would overwrite the x packed above it.
std::uint64_t bits_of(std::int32_t v) noexcept { return static_cast<std::uint32_t>(v); }

bool same_window_mode(const display_settings& a, const display_settings& b) noexcept {
  return a.full_screen == b.full_screen && a.maximized == b.maximized && a.title == b.title &&
         a.fill_desktop == b.fill_desktop;
}

}  // namespace

// Asks SDL once and then answers from the cache. The 640 x 480 fallback is cached as well, so a
// failed query is not repeated until forget_desktop_size() is called.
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
  // Releasing a store unlinks it, so the loop takes the head's neighbour afresh each time and ends
  // when the head is its own neighbour. Stepping on from a released store would not work, as its
  // link no longer leads into the list.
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

// Picks the cheapest way to the wanted settings: new surfaces alone when the compared settings
// match, a change of the existing window when the driver stays the same, and a new driver
// otherwise or when the window cannot be changed. The settings are taken by value because
// calibration adjusts them.
void display::open(display_settings s) {
  // The hashes of earlier frames say nothing about the surfaces made below, so the first frame
  // afterwards must not count as a repeat.
  forget_shown_frame();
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

// Changes the open window step by step and returns false at the first step that fails, upon which
// open() builds everything anew. The stored settings are replaced only after the last such step,
// though the window itself may already have been altered by then.
bool display::reopen_in_place(const display_settings& s) {
  log_debug("Reopening display...");
  // This is a reference to the stored settings, not a copy, so comparisons of old with new have to
  // come before the assignment near the end.
  const display_settings& c = impl_->settings;
  SDL_Window* window = impl_->window;
  if (s.is_resizable() != c.is_resizable()) {
    log_debug("Failed: cannot toggle resizable state.");
    return false;
  }
  // A window that is already full-screen skips the toggle and only receives the new display mode.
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
    // A window leaving full screen is given its size even when pixel_size is unchanged.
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

// Tears down the old driver first, then tries the named driver and after it "software". If none
// opens, this throws with impl_ empty, and the drawing calls do nothing until a later open
// succeeds.
void display::recreate(const display_settings& s) {
  // Native copies belong to the driver about to be destroyed. The stores keep their pixels, and
  // native_of makes new copies on demand.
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
    if (!entry) {
      // A name from the settings that no driver has (misspelt, say): the log tells why
      // another driver opens instead.
      log_warning("Unknown display driver '%s'.", log_excerpt(name));
      continue;
    }
    // Each driver starts again from the requested scale. With scale 3 the named driver is tried at
    // 3, 2 and 1, and then "software" at 3, 2 and 1. A scale below 1 skips the loop for every
    // candidate and ends in the throw.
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

// Makes the native copy on first use. Changing a store's pixels drops its copy, so the next draw
// comes through here and gets a new one with the new pixels. Callers check impl_ beforehand.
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
  // The loop reads the store's pixel array directly, so it has to exist even for a store that was
  // never given pixels.
  store.allocate_pixels();
  for (int y = 0; y < icon.height(); ++y) {
    // Rows are located through the pitch, in bytes, because a surface may pad its rows beyond
    // width * 4.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
    // The transparency byte becomes alpha.
    for (int x = 0; x < icon.width(); ++x) row[x] = store.pixels(x, y) ^ 0xFF000000u;
  }
  // SDL keeps its own copy of the icon, which is why the surface can be destroyed right after.
  if (impl_) SDL_SetWindowIcon(impl_->window, surface);
  SDL_DestroySurface(surface);
}

// ---------------------------------------------------------------------------------------------
// Render target.

// Every operation that reaches the driver is noted in the frame's print, with its values as the
// driver gets them and its source by its native copy's serial number, which changes with the pixels.

void display::note(std::initializer_list<std::uint64_t> values) noexcept {
  // Inside a clock part the values go to a separate hash, so that present() can tell a frame in
  // which only such parts changed from one that changed elsewhere.
  std::uint64_t& print = clock_depth_ > 0 ? clock_print_ : frame_print_;
  std::uint64_t h = print;
  for (const std::uint64_t v : values) {
    // Each step starts from the result of the one before, so the same operations in another order
    // give a different hash.
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  print = h;
}

void display::begin_clock_part(std::uint64_t changes_at) noexcept {
  // The rest of the frame records where the part lies among its operations.
  if (clock_depth_ == 0) note({8});
  // Parts may nest. The marker above is noted while the depth is still 0, which puts it in the
  // frame's hash; raising the depth first would send it to the clock's.
  ++clock_depth_;
  // With several parts in a frame the earliest change time is the one kept.
  clock_change_ = std::min(clock_change_, changes_at);
}

void display::end_clock_part() noexcept {
  if (clock_depth_ > 0) --clock_depth_;
}

// Covers every field of the state, so that two draws differing only in one matrix coefficient do
// not pass for the same picture.
void display::note_state(const draw_state& state) noexcept {
  note({state.alpha, static_cast<std::uint32_t>(state.mode), state.mirror_x, state.mirror_y, state.transposed});
  for (const color_matrix* m : {&state.unlit, &state.lit})
    for (const std::int16_t v : m->m) note({static_cast<std::uint16_t>(v)});
}

void display::forget_shown_frame() noexcept {
  frame_print_ = 0;
  // Clearing this flag is enough to void the remembered hashes: present() consults it before
  // comparing, so their old values may stay.
  shown_print_valid_ = false;
  repeated_ = false;
  clock_print_ = 0;
  clock_change_ = no_clock_change;
  shown_clock_change_ = no_clock_change;
  repeated_but_clock_ = false;
}

void display::clear(int flags) {
  if (!impl_) return;
  // The leading number differs for each kind of operation, which keeps two kinds with equal
  // arguments apart in the hash.
  note({1, static_cast<std::uint32_t>(flags)});
  impl_->clear(flags);
}

void display::draw_bitmap(const bitmap& source, const box<float, 2>& dst, const box<float, 2>& src,
                          const draw_state& state) {
  if (!impl_) return;
  // Empty boxes leave before a native copy is made or anything is noted, so such a draw does not
  // make a frame look changed. Only a size of exactly 0 counts; negative sizes go on to the
  // driver.
  if (dst.width() == 0.0f || dst.height() == 0.0f || src.width() == 0.0f || src.height() == 0.0f) return;
  const box<float, 2> mapped = map_box(dst, impl_->settings);
  native_bitmap* n = native_of(source);
  note({2, n->serial(), bits_of(mapped.min.x), bits_of(mapped.min.y), bits_of(mapped.max.x), bits_of(mapped.max.y),
        bits_of(src.min.x), bits_of(src.min.y), bits_of(src.max.x), bits_of(src.max.y)});
  note_state(state);
  n->draw(mapped, src, state);
}

void display::fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area, const draw_state& state) {
  if (!impl_) return;
  const vector<int, 2> s = impl_->settings.size;
  // Without an area the whole logical size is filled. It goes through map_box like a given area,
  // so 640 x 480 at scale 2 without margins becomes 1280 x 960.
  const box<float, 2> whole{{0.0f, 0.0f}, {static_cast<float>(s.x), static_cast<float>(s.y)}};
  const box<float, 2> mapped = map_box(area ? *area : whole, impl_->settings);
  note({3, color, bits_of(mapped.min.x), bits_of(mapped.min.y), bits_of(mapped.max.x), bits_of(mapped.max.y)});
  note_state(state);
  impl_->fill_rect(mapped, color, state);
}

void display::render_reflection(const box<int, 2>& area, int mirror_row) {
  if (!impl_) return;
  const box<int, 2> mapped = map_box(area, impl_->settings);
  note({4, bits_of(mapped.min.x), bits_of(mapped.min.y), bits_of(mapped.max.x), bits_of(mapped.max.y),
        bits_of(mirror_row)});
  impl_->render_reflection(mapped, mirror_row);
}

namespace {

// Two 32-bit halves share one word, so a vertex takes two hash steps rather than four.
std::uint64_t vertex_bits(const quad_vertex& v) noexcept { return bits_of(v.x) << 32 | bits_of(v.y); }
std::uint64_t texel_bits(const quad_vertex& v) noexcept { return bits_of(v.u) << 32 | bits_of(v.v); }

}  // namespace

void display::render_quad(const quad& corners, const bitmap* source, const draw_state& state) {
  if (!impl_) return;
  // A quad without a source is allowed: the driver gets a null bitmap and the hash a 0 in place of
  // the serial number.
  native_bitmap* n = source ? native_of(*source) : nullptr;
  const quad scaled = scale_quad(corners, impl_->settings.scale);
  note({5, n ? n->serial() : 0});
  for (const quad_vertex& v : scaled) note({vertex_bits(v), texel_bits(v)});
  note_state(state);
  impl_->draw_textured_quad(scaled, n, state);
}

void display::render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                                  const box<int, 2>& clip) {
  if (!impl_) return;
  const int k = impl_->settings.scale;
  native_bitmap* n = source ? native_of(*source) : nullptr;
  const quad scaled = scale_quad(corners, k);
  // The clip is scaled the same way as the corners, without the margin shift, so that both stay in
  // one coordinate space.
  const box<int, 2> scaled_clip = scale_box(clip, k);
  note({6, n ? n->serial() : 0, bits_of(scaled_clip.min.x), bits_of(scaled_clip.min.y), bits_of(scaled_clip.max.x),
        bits_of(scaled_clip.max.y)});
  for (const quad_vertex& v : scaled) note({vertex_bits(v), texel_bits(v)});
  note_state(state);
  impl_->draw_quad(scaled, n, state, scaled_clip);
}

void display::render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                          const bitmap* source, const draw_state& state, const box<int, 2>& clip) {
  if (!impl_) return;
  const int k = impl_->settings.scale;
  // A null vertex pointer or a negative count is treated as no vertices, which keeps the copy loop
  // from reading anything.
  const std::size_t n = vertices ? static_cast<std::size_t>(std::max(vertex_count, 0)) : 0;
  std::vector<quad_vertex>& scratch = mesh_scratch();
  if (n > scratch.size()) {
    // From a capacity of 100, a mesh of 120 vertices reserves 160, while one of 200 reserves
    // exactly 200. Growing ahead spares a reallocation for each slightly larger mesh.
    if (n > scratch.capacity()) scratch.reserve(std::max(n, scratch.capacity() + scratch.capacity() * 3 / 5));
    scratch.resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Copies the whole vertex to carry its other fields along, then overwrites the position. Only
    // the first n entries belong to this mesh; those behind them are left from larger ones, and
    // the next call overwrites the buffer.
    scratch[i] = vertices[i];
    scratch[i].x = scale_coordinate(vertices[i].x, k);
    scratch[i].y = scale_coordinate(vertices[i].y, k);
  }
  native_bitmap* nb = source ? native_of(*source) : nullptr;
  const box<int, 2> scaled_clip = scale_box(clip, k);
  // Both counts go in ahead of the lists, so that vertices and indices of different meshes cannot
  // run together into the same sequence.
  note({7, nb ? nb->serial() : 0, n, static_cast<std::uint32_t>(index_count), indices ? 1u : 0u,
        bits_of(scaled_clip.min.x), bits_of(scaled_clip.min.y), bits_of(scaled_clip.max.x),
        bits_of(scaled_clip.max.y)});
  for (std::size_t i = 0; i < n; ++i) note({vertex_bits(scratch[i]), texel_bits(scratch[i])});
  if (indices)
    for (int i = 0; i < index_count; ++i) note({indices[i]});
  note_state(state);
  impl_->render_mesh(static_cast<int>(n), scratch.data(), index_count, indices, nb, state, scaled_clip);
}

void display::present() {
  if (!impl_) return;
  // Both comparisons must come before the shown hashes are replaced below. repeated_ asks that the
  // clock parts match too, while repeated_but_clock_ looks only at the rest of the frame.
  repeated_but_clock_ = shown_print_valid_ && frame_print_ == shown_print_;
  repeated_ = repeated_but_clock_ && clock_print_ == shown_clock_print_;
  shown_print_ = frame_print_;
  shown_clock_print_ = clock_print_;
  shown_clock_change_ = clock_change_;
  shown_print_valid_ = true;
  // The hashes start afresh here, so whatever is drawn after this call counts toward the next
  // frame.
  frame_print_ = 0;
  clock_print_ = 0;
  clock_change_ = no_clock_change;
  impl_->present();
}

vector<int, 2> display::size() const { return impl_ ? impl_->settings.size : vector<int, 2>{0, 0}; }

// Takes effect only while drawing goes to the process-wide display. For any other target display_
// stays null and both constructor and destructor do nothing.
clock_part::clock_part(std::uint64_t changes_at) noexcept
    : display_(frame_target && frame_target == display_instance.get() ? display_instance.get() : nullptr) {
  if (display_) display_->begin_clock_part(changes_at);
}

clock_part::~clock_part() {
  // The display may have been closed while the part was drawn.
  if (display_ && display_ == display_instance.get()) display_->end_clock_part();
}

// ---------------------------------------------------------------------------------------------
// Process-wide operations.

void present_frame() {
  // Comes before the target check, so the per-frame allowance for recoloured copies is renewed
  // even when nothing is presented.
  bitmap_data::start_frame();
  if (!frame_target) return;
  frame_target->present();
  // Clearing after the present makes this the first operation in the next frame's hash.
  frame_target->clear(clear_color);
}

// Without a display or a driver the result comes from an empty bitmap, and the size check below
// leaves its 0 x 0 store unallocated.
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
  // The pointer is emptied before the display is destroyed, so code running during the destruction
  // finds no display_instance, and a clock_part still alive does not touch the old one.
  std::unique_ptr<display> gone = std::move(display_instance);
  gone.reset();
  clear_draw_context_stack();
}

}  // namespace fenmoor::glasswing
