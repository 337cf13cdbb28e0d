// Games saved before an update of the demo's data (a class of the scripts or a sprite renamed, an
// item, an event, a song or a hint renamed), loaded by the updated game: each loads, and the player
// plays on, also with what the update changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/speak_action.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

namespace stdfs = std::filesystem;

class updated_demo : public demo_game {
protected:
  void SetUp() override {
    install_speech_bubbles();
    demo_game::SetUp();
    slot_folder() = fs::native_path(slots.path());
    game::set_game_shell({&slot_path, "Title v1\nNotice", &slot_path, &update_clock});
  }
  void TearDown() override {
    fs::flush_all_archives();
    game::current_slot = saved_game{};
    set_level_resource_cache(&cache);
    set_sprite_cache(&cache);
    demo_game::TearDown();
    updated_cache.reset();
    set_bubble_opener(nullptr);
    set_speech_bubble_drawer(nullptr);
    set_speak_action_factory(nullptr);
  }
  static fs::path& slot_folder() {
    static fs::path p;
    return p;
  }
  static const fs::path& slot_path() { return slot_folder(); }
  static std::string update_clock() { return "2026-01-02T13:45:10"; }

public:  // for the table of updates in the test
  // A fresh copy of the demo's data, as symbolic links: an update replaces only the files it changes.
  void copy_the_data() {
    updated = std::make_unique<fs::testing::temp_folder>();
    const stdfs::path source = stdfs::path(VELLORAN_SOURCE_DIR) / "data" / "wendlark_demo";
    for (const auto& entry : stdfs::recursive_directory_iterator(source)) {
      const stdfs::path copy = updated->path() / entry.path().lexically_relative(source);
      if (entry.is_directory() && !entry.is_symlink()) stdfs::create_directories(copy);
      else stdfs::create_symlink(entry.path(), copy);
    }
  }
  // Replaces every match of `pattern` in the copy's file by `replacement`.
  void edit(const std::string& file, const std::string& pattern, const std::string& replacement) {
    const stdfs::path path = updated->path() / file;
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    const std::string changed = std::regex_replace(text.str(), std::regex(pattern), replacement);
    ASSERT_NE(changed, text.str()) << file << ": " << pattern;
    stdfs::remove(path);
    std::ofstream(path) << changed;
  }

  // Starts the scripts and levels afresh on the data folder, as a new process of the game does.
  void restart_on(const fs::path& data, resource_cache& data_cache) {
    game::reset();
    game::current_slot = saved_game{};
    fs::set_project_path(data);
    set_level_resource_cache(&data_cache);
    set_sprite_cache(&data_cache);
    level_registry().clear();
    clear_script_registries();
    scripting_environment::release();
    install_expression_builtins();
    get_scripting_environment()->import_module(qstring("meadow_people"));
    load_all_scripts();
    game::current_game_state = make_game_state();
  }
  // Saves the running game into its slot, then starts the updated game and loads the slot.
  void save_update_and_load() {
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    const int slot = game::current_slot.slot;
    updated_cache = std::make_unique<resource_cache>(fs::native_path(updated->path()));
    restart_on(fs::native_path(updated->path()), *updated_cache);
    game::start(saved_game::read_summary(slot));
  }

  // Presses and releases the key, then runs the game a while, drawing each frame.
  void press(SDL_Scancode key, int after) {
    input_sys::testing::press(key);
    tick(2);
    input_sys::testing::release(key);
    play(after);
  }
  void play(int frames) {
    for (int i = 0; i < frames; ++i) {
      tick();
      game::draw(0);
    }
  }
  // Puts the player beside the named entity of the meadow, facing it.
  static void stand_by(const char* name, int distance) {
    const gc_ptr<entity> e = game::get_game_var(qstring(name)).to_ptr<entity>();
    ASSERT_TRUE(e) << name;
    const gc_ptr<character> p = game::get_player_character();
    p->pos = p->prev_pos = e->pos - vector<int, 2>{distance, 0};
    p->set_facing(true);
  }

