#include "tallow1/game/driver/game_loop.hpp"

#include <stdexcept>
#include <utility>

#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/level_state.hpp"
#include "tallow1/game/level_view.hpp"
#include "tallow1/game/world_step.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {

namespace {

// The running level when it belongs to a level (not the title flow's unnamed stand-in).
gc_ptr<level_state> running_level() {
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state || g->current_level_state->id.empty()) return nullptr;
  return g->current_level_state;
}

void enter_pending_level() {
  static const qstring game_over("game_over");
  static const qstring title("title");
  if (pending_level.empty()) return;
  if (pending_level == game_over) {
    pending_level = qstring();
    run_title_screen(title);
    return;
  }
  const qstring level = std::exchange(pending_level, qstring());
  try {
    enter_level(level, pending_entry_point);
  } catch (...) {
    log_error("Exception while entering level...");
    throw;
  }
}

// The values the level view reads as game variables: the water line and the brightness (full
// until the frame update's fades take it over).
void publish_view_values() {
  static const qstring water("water_level");
  static const qstring brightness_name("brightness");
  brightness = 255;
  get_game_var(water) = quillon::value(water_level);
  get_game_var(brightness_name) = quillon::value(brightness);
}

}  // namespace

void update() {
  if (!get_game()) return;
  enter_pending_level();
  const gc_ptr<game_state> g = get_game();
  if (!g) return;
  if (const gc_ptr<level_state> level = running_level()) update_world(level);
  ++g->frame;
  update_overlays();
  const box<int, 2> screen = glasswing::current_clip_box();
  g->camera.update(screen.max - screen.min);
  update_active_area();
  publish_view_values();
}

int game_interaction::tick() {
  try {
    update();
  } catch (const quit_exception&) {
    throw;
  } catch (...) {
    log_error("Exception in game::update...");
    throw;
  }
  return 0;
}

void game_interaction::background_tick() {
  if (!in_game) tick();
}

void game_interaction::draw_frame(int tick_fraction) {
  try {
    game::draw(tick_fraction);
  } catch (const quit_exception&) {
    throw;
  } catch (...) {
    log_error("Exception in game::draw...");
    throw;
  }
}

boost::shared_ptr<SDL_Cursor> game_interaction::cursor() { return overlay_cursor(); }

void run() {
  game_interaction game;
  run_interaction(game);
  // The game's tick never ends the loop; reaching here is a fault.
  throw std::logic_error("The game loop ended without a reason.");
}

}  // namespace fenmoor::tallow::game
