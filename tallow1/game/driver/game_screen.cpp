/*
 * Paints one frame of the game, from the black background up to a requested screenshot. The
 * overload taking a tick fraction brings the level view box and the camera into line with the
 * display, then hands a copy of the camera's view to the other overload. That one paints in a
 * fixed order, level, entity hooks, status bar, overlays, book text, so what comes later covers
 * what came before. The screenshot is captured last and so holds all of these layers.
 */
#include "tallow1/game/driver/game_screen.hpp"

#include <algorithm>

#include "glasswing/display.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/status_bar.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/interaction/border_box.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/image/webp.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {


namespace {

screenshot_services services;

// The running level when it belongs to a level (not the title flow's unnamed stand-in).
gc_ptr<level_state> screen_running_level() {
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state || g->current_level_state->id.empty()) return nullptr;
  return g->current_level_state;
}

void draw_level(level_state& level, const camera::view& view) {
  const box<int, 2>& b = level_view_box;
  glasswing::push_clip_box(b.min * 256, b.max * 256, b.min * 256, b.max * 256);
  try {
    draw_level_view(level, view);
  } catch (...) {
    // The clip pushed above has to come off on this path as well as on the normal one, or whatever
    // is drawn next would stay confined to the level view.
    glasswing::pop_draw_context();
    log_error("Exception caught while drawing level...");
    throw;
  }
  glasswing::pop_draw_context();
}

// Each entity of the active area on the player's layer gets its post_draw once: in its home chunk,
// held to the area's first row and column.
void post_draw_pass(level_state& level, const entity& player) {
  entity_grid* grid = level.grid(player.layer);
  if (!grid) return;
  // The range is half-open and cut to the grid: an active zone from -2 to 40 on a grid 30 cells
  // wide is walked from 0 to 29.
  box<int, 2> range = level.active_zone;
  range.min = {std::max(range.min.x, 0), std::max(range.min.y, 0)};
  range.max = {std::min(range.max.x, grid->dim.x), std::min(range.max.y, grid->dim.y)};
  for (int y = range.min.y; y < range.max.y; ++y) {
    for (int x = range.min.x; x < range.max.x; ++x) {
      const entity_grid::cell* cell = grid->find_cell({x, y});
      if (!cell) continue;
      for (const auto& list : cell->lists) {
        const std::vector<gc_ptr<entity>> entities = list;  // a hook must not change the walk
        for (const gc_ptr<entity>& e : entities) {
          // Tested right before each entity's turn, because an earlier hook may have taken this
          // one out of the world since the list was copied.
          if (!e || !e->in_world()) continue;
          // An entity can be listed in several cells, and only the cell of its upper left corner,
          // held to the range, counts. With bounds starting at (3, 5) and a range starting at (4,
          // 2), home is (4, 5), so the hook runs there and is passed over in the other cells.
          const vector<int, 2> home{std::max(e->chunk_bounds.min.x, range.min.x),
                                    std::max(e->chunk_bounds.min.y, range.min.y)};
          if (home != vector<int, 2>{x, y}) continue;
          const gc_ptr<entity> held = e;
          held->post_draw();
        }
      }
    }
  }
}

// The context comes by value, and each panel gets its own copy, so no shift reaches the caller or
// the next panel. With a scroll position of 30, a panel at offset 100 is drawn at 70.
void draw_panels(glasswing::draw_context c, viewed_text& text) {
  c.translate(vector<int, 2>{0, -text.scroll_pos});
  for (auto& [offset, panel] : text.panels) {
    glasswing::draw_context p = c;
    p.translate(vector<int, 2>{0, offset});
    panel.draw(p);
  }
}

void draw_viewed_text() {
  viewed_text& text = get_viewed_text();
  if (text.text_id.empty()) return;
  const box<int, 2> clip = glasswing::current_clip_box();
  const vector<int, 2> centre{floor_div(clip.min.x + clip.max.x, 2), floor_div(clip.min.y + clip.max.y, 2)};
  glasswing::draw_context c = glasswing::current_draw_context();
  // The scrolling style has no border box and no clip of its own; its origin lies 248 left of and
  // 400 above the centre.
  if (text.style == book_style_scrolling) {
    c.translate(centre - vector<int, 2>{248, 400});
    draw_panels(c, text);
    return;
  }
  // The box shrinks to short content and stops at 400: content 300 high starts 150 above the
  // centre, content 1000 high starts 200 above it and is clipped.
  const std::int32_t h = std::min(text.content_height, 400);
  const vector<int, 2> corner = centre - vector<int, 2>{248, h / 2};
  draw_border_box({corner, corner + vector<int, 2>{book_panel_width, h}}, -1, 3, 0);
  c.translate(corner);
  c.clip(box<int, 2>{{0, 0}, {book_panel_width, h}});
  draw_panels(c, text);
}

