#pragma once
// The demo data as the game runs it: the game's hosts, the real player character, the demo folder
// as the project path with its sprites and levels, every script loaded, a persistent store of the
// test's own, and a tick as the game loop runs it.

#include <gtest/gtest.h>

#include "brindle/player_character.hpp"
#include "brindle/props/pony_tail.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_loop.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/driver/tests/game_test_support.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "tallow1/interaction/world_sprite_source.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/process.hpp"
#include "util_managed/persistent_data.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::brindle::test {

// The speaker of the first bubble that is not a hint, or nullptr.
inline gc_ptr<entity> speaking() {
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state) return nullptr;
  for (const auto& b : g->current_level_state->speech_bubbles)
    if (const auto* bubble = dynamic_cast<const speech_bubble*>(b.get()); bubble && bubble->hint_id.empty())
      return bubble->speaker;
  return nullptr;
}

// Every entity of class C in the running level, layer by layer.
template <class C>
std::vector<gc_ptr<C>> all_in_level() {
  std::vector<gc_ptr<C>> found;
  const gc_ptr<game_state> g = get_game();
  if (!g || !g->current_level_state) return found;
  const gc_ptr<level_state> level = g->current_level_state;
  for (std::int32_t layer = 0; layer < level->layer_count(); ++layer)
    for (const gc_ptr<entity>& e :
         level->entities_in_box(layer, {{-4096, -4096}, {1 << 16, 1 << 16}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<C>(e)) found.push_back(c);
  return found;
}

class demo_game : public ::testing::Test {
protected:
  void SetUp() override {
    if (!garbage_collector::get()) auto_init::initialize_all();
    // The game draws its chances from one process-wide generator: each test starts it alike, so
    // that what it sees does not depend on the tests run before it.
    seed_random(1);
    ui_ = std::make_unique<testing::ui_data>();  // the keyboard and its bindings, the fonts
    game::reset();
    tallow::test::forget_drawn_level();
    game::install_hosts();
    install_player_character();
    fs::set_project_path(demo);
    set_level_resource_cache(&cache);
    set_sprite_cache(&cache);
    install_world_sprite_source();
    level_registry().clear();
    clear_script_registries();
    install_expression_builtins();
    // The meadow's people and the cave's spider derive from the content classes, so the game imports
    // their modules after main (game_specific registers them); the content tests link no
    // game_specific.
    get_scripting_environment()->import_module(qstring("meadow_people"));
    get_scripting_environment()->import_module(qstring("cave_spider"));
    persistent_data::reset_for_testing();
    persistent_data::set_folder(fs::native_path(store.path()));
    load_all_scripts();
    game::set_game_shell({nullptr, "Title v1\nNotice"});
    // The screen: the camera takes its size from the clip of the current context.
    screen.data()->allocate_pixels();
    glasswing::push_draw_context(glasswing::draw_context(screen));
  }
  void TearDown() override {
    glasswing::pop_draw_context();
    game::reset();
    game::remove_hosts();
    set_player_creator(nullptr);
    set_world_tint(nullptr);
    set_builtin_handler(nullptr);
    game::set_game_shell({});
    game::in_play = false;
    game::pending_level = qstring();
    clear_script_registries();
    scripting_environment::release();
    level_registry().clear();
    garbage_collector::get()->collect_full();
    set_sprite_cache(nullptr);
    set_level_resource_cache(nullptr);
    fs::flush_all_archives();
    persistent_data::reset_for_testing();
    ui_.reset();
  }

  // Takes all the player's hearts and, once the game is over, presses a key as a player does to
  // play on from the last snapshot. Whether the game was over and then plays on.
  bool lose_and_play_on(character& p) {
    p.invincibility_frames = 0;
    p.take_damage(qstring("physical"), 99999);
    for (int i = 0; i < 300 && game::in_play; ++i) tick();
    if (game::in_play || !game::restore_snapshot_on_game_over) return false;
    tick(30);
    input_sys::testing::press(SDL_SCANCODE_Z);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_Z);
    tick(10);
    return game::in_play;
  }

  // One tick as the game loop runs it: the input step, then the game's update.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      input_sys::poll(nullptr);
      input_sys::collect_action_states();
      game::update(true);
      input_sys::clear_action_states();
    }
  }

  // Writes the running game as the game's snapshot does, resets the game and reads it back in.
  static void save_and_load_game(int mode = serializer::binary_mode) {
    std::string bytes;
    {
      serializer out(bytes, "state_snapshot", mode);
      game::prepare_tables(out);
      game::serialize(out);
      out.finish();
    }
    game::reset();
    game::current_game_state = make_game_state();
    game::decode_game(bytes, qstring("state_snapshot"), nullptr);
  }

  fs::path demo = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  resource_cache cache{demo};
  fs::testing::temp_folder store;
  std::unique_ptr<testing::ui_data> ui_;
  glasswing::bitmap screen{1280, 720};
};

// The demo game with a temporary shared folder for its slots and a fixed clock for their summaries.
class demo_game_with_slots : public demo_game {
protected:
  void SetUp() override {
    demo_game::SetUp();
    slots_folder() = fs::native_path(slots.path());
    game::set_game_shell({&slots_path, "Title v1\nNotice", nullptr, &fixed_clock});
  }
  void TearDown() override {
    fs::flush_all_archives();
    game::current_slot = saved_game{};
    demo_game::TearDown();
  }
  static fs::path& slots_folder() {
    static fs::path p;
    return p;
  }
  static const fs::path& slots_path() { return slots_folder(); }
  static std::string fixed_clock() { return "2026-01-02T13:45:10"; }

  fs::testing::temp_folder slots;
};

// The demo game with the game's speech bubbles: hints and speech open and draw on screen as they do
// in the running game.
class demo_game_with_bubbles : public demo_game {
protected:
  void SetUp() override {
    // Before the scripts load: their speeches are built with the game's speech action.
    install_speech_bubbles();
    demo_game::SetUp();
  }
  void TearDown() override {
    demo_game::TearDown();
    set_bubble_opener(nullptr);
    set_speech_bubble_drawer(nullptr);
    set_speak_action_factory(nullptr);
  }
};

}  // namespace fenmoor::tallow::brindle::test
