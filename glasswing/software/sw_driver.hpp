#pragma once
// The software display driver: every frame is drawn on the CPU into a colour buffer and a light
// buffer the size of the window's render output, with the raster's kernels, and shown through SDL's
// software renderer (into the window's framebuffer): the colour buffer is copied straight into the
// window's surface when that has the buffer's size and pixel format, else into a streaming texture
// drawn over the whole output.
// The light buffer is never shown; it only modulates draws into the colour buffer.
//
// Clearing the colour buffer is owed rather than done: each row remembers the one run of columns
// that holds drawn (or already cleared) words, and a draw first clears what it reads of the rest.
// A draw that writes every pixel of its rectangle without reading them (an opaque fill or copy,
// unturned) marks them drawn without clearing them, so a frame whose first draws cover the window
// never pays for the clear. Whatever is still owed is cleared before the buffer is shown or read.
//
// An opaque black fill is a clear too: it makes the words it covers owed, and writes only the
// words inside a row's drawn run that it cannot give back to the owed clear.
//
// The light buffer keeps, per row, one run of columns known to hold one word. An opaque fill of
// the light buffer with that word writes only the words outside the run: a level's ambient light,
// filled again for every layer and every frame, is written where lights changed it, not over the
// whole window each time. Every other write to the light buffer cuts the runs it touches. A lit
// draw over rows whose runs all hold one word where it draws reads that word from one row of it
// rather than from the light buffer.
//
// A frame whose colour buffer equals the picture on the screen is not sent again: the buffer that
// was shown is kept aside (the clear after a present moves to the other buffer instead of wiping
// the one just shown) and compared with the next frame. Window events make the next present
// send its frame whatever it holds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "glasswing/display_impl.hpp"

struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace fenmoor::glasswing::software_driver {

// The driver's native bitmap holds no pixels of its own: draws read the store's pixels, through a
// cached recoloured copy or recoloured as they are read (see bitmap_data::reusable_transform).
class sw_bitmap final : public native_bitmap {
public:
  using native_bitmap::native_bitmap;
};

class sw_display_impl final : public display_impl {
public:
  // Opens the window and its renderer, then the surfaces. Failures are logged and thrown as
  // glasswing::exception.
  explicit sw_display_impl(const display_settings& s);
  ~sw_display_impl() override;

  void create_surfaces() override;
  std::unique_ptr<native_bitmap> make_native_bitmap(const bitmap& source) override;
  void fill_rect(const box<float, 2>& rectangle, std::uint32_t color, const draw_state& state) override;
  void draw_quad(const quad& corners, native_bitmap* source, const draw_state& state, const box<int, 2>& clip) override;
  void draw_textured_quad(const quad& corners, native_bitmap* source, const draw_state& state) override;
  void present() override;
  // Flag 4 empties the light buffer, flag 1 makes every colour word 0 (opaque black); 2 is ignored.
  void clear(int flags) override;
  // A copy of the colour buffer, transparency bytes included.
  bitmap read_pixels() override;
  // Adds the mirror image about the row, at half intensity and rippled, to the rectangle.
  void render_reflection(const box<int, 2>& rectangle, int mirror_row) override;

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  // The colour buffer, with any clear still owed carried out first.
  const std::vector<std::uint32_t>& color_buffer();
  const std::vector<std::uint32_t>& light_buffer() const noexcept { return light_; }
  SDL_Renderer* renderer() const noexcept { return renderer_; }
  SDL_Texture* texture() const noexcept { return texture_; }

  // What the renderer shows: the colour buffer put through the texture onto the output and read
  // back from the renderer (before it is presented), as opaque pixel words. For checking the
  // presentation path; the empty bitmap when SDL cannot read it back.
  bitmap read_render_output();

private:
  // Draws the quad clipped to the buffers (and to clip when given).
  void draw_clipped(const quad& corners, native_bitmap* source, const draw_state& state, const box<int, 2>* clip);
  box<int, 2> bounds() const noexcept { return {{0, 0}, {width_, height_}}; }
  // Carries out the owed clear on the pixels of area outside the rows' drawn runs, except for
  // those of written, which the draw about to run overwrites without reading; area's pixels then
  // count as drawn. written must lie inside area (or be empty).
  void settle(const box<int, 2>& area, const box<int, 2>& written);
  // Carries out the whole owed clear. With note_black (a present's), records that every row is
  // now 0 outside the run it had drawn, which holds until the next draw.
  void settle_all(bool note_black = false);
  // Clears [x0, x1) of row y to 0, but for the words known to be 0 already.
  void clear_words(int y, int x0, int x1);
  // Forgets what is known black of both buffers (a row of [0, width) each).
  void forget_black();
  // An opaque fill of area (inside the buffers) with word 0: its words become owed (a row's
  // drawn run shrinks where the area reaches past one end of it) or are written (where it lies
  // inside the run).
  void owe_black(const box<int, 2>& area);
  // An opaque fill of the light buffer with one word (top byte clear) over area (inside the
  // buffers): written outside each row's run of that word, and the run grown over the area.
  void fill_light(const box<int, 2>& area, std::uint32_t word);
  // Any other write to the light buffer: the runs lose the columns of area (each row keeps the
  // longer part left of its run).
  void light_written(const box<int, 2>& area);
  // A row of the word that the light buffer holds wherever area (inside the buffers) lies, when the
  // runs tell it; else null.
  const std::uint32_t* flat_light(const box<int, 2>& area);
  // Presents by copying the colour buffer straight into the window's surface, which is what the
  // software renderer would draw the texture into 1:1, without the copy into the texture first.
  // False (nothing done) unless the renderer is SDL's software one and the surface has the
  // buffer's size and the texture's pixel format; the texture path then presents.
  bool present_into_window_surface();
  // Whether the screen already shows exactly what the colour buffer holds.
  bool showing_color_buffer() const;
  // Called by SDL for every event: a window event of this window makes the next present send.
  static bool watch_window_events(void* self, SDL_Event* event);

  std::vector<std::uint32_t> light_;
  std::vector<std::uint32_t> color_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> ripple_rows_;
  // The owed clear: per row, the run [drawn_from_, drawn_to_) of columns whose words are the
  // frame's own; outside it the words are stale and stand for 0. rows_owing_ counts the rows
  // whose run is not the whole row.
  std::vector<int> drawn_from_;
  std::vector<int> drawn_to_;
  int rows_owing_ = 0;
  // What the colour buffer is known to hold outside the drawn runs: per row, every word outside
  // [black_from_, black_to_) that the frame has not drawn yet is 0 already (left so by the owed
  // clear of the frame this buffer last showed), so the owed clear need not write it again. A
  // row of [0, width) knows nothing. shown_black_from_ and shown_black_to_ are the same for
  // shown_, and go with it when the two buffers trade places.
  std::vector<int> black_from_;
  std::vector<int> black_to_;
  std::vector<int> shown_black_from_;
  std::vector<int> shown_black_to_;
  // color_draws_ when a present last recorded what its owed clear left black.
  std::uint64_t black_noted_at_ = ~std::uint64_t{0};
  // Per row, the run [light_from_, light_to_) of columns whose light words all equal light_word_.
  std::vector<int> light_from_;
  std::vector<int> light_to_;
  std::vector<std::uint32_t> light_word_;
  std::vector<std::uint32_t> flat_light_row_;  // a row of one light word, handed to lit draws
  // The picture on the screen, once a clear has moved it out of the way; valid when shown_valid_.
  std::vector<std::uint32_t> shown_;
  bool shown_valid_ = false;
  // Colour draws so far, and their number when the colour buffer was last sent.
  std::uint64_t color_draws_ = 0;
  std::uint64_t draws_when_sent_ = 0;
  bool sent_from_color_ = false;  // the last present sent color_ and nothing has cleared it since
  std::atomic<bool> must_send_{true};
  bool surface_presents_ = false;  // whether present_into_window_surface may be tried
  SDL_Texture* texture_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

// The process-wide reflection frame counter: every reflection moves the ripple by one row.
std::uint32_t& reflection_frame_counter() noexcept;

}  // namespace fenmoor::glasswing::software_driver