  fs::testing::temp_folder slots;
  std::unique_ptr<fs::testing::temp_folder> updated;
  std::unique_ptr<resource_cache> updated_cache;
};

TEST_F(updated_demo, a_game_saved_before_an_update_loads_and_plays_on) {
  struct update {
    const char* what;
    std::function<void(updated_demo&)> change;
    const char* level;  // where the game is saved
    const char* entry;
    std::function<void(updated_demo&)> then;  // what the player does after loading
    const char* level_after;
  };
  const update updates[] = {
      {"the practice target's class renamed",
       [](updated_demo& t) { t.edit("quillon/practice_target.quillon", "practice_target\\b", "training_target"); },
       "demo", "e0",
       [](updated_demo& t) {
         stand_by("practice_target", 16 * 8);
         game::get_player_character()->gain_item(qstring("sword"), 1);
         for (int blow = 0; blow < 6; ++blow) t.press(SDL_SCANCODE_C, 20);
       },
       "demo"},
      {"the practice target's sprite renamed",
       [](updated_demo& t) {
         stdfs::rename(t.updated->path() / "sprites/target.tallow_sprite",
                       t.updated->path() / "sprites/practice_disc.tallow_sprite");
         t.edit("quillon/practice_target.quillon", "'target'", "'practice_disc'");
       },
       "demo", "e0", [](updated_demo& t) {
         stand_by("practice_target", 16 * 8);
         t.play(30);
       }, "demo"},
      {"the apple item renamed",
       [](updated_demo& t) { t.edit("scripts/demo.script", "item apple \\{", "item red_apple {"); }, "demo", "e0",
       [](updated_demo& t) {
         for (int round = 0; round < 3; ++round) {
           t.press(SDL_SCANCODE_V, 10);
           t.press(SDL_SCANCODE_RIGHT, 10);
         }
       },
       "demo"},
      {"the elder's talk event renamed",
       [](updated_demo& t) {
         t.edit("scripts/demo.script", "on talk_to_elder", "on elder_talk");
         t.edit("quillon/meadow_people.quillon", "'talk_to_elder'", "'elder_talk'");
       },
       "demo", "e0",
       [](updated_demo& t) {
         stand_by("elder", 12 * 8);
         t.press(SDL_SCANCODE_UP, 30);
         for (int i = 0; i < 8; ++i) t.press(SDL_SCANCODE_Z, 30);
       },
       "demo"},
      {"the depths' song renamed",
       [](updated_demo& t) {
         for (const char* f : {"scripts/depths.script", "scripts/demo.script", "scripts/station.script",
                               "scripts/crypt.script", "scripts/curios.script", "scripts/vault.script"})
           t.edit(f, "'tunnels'", "'caverns'");
         stdfs::rename(t.updated->path() / "music/tunnels", t.updated->path() / "music/caverns");
       },
       "depths", "e0", [](updated_demo& t) { t.play(60); }, "depths"},
      {"the holes' hint renamed",
       [](updated_demo& t) {
         t.edit("scripts/depths.script", "hint climb_down \\{", "hint hole_down {");
         t.edit("scripts/depths.script", "show_hint 'climb_down'", "show_hint 'hole_down'");
       },
       "depths", "to_curios", [](updated_demo& t) { t.press(SDL_SCANCODE_DOWN, 60); }, "curios"},
  };
  for (const update& u : updates) {
    SCOPED_TRACE(u.what);
    copy_the_data();
    u.change(*this);
    game::start(saved_game::read_summary(0));
    tick(2);
    game::get_player_character()->gain_item(qstring("apple"), 2);
    if (std::string(u.level) != "demo") game::enter_level(qstring(u.level), qstring(u.entry));
    tick(130);
    save_update_and_load();
    ASSERT_TRUE(game::in_play);
    EXPECT_EQ(game::get_current_level()->name, qstring(u.level));
    u.then(*this);
    EXPECT_TRUE(game::is_playing());
    EXPECT_EQ(game::get_current_level()->name, qstring(u.level_after));
    // The next update starts from the demo's own data again.
    restart_on(demo, cache);
    updated_cache.reset();
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
