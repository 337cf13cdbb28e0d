#pragma once
// The display driver interface. A driver owns the window and turns render-target operations, already
// mapped to window pixels by the display, into pixels on the screen. Drivers keep their own form of
// the bitmaps they draw (native bitmaps), made lazily by the display on a store's first draw and
// dropped before the driver goes.

#include <cstdint>
#include <memory>

#include "glasswing/bitmap.hpp"
#include "glasswing/color_matrix.hpp"
#include "glasswing/display_settings.hpp"
#include "glasswing/native_bitmap.hpp"
#include "glasswing/render_target.hpp"
#include "util/box.hpp"

struct SDL_Window;
union SDL_Event;

namespace fenmoor::glasswing {

// Runs with a driver's window just before the driver destroys it, when the application installs it
// (the application readies a window that another program destroyed for SDL's teardown).
extern void (*before_window_destroyed)(SDL_Window* window);

class display_impl {
public:
  explicit display_impl(const display_settings& s) : settings(s) {}
  display_impl(const display_impl&) = delete;
  display_impl& operator=(const display_impl&) = delete;
  // Destroys the window when there is one.
  virtual ~display_impl();

  // Fits the driver's surfaces to the window (after construction and after every reopen in place).
  virtual void create_surfaces() {}
  // The driver's own form of a bitmap's store.
  virtual std::unique_ptr<native_bitmap> make_native_bitmap(const bitmap& source) = 0;
  // Default: an untextured quad over the rectangle, coloured by the colour applied before the
  // state's matrices.
  virtual void fill_rect(const box<float, 2>& rectangle, std::uint32_t color, const draw_state& state);
  // Default: warns "Clipping not implemented yet." and draws the whole quad.
  virtual void draw_quad(const quad& corners, native_bitmap* source, const draw_state& state, const box<int, 2>& clip);
  // Default: warns "Mesh rendering not implemented yet." and draws nothing.
  virtual void render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                           native_bitmap* source, const draw_state& state, const box<int, 2>& clip);
  // A null source (or one without a store) draws the flat colours the matrices make of white.
  virtual void draw_textured_quad(const quad& corners, native_bitmap* source, const draw_state& state) = 0;
  virtual void present() = 0;
  // Flags of render_target::clear: 1 colour, 2 stencil, 4 light map.
  virtual void clear(int flags) = 0;
  // Default: the empty bitmap.
  virtual bitmap read_pixels();
  // Default: nothing.
  virtual void render_reflection(const box<int, 2>& rectangle, int mirror_row) {}

  // Whether the event is a window event (exposed, resized, shown...) of this driver's window: after
  // one, a driver that keeps the picture on the screen between equal frames must send it again.
  bool is_own_window_event(const SDL_Event& event) const;

  // The settings the driver was made or last reopened with; the display maps through their size,
  // scale and margins.
  display_settings settings;
  // Owned; null while the driver is being built.
  SDL_Window* window = nullptr;
  // Set by the application when another program destroyed the window. The game then ends (a quit
  // is on its way), but frames may still be drawn before the quit is read and the save's thumbnail
  // is read back: a driver whose drawing needs the window draws nothing and reports no failure.
  bool window_lost = false;
};

}  // namespace fenmoor::glasswing
