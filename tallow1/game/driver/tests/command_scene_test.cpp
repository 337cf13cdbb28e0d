// The demo's command scene in the game: fades, a camera look, a sleep, credits and the item stash,
// run by the game's updates from the demo project's own scripts. A picture of the credits is saved
// as "command_scene.png".

#include <gtest/gtest.h>

#include "core/garbage_collector.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/tests/demo_project.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::test {
namespace {

class command_scene_test : public demo_project_fixture {
protected:
  // One game update: it moves brightness and loudness toward their targets and resumes a waiting
  // fade once both arrive.
  static void tick() { game::update(true); }
  static int var(const char* name) { return game::get_game_var(qstring(name)).to_int(); }
};

TEST_F(command_scene_test, the_demo_scene_runs_to_its_end) {
  game::run_title_screen(qstring());
  ASSERT_EQ(game::get_current_level()->name, qstring("demo"));
  const gc_ptr<character> p = game::get_player_character();
  ASSERT_TRUE(p);
  p->inventory = {{qstring("apple"), 2}, {qstring("lantern"), 1}};
  game::brightness = game::target_brightness = 255;
  game::loudness = game::target_loudness = 255;
  clear_overlays();

  raise_event(qstring("command_scene"));
  EXPECT_EQ(game::target_brightness, 96);
  int ticks = 0;
  while (var("scene_stashed") == 0 && ticks < 200) {
    tick();
    ++ticks;
  }
  // (255 - 96) / 16 rounded up, then 20 world steps, the first in the fade's last tick.
  EXPECT_EQ(ticks, 10 + 20 - 1);

  EXPECT_EQ(p->inventory, (std::unordered_map<qstring, std::int32_t>{{qstring("lantern"), 1}}));
  EXPECT_EQ(game::item_stash.at(quillon::value(qstring("scene"))).at(qstring("apple")), 2);
  ASSERT_EQ(overlays().size(), 3u);  // the header and two credit lines

  glasswing::bitmap canvas(1024, 512);
  canvas.data()->allocate_pixels();
  {
    resource_cache sprites(demo);
    set_sprite_cache(&sprites);
    install_world_sprite_source();
    glasswing::push_draw_context(glasswing::draw_context(canvas));
    game::draw(0);
    glasswing::pop_draw_context();
    set_sprite_cache(nullptr);
  }
  EXPECT_TRUE(testing::write_png(canvas, "command_scene.png"));

  const int credits_start = ticks;
  while (var("scene_done") == 0 && ticks < 1000) {
    tick();
    ++ticks;
  }
  EXPECT_GE(ticks - credits_start, 320);
  EXPECT_EQ(var("scene_done"), 1);
  EXPECT_EQ(p->inventory,
            (std::unordered_map<qstring, std::int32_t>{{qstring("lantern"), 1}, {qstring("apple"), 2}}));
  EXPECT_EQ(game::target_brightness, 255);
}

}  // namespace
}  // namespace fenmoor::tallow::test
