/*
 * Shows a content in a framed box by running a nested interaction loop around a window object that
 * lives only for the call. Ticks go to the content with the window's corner, and drawing starts
 * with the stack entry beneath, so windows paint from the bottom up. The pull-down variant changes
 * only the ticking and the starting position; drawing and key input reach the content while it
 * slides too.
 */
#include "tallow1/interaction/window.hpp"

#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/interaction_loop.hpp"

namespace fenmoor::tallow {

// ---- Contents ----

bool window_interaction::query() const { return false; }

void window_interaction::handle_input(char32_t, int) {}

window_interaction::~window_interaction() = default;

// ---- Frames ----

void plain_border_box(const box<int, 2>& area, int, int, int) {
  glasswing::fill_box(area, 0x40101820);
  glasswing::draw_outline_rect(area.min.x, area.min.y, area.max.x - area.min.x, area.max.y - area.min.y);
}

border_box_function window_border_drawer = &plain_border_box;

// ---- Centred windows ----

vector<int, 2> centred_window_position(vector<int, 2> size) noexcept {
  // Integer division truncates toward zero, as placement wants.
  return {(canvas_width - size.x) / 2, (canvas_height - size.y) / 2};
}

window_interaction_impl::window_interaction_impl(window_interaction& c, vector<int, 2> s)
    : content(&c), size(s), position(centred_window_position(s)) {}

window_interaction_impl::~window_interaction_impl() = default;

void window_interaction_impl::handle_input(char32_t character, int key) { content->handle_input(character, key); }

void window_interaction_impl::draw() {
  const std::ptrdiff_t at = interaction_stack.find(this);
  if (at > 0)
    interaction_stack[static_cast<std::size_t>(at) - 1]->draw();
  else
    glasswing::current_draw_context().fill_black();
  const box<int, 2> frame{position, {position.x + size.x, position.y + size.y}};
  (window_border_drawer ? window_border_drawer : &plain_border_box)(frame, window_frame_style, 0, 0);
  content->draw(position.x, position.y);
}

int window_interaction_impl::tick() { return content->update(position); }

int run_window(window_interaction& content, int width, int height) {
  window_interaction_impl window(content, {width, height});
  return run_interaction(window);
}

// ---- Pull-down windows ----

pulldown_interaction_impl::pulldown_interaction_impl(window_interaction& c, vector<int, 2> s)
    : window_interaction_impl(c, s), hidden_y(-s.y), target_y((canvas_height - s.y) / 2) {
  position.y = hidden_y;
}

pulldown_interaction_impl::~pulldown_interaction_impl() = default;

// For a height of 400 the window starts at -400 and aims for 312: 45 steps of 16 bring it to 320.
// The next tick only changes the state to open, so the content's first update comes one tick
// later.
int pulldown_interaction_impl::tick() {
  switch (state) {
    case sliding_in:
      // Not clamped: the window rests at the first y that reaches or passes the target.
      if (position.y < target_y)
        position.y += pulldown_slide_step;
      else
        state = open;
      return 0;
    case open:
      result = content->update(position);
      // A nonzero value is kept in result and not returned yet, because returning it would end the
      // loop before the window has slid out.
      if (result != 0) state = sliding_out;
      return 0;
    default:
      // From 320, 45 steps lead back to -400, and the tick after that returns the result.
      if (position.y > hidden_y) {
        position.y -= pulldown_slide_step;
        return 0;
      }
      return result;
  }
}

int run_pulldown_window(window_interaction& content, int width, int height) {
  pulldown_interaction_impl window(content, {width, height});
  return run_interaction(window);
}

}  // namespace fenmoor::tallow
