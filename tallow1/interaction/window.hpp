#pragma once
// Windows: a framed box over everything below it on the 2048 x 1024 canvas, with a content that
// draws itself inside the box, receives key presses and typed characters, and decides when the
// window closes and with which result. The runners block (running a nested interaction loop) until
// the content's update returns nonzero, and return that value. The content belongs to the caller.

#include "tallow1/interaction/interaction.hpp"
#include "util/box.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

inline constexpr int canvas_width = 2048;
inline constexpr int canvas_height = 1024;
// Units a pull-down window moves per tick while it slides.
inline constexpr int pulldown_slide_step = 16;
// The frame style of windows: the "border_hint" parts of the border box.
inline constexpr int window_frame_style = 4;

// The content of a window.
class window_interaction {
public:
  window_interaction() = default;
  window_interaction(const window_interaction&) = delete;
  window_interaction& operator=(const window_interaction&) = delete;

  // Draws the content in canvas coordinates; (x, y) is the window's top-left corner.
  virtual void draw(int x, int y) = 0;
  // Answers false in every content; the windows never ask it.
  virtual bool query() const;
  // One tick of the content at the window's current top-left corner: 0 keeps the window open,
  // any other value closes it with that value as the result.
  virtual int update(vector<int, 2> position) = 0;
  // A key press or typed character, as interaction::handle_input. Default: nothing.
  virtual void handle_input(char32_t character, int key);
  virtual ~window_interaction();
};

// A content shown as a centred window.
class window_interaction_impl : public interaction {
public:
  window_interaction_impl(window_interaction& content, vector<int, 2> size);

  void handle_input(char32_t character, int key) override;
  ~window_interaction_impl() override;
  // Paints what lies below (the entry under this one on the stack, or black when this is the
  // bottom entry), then the frame and the content.
  void draw() override;
  // The content's update at the fixed position.
  int tick() override;

  window_interaction* content;
  vector<int, 2> size;
  // The top-left corner on the canvas.
  vector<int, 2> position;
};

// A content shown as a window that slides down from above the top edge, runs, and slides back up
// before its result is returned.
class pulldown_interaction_impl : public window_interaction_impl {
public:
  enum : int { sliding_in = 0, open = 1, sliding_out = 2 };

  pulldown_interaction_impl(window_interaction& content, vector<int, 2> size);
  ~pulldown_interaction_impl() override;
  // The slide state machine; the content's update runs only while open.
  int tick() override;

  // Minus the height: the window lies wholly above the top edge.
  int hidden_y;
  // (1024 - height) / 2, truncated toward zero.
  int target_y;
  int state = sliding_in;
  // The content's closing result, 0 until there is one.
  int result = 0;
};

// The top-left corner of a centred window of the given size (each coordinate truncated toward
// zero, so a window larger than the canvas starts at 0, not -1).
vector<int, 2> centred_window_position(vector<int, 2> size) noexcept;

// Runs the content as a centred window until its update returns nonzero; returns that value.
int run_window(window_interaction& content, int width, int height);
// Runs the content as a pull-down window; returns the content's nonzero result once the window
// has slid out of sight.
int run_pulldown_window(window_interaction& content, int width, int height);

// Draws a window's frame around a box (minimum corner inclusive, maximum exclusive) in canvas
// units: the border box of the user interface in the given style, with the two tongue arguments.
// The user interface installs its border-box drawing here; until it does, windows get a plain
// frame (a dark fill with a light outline).
using border_box_function = void (*)(const box<int, 2>& area, int style, int tongue_a, int tongue_b);
extern border_box_function window_border_drawer;
void plain_border_box(const box<int, 2>& area, int style, int tongue_a, int tongue_b);

}  // namespace fenmoor::tallow