void take_screenshot() {
  // Both functions are needed. Each early return clears the request, since otherwise the same
  // error would be logged again on every frame.
  if (!services.local_time_text || !services.folder) {
    log_error("Screenshot requested, but there is no folder to write it to.");
    screenshot_requested = false;
    return;
  }
  glasswing::bitmap shot = glasswing::capture_display();
  if (shot.empty()) {
    // No display: nothing to save now or on any later frame.
    log_error("Screenshot requested, but there is no display to capture.");
    screenshot_requested = false;
    return;
  }
  shot.data()->allocate_pixels();
  const std::string bytes = encode_webp(shot.data()->pixels);
  const std::string time = services.local_time_text();
  for (int n = 1;; ++n) {
    // Built afresh on each pass, so a rejected name is not left in the path. If the names with 1
    // and 2 exist, the file gets 3.
    fs::path file = services.folder();
    file /= screenshot_name(time, n);
    if (file.exists()) continue;
    file.write(bytes);
    break;
  }
  screenshot_requested = false;
}

}  // namespace

void set_screenshot_services(screenshot_services s) noexcept { services = s; }

std::string screenshot_name(std::string time_text, int n) {
  // Index 10 is the character after a date such as 2025-01-02; a shorter text has none and is left
  // alone.
  if (time_text.size() > 10) time_text[10] = '_';
  if (const auto c = time_text.find(':'); c != std::string::npos) {
    time_text[c] = 'h';
    if (const auto d = time_text.find(':', c + 1); d != std::string::npos) time_text[d] = 'm';
  }
  return "screenshot_" + time_text + "s" + std::to_string(n) + ".webp";
}

void draw(const camera::view& view) {
  if (const gc_ptr<level_state> level = screen_running_level()) {
    // The two steps have separate conditions: the level needs a current level, the hooks need a
    // player who is in the world.
    if (get_current_level()) draw_level(*level, view);
    if (const gc_ptr<character> p = player.get(); p && p->in_world()) post_draw_pass(*level, *p);
  }
  draw_status_bar();
  const glasswing::draw_context context = glasswing::current_draw_context();
  // Walks a copy of the list, so an overlay that adds or removes overlays while drawing cannot
  // upset the loop.
  for (const gc_ptr<overlay>& o : std::vector<gc_ptr<overlay>>(overlays().begin(), overlays().end()))
    if (o) o->draw(context);
  draw_viewed_text();
  if (screenshot_requested) take_screenshot();
}

void draw(int tick_fraction) {
  glasswing::current_draw_context().fill_black();
  const gc_ptr<game_state> g = get_game();
  // Without a game the overlays are still drawn, over plain black.
  if (!g) {
    draw_overlays(glasswing::current_draw_context());
    return;
  }
  // Until the frame update keeps the box, the level view takes the clip less the status strip.
  // After the display changed (a resized window, full screen toggled) the box and the camera
  // follow at once: behind a pause menu no tick comes to tell them.
  const box<int, 2> fitted = level_view_box_of_clip();
  // An empty box is filled without touching the camera. A later change also resizes the camera,
  // but only if it already has a display size and the new box is not empty.
  if (level_view_box.empty()) {
    level_view_box = fitted;
  } else if (fitted != level_view_box && !fitted.empty() && g->camera.display_size != vector<int, 2>{}) {
    level_view_box = fitted;
    g->camera.resize(fitted.max - fitted.min);
  }
  camera::view view = g->camera.get_view();
  // Set on the local copy, so the camera itself keeps its values from the last update.
  view.interpolation = tick_fraction;
  view.frame = g->frame;
  draw(view);
}

}  // namespace fenmoor::tallow::game
