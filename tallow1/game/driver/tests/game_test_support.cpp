/*
 * Brings the driver to a known empty state around each test and runs or draws the game into a
 * bitmap. The fixture starts the services, clears the driver and installs the hosts, then undoes
 * this after the test. The drawing helpers make a canvas the current draw context and take it off
 * again even when the game throws.
 */
#include "tallow1/game/driver/tests/game_test_support.hpp"

#include "core/auto_init.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/dir_archive.hpp"

namespace fenmoor::tallow::test {

void start_game_services() {
  // An existing collector is the sign that start-up has already run, so later calls do nothing.
  if (!garbage_collector::get()) auto_init::initialize_all();
}

void clear_game() {
  game::reset();
  game::pending_level = qstring();
  game::pending_entry_point = qstring();
  game::in_play = false;
  game::cutscene_music = qstring();
  game::water_level = 0;
  forget_drawn_level();
}

void game_fixture::SetUp() {
  start_game_services();
  clear_game();
  game::install_hosts();
}

void game_fixture::TearDown() {
  // The hosts go before the game is cleared, the reverse of the order in SetUp.
  game::remove_hosts();
  clear_game();
  // The folder writer works in the background: a test's writes end before its folders are removed,
  // and a write that failed is not reported to the next test's game as its own.
  fs::flush_all_archives();
  fs::take_write_failures();
}

std::vector<std::string> game_log::matching(const std::vector<std::string>& texts) const {
  std::vector<std::string> found;
  for (const auto& line : snapshot()) {
    for (const std::string& t : texts) {
      // The first text that matches ends the inner loop, so a line containing two of the texts is
      // listed once.
      if (line.second.find(t) != std::string::npos) {
        // The text after the time and level, without its line feed.
        std::string text = line.second.substr(line.second.find("] ") + 2);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        found.push_back(text);
        break;
      }
    }
  }
  return found;
}

void update_drawing_into(glasswing::bitmap& canvas) {
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  try {
    game::update(true);
  } catch (...) {
    // Popped before the exception goes on, or the stack would keep a context for a canvas the
    // caller may destroy.
    glasswing::pop_draw_context();
    throw;
  }
  glasswing::pop_draw_context();
}

glasswing::bitmap draw_game_after(int ticks, resource_cache& cache) {
  // The cache is borrowed from the caller, so both ways out set the pointer back to null.
  set_sprite_cache(&cache);
  install_world_sprite_source();
  glasswing::bitmap canvas(1024, 512);
  canvas.data()->allocate_pixels();
  glasswing::push_draw_context(glasswing::draw_context(canvas));
  try {
    for (int tick = 0; tick < ticks; ++tick) game::update(true);
    game::draw(0);
  } catch (...) {
    glasswing::pop_draw_context();
    set_sprite_cache(nullptr);
    throw;
  }
  glasswing::pop_draw_context();
  set_sprite_cache(nullptr);
  return canvas;
}

}  // namespace fenmoor::tallow::test
