#pragma once
// The display: the render target of the game window. It owns one display driver, chosen by name
// from the driver registry, and hands it every drawing operation after mapping the coordinates from
// display units to window pixels (x * scale - margins.min for boxes; quads, clips and meshes are
// only scaled). There is one display per process; the display configuration opens and reopens it,
// the game loop presents it once per frame.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "glasswing/bitmap.hpp"
#include "glasswing/display_settings.hpp"
#include "glasswing/render_target.hpp"

namespace fenmoor::glasswing {

class display_impl;

class display final : public render_target {
public:
  display();
  display(const display&) = delete;
  display& operator=(const display&) = delete;
  // Releases every native bitmap, deletes the driver (and its window) and stops being the frame
  // target.
  ~display() override;

  // Calibrates the settings against the desktop, then keeps the driver (new surfaces only),
  // changes its window in place, or makes a new driver: the named one, then "software", each at
  // lower scales down to 1 when it fails with glasswing::exception. Throws glasswing::exception
  // when no driver can be made (the display is then left without one).
  void open(display_settings s);

  // The driver, or null.
  display_impl* driver() const noexcept { return impl_.get(); }

  // Gives the window the icon "window_icon" of the "bitmaps" folder of the project path. Loading
  // errors propagate; std::bad_alloc when SDL cannot make the surface.
  void set_icon();

  // ---- render target (a display without a driver ignores everything) ----
  using render_target::draw_bitmap;
  using render_target::fill_rect;
  void clear(int flags) override;
  void draw_bitmap(const bitmap& source, const box<float, 2>& destination, const box<float, 2>& source_box,
                   const draw_state& state) override;
  void fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area, const draw_state& state) override;
  // The area is mapped, the mirror row handed over as it is.
  void render_reflection(const box<int, 2>& area, int mirror_row) override;
  void render_quad(const quad& corners, const bitmap* source, const draw_state& state) override;
  void render_quad_clipped(const quad& corners, const bitmap* source, const draw_state& state,
                           const box<int, 2>& clip) override;
  void render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                   const bitmap* source, const draw_state& state, const box<int, 2>& clip) override;
  void present() override;
  // The logical size; (0, 0) without a driver.
  vector<int, 2> size() const override;

  // Whether the frame presented last was drawn with the same operations, in the same order, from
  // the same pixels, as the frame presented before it: then it showed the same picture. False for
  // the first frame after the display was opened or reopened.
  bool last_frame_repeated() const noexcept { return repeated_; }

  // Drawing whose look follows the clock alone (a cursor that shows one picture per 100 ms of the
  // clock, a count of the frames in the last second) is a clock part of the frame: it is printed
  // apart from the rest, and the frame notes `changes_at`, the moment (of whatever clock the
  // caller counts in) at which the part will look different next. Parts may nest. Through
  // `clock_part` below rather than directly.
  static constexpr std::uint64_t no_clock_change = ~std::uint64_t{0};
  void begin_clock_part(std::uint64_t changes_at) noexcept;
  void end_clock_part() noexcept;
  // Whether the frame presented last was drawn as the one before it but for its clock parts (a
  // part that was added, left out or moved in the order counts as a change).
  bool last_frame_repeated_but_clock() const noexcept { return repeated_but_clock_; }
  // The earliest `changes_at` of the clock parts of the frame presented last; the largest value
  // when it had none.
  std::uint64_t last_frame_clock_change() const noexcept { return shown_clock_change_; }

private:
  // False when a step fails and the driver has to be made anew.
  bool reopen_in_place(const display_settings& s);
  void recreate(const display_settings& s);
  native_bitmap* native_of(const bitmap& source);
  // Folds one drawing operation's values into the print of the frame being drawn.
  void note(std::initializer_list<std::uint64_t> values) noexcept;
  void note_state(const draw_state& state) noexcept;
  void forget_shown_frame() noexcept;

  std::unique_ptr<display_impl> impl_;
  // The print of the frame being drawn, and of the one presented last.
  std::uint64_t frame_print_ = 0;
  std::uint64_t shown_print_ = 0;
  bool shown_print_valid_ = false;
  bool repeated_ = false;
  // The same of the frame's clock parts, and their earliest change.
  int clock_depth_ = 0;
  std::uint64_t clock_print_ = 0;
  std::uint64_t shown_clock_print_ = 0;
  std::uint64_t clock_change_ = no_clock_change;
  std::uint64_t shown_clock_change_ = no_clock_change;
  bool repeated_but_clock_ = false;
};

// Marks what is drawn during its life as a clock part of the display's frame (see
// display::begin_clock_part); nothing while frames are not drawn into the display.
class clock_part {
public:
  explicit clock_part(std::uint64_t changes_at) noexcept;
  ~clock_part();
  clock_part(const clock_part&) = delete;
  clock_part& operator=(const clock_part&) = delete;

private:
  display* display_;
};

// ---- Process-wide state ----

// The one display: null before the first opening and after close_display.
extern std::unique_ptr<display> display_instance;
// What frames are drawn into and presented: the display while it exists.
extern render_target* frame_target;

// The desktop's size, asked of SDL once and cached (640 x 480, with an error logged, when SDL cannot
// tell).
vector<int, 2> desktop_size();
// Forgets the cached desktop size, so that the next call asks SDL again.
void forget_desktop_size() noexcept;

// Presents the frame target and clears its colour buffer for the next frame.
void present_frame();
// A copy of what the display shows (its driver's read-back); the empty bitmap without a display.
bitmap capture_display();
// Destroys the display and empties the draw-context stack.
void close_display();

// Releases every store's native bitmap (they belong to a driver that is about to go).
void release_native_bitmaps();

}  // namespace fenmoor::glasswing
