// Saved games of the demo as a player makes them: in every level, and in the middle of a talk, a
// fade, fights and the ending's cutscene. Each goes through the slot file with its thumbnail and
// summary (as the load window shows them), loads back where it was, and the game plays on from
// there. Visiting the levels again and again does not make the saved game grow. Games saved before
// an update of the demo's data (a class of the scripts or a sprite renamed, an item, an event, a song
// or a hint renamed) load into the updated game, and the player plays on, also with what changed.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "audio/sound.hpp"
#include "brindle/actions.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "brindle/tests/silent_sound_device.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/speak_action.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/libs/sdl/tests/dummy_drivers.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

namespace stdfs = std::filesystem;

class demo_saves : public demo_game {
protected:
  void SetUp() override {
    install_speech_bubbles();
    demo_game::SetUp();
    slots_folder() = fs::native_path(slots.path());
    game::set_game_shell({&slots_path, "Title v1\nNotice", &slots_path, &fixed_clock});
    // A software display on SDL's dummy driver: the thumbnails are read back from it.
    fenmoor::testing::use_dummy_sdl_drivers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO)) {
      display_config c;
      c.full_screen = 0;
      c.window_res = {1280, 720};
      c.driver = "software";
      c.apply(false);
    }
  }
  void TearDown() override {
    glasswing::close_display();
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    fs::flush_all_archives();
    game::current_slot = saved_game{};
    reset_sound_state_for_testing();
    demo_game::TearDown();
    set_bubble_opener(nullptr);
    set_speech_bubble_drawer(nullptr);
    set_speak_action_factory(nullptr);
  }
  static fs::path& slots_folder() {
    static fs::path p;
    return p;
  }
  static const fs::path& slots_path() { return slots_folder(); }
  static std::string fixed_clock() { return "2026-01-02T13:45:10"; }

  // Saves the running game into its slot as the game does when the menu opens (with a thumbnail);
  // the slot's record as the load window reads it.
  static saved_game save_now() {
    game::autosave(game::current_slot, true);
    fs::flush_all_archives();
    return saved_game::read_summary(game::current_slot.slot);
  }
  // Loads the record into a fresh game, as a player does who quits and picks the slot again.
  static void load(const saved_game& saved) {
    game::reset();
    game::current_game_state = make_game_state();
    game::start(saved);
  }
  static void save_and_reload() {
    const saved_game saved = save_now();
    ASSERT_EQ(saved.status, saved_game::valid);
    load(saved);
    ASSERT_TRUE(game::in_play);
  }
public:  // also for the table of updates below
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
  // From a new game: the depths' station end with a sword, then east into the old arena until the
  // champion speaks (a fight and a cutscene at once).
  void walk_into_the_ending() {
    game::start(saved_game::read_summary(0));
    tick(2);
    game::enter_level(qstring("depths"), qstring("to_station"));
    game::get_player_character()->gain_item(qstring("sword"), 1);
    tick(130);
    input_sys::testing::press(SDL_SCANCODE_RIGHT);
    for (int t = 0; t < 1500 && !speaking(); ++t) tick();
    input_sys::testing::release(SDL_SCANCODE_RIGHT);
    ASSERT_TRUE(speaking()) << "the champion speaks";
  }
  // Taps Z now and then, as a player reading the words on, until done() or 3000 frames have passed.
  void tap_on_until(const std::function<bool()>& done) {
    for (int t = 0; t < 3000 && !done(); ++t) {
      if (t % 40 == 0) input_sys::testing::press(SDL_SCANCODE_Z);
      if (t % 40 == 2) input_sys::testing::release(SDL_SCANCODE_Z);
      tick();
    }
    input_sys::testing::release(SDL_SCANCODE_Z);
  }
  // Reads the words before the last duel on, then wins the duel at a blow (how it is fought is the
  // old arena's own test): the rival down, and the scene goes on to the champion's words.
  void win_the_duel() {
    const gc_ptr<humanoid> rival = game::get_game_var(qstring("rival")).to_ptr<humanoid>();
    ASSERT_TRUE(rival);
    tap_on_until([&] { return dynamic_cast<const fight_action*>(rival->controller.get()) != nullptr; });
    ASSERT_TRUE(dynamic_cast<const fight_action*>(rival->controller.get())) << "the duel did not begin";
    rival->take_damage(qstring("physical"), 99999);
    tick(2);
    EXPECT_EQ(rival->hp, 0);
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
};

gc_ptr<character> saving_player() { return game::get_player_character(); }

// How many colours the picture shows: a captured game screen shows many, a blank picture one.
int colours_in_picture(const glasswing::bitmap& b) {
  std::set<std::uint32_t> seen;
  const glasswing::pixel_array& p = b.data()->pixels;
  if (p.empty()) return 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) seen.insert(p(x, y) & 0x00FFFFFFu);
  return static_cast<int>(seen.size());
}

TEST_F(demo_saves, a_game_saved_in_each_level_loads_back_there_with_its_place_and_picture) {
  struct place {
    const char* level;
    const char* name;
  };
  const place places[] = {
      {"demo", "The Meadow"},   {"depths", "The Depths"}, {"curios", "The Phantom's Hall"},
      {"station", "The Station"}, {"crypt", "The Crypt"},   {"arena", "The Arena"},
      {"vault0", "The Hall of Two Worlds"}, {"vault1", "The Room of the Eye"}, {"vault2", "The Spider's Den"},
  };
  int slot = 0;
  for (const place& at : places) {
    SCOPED_TRACE(at.level);
    game::start(saved_game::read_summary(slot));
    tick(2);
    if (std::string(at.level) != "demo") game::enter_level(qstring(at.level), qstring("e0"));
    tick(120);  // faded in, on the ground
    ASSERT_EQ(game::get_current_level()->name, qstring(at.level));
    const vector<int, 2> pos = saving_player()->pos;
    const saved_game saved = save_now();
    ASSERT_EQ(saved.status, saved_game::valid);
    EXPECT_EQ(saved.summary_lines[2], at.name);
    EXPECT_EQ(saved.thumbnail.width(), game::thumbnail_width);
    EXPECT_EQ(saved.thumbnail.height(), game::thumbnail_height);
    if (glasswing::display_instance) {
      EXPECT_GT(colours_in_picture(saved.thumbnail), 8) << "a picture of the game";
    }

    load(saved);
    ASSERT_TRUE(game::in_play);
    EXPECT_EQ(game::get_current_level()->name, qstring(at.level));
    EXPECT_EQ(saving_player()->pos, pos);
    EXPECT_EQ(game::area_name, istring(at.name));
    tick(60);
    EXPECT_TRUE(game::is_playing());
    EXPECT_EQ(game::get_current_level()->name, qstring(at.level));
    ++slot;
  }
}

TEST_F(demo_saves, a_game_saved_during_a_fade_fades_in_after_loading) {
  game::start(saved_game::read_summary(0));
  tick(2);
  game::enter_level(qstring("depths"), qstring("e0"));
  tick(4);
  ASSERT_GT(game::brightness, 0);
  ASSERT_LT(game::brightness, 255);
  const std::int32_t halfway = game::brightness;
  save_and_reload();
  EXPECT_EQ(game::brightness, halfway);
  tick(60);
  EXPECT_EQ(game::brightness, 255);
  EXPECT_TRUE(game::is_playing());
}

// The title screen decodes no sound effect; a game loaded from it enters no level, and the load
// decodes them as a new game's first level does, so that its first effect plays without a stall.
TEST_F(demo_saves, a_game_loaded_from_the_title_has_the_sound_effects_decoded) {
  game::start(saved_game::read_summary(0));
  tick(2);
  const saved_game saved = save_now();
  ASSERT_EQ(saved.status, saved_game::valid);
  reset_sound_state_for_testing();
  sound_device = std::make_unique<silent_device>();
  game::go_to_title();
  ASSERT_FALSE(get_sound(qstring("sword_swing"))->clip);
  load(saved);
  ASSERT_TRUE(game::in_play);
  EXPECT_TRUE(get_sound(qstring("sword_swing"))->clip);
  EXPECT_TRUE(get_sound(qstring("open"))->clip);
}

TEST_F(demo_saves, a_game_saved_while_the_elder_talks_goes_on_with_the_talk) {
  game::start(saved_game::read_summary(0));
  tick(30);
  const gc_ptr<humanoid> elder = game::get_game_var(qstring("elder")).to_ptr<humanoid>();
  ASSERT_TRUE(elder);
  stand_by("elder", 12 * 8);
  tick(5);
  press(SDL_SCANCODE_UP, 5);
  ASSERT_EQ(speaking(), gc_ptr<entity>(elder));
  save_and_reload();
  tick(5);
  EXPECT_TRUE(speaking()) << "the talk shows again";
  for (int i = 0; i < 12 && speaking(); ++i) press(SDL_SCANCODE_Z, 40);
  EXPECT_FALSE(speaking());
  EXPECT_EQ(saving_player()->item_count(qstring("sword")), 1) << "the elder's answer gave it";
  EXPECT_TRUE(game::get_game_var(qstring("elder_met")).to_int());
}

// The old arena: the champion speaks, the player wins the duel against the rival, and the credits
// end the game. Saved while the champion speaks (a fight and a cutscene at once), the game goes on
// to the duel and the ending.
TEST_F(demo_saves, a_game_saved_in_the_ending_cutscene_goes_on_to_the_ending) {
  ASSERT_NO_FATAL_FAILURE(walk_into_the_ending());
  ASSERT_TRUE(get_game()->combat_flag);
  ASSERT_GT(game::cutscene_depth, 0);
  const saved_game saved = save_now();
  EXPECT_EQ(saved.summary_lines[2], "The Old Arena");
  load(saved);
  ASSERT_TRUE(game::in_play);
  EXPECT_TRUE(get_game()->combat_flag);
  EXPECT_GT(game::cutscene_depth, 0);
  ASSERT_NO_FATAL_FAILURE(win_the_duel());
  // The ending goes back to the title screen, where a key would open the menu.
  const auto ended = [] { return game::get_current_level()->name == qstring("title"); };
  tap_on_until(ended);
  EXPECT_TRUE(ended());
  EXPECT_TRUE(std::filesystem::exists(slots.path() / "completed.txt")) << "the credits were shown";
}

// Fights of the bosses of the crypt and of the arena's gladiators, saved and loaded again and again
// while the player walks, jumps and strikes through them: each load plays on.
TEST_F(demo_saves, fights_saved_and_loaded_again_and_again_play_on) {
  const auto unhurt = [] { dynamic_pointer_cast<humanoid>(saving_player())->caps |= abilities::damage_immunity; };
  for (const char* level : {"crypt", "arena"}) {
    SCOPED_TRACE(level);
    game::start(saved_game::read_summary(0));
    tick(2);
    game::enter_level(qstring(level), qstring("e0"));
    saving_player()->gain_item(qstring("sword"), 1);
    unhurt();
    tick(60);
    // In the crypt in the serpent's pit, where its fight begins.
    if (std::string(level) == "crypt") teleport(*saving_player(), {(6 + 40) * 256 + 128, 30 * 256 - 8}, true);
    int in_a_fight = 0;
    for (int t = 0; t < 1500; ++t) {
      if (t % 300 == 150) {
        in_a_fight += get_game()->combat_flag ? 1 : 0;
        save_and_reload();
        ASSERT_EQ(game::get_current_level()->name, qstring(level));
        unhurt();
      }
      if (t % 20 == 0) input_sys::testing::press(SDL_SCANCODE_RIGHT);
      if (t % 20 == 12) input_sys::testing::release(SDL_SCANCODE_RIGHT);
      if (t % 15 == 0) input_sys::testing::press(SDL_SCANCODE_C);
      if (t % 15 == 3) input_sys::testing::release(SDL_SCANCODE_C);
      if (t % 70 == 0) input_sys::testing::press(SDL_SCANCODE_Z);
      if (t % 70 == 5) input_sys::testing::release(SDL_SCANCODE_Z);
      tick();
      if (t % 10 == 0) game::draw(0);
    }
    for (const SDL_Scancode key : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_C, SDL_SCANCODE_Z}) input_sys::testing::release(key);
    EXPECT_GT(in_a_fight, 0) << "saved in a fight";
    EXPECT_TRUE(game::is_playing());
  }
}

// Knocked down at one heart in Zuruv's fight, the player opens the menu (which saves): continued,
// the slot starts at the crypt's way in with the hearts the player came with, as a game over would,
// not lying in the lost fight.
TEST_F(demo_saves, a_game_saved_while_down_in_a_boss_fight_goes_on_from_the_way_in) {
  game::start(saved_game::read_summary(0));
  tick(2);
  game::enter_level(qstring("crypt"), qstring("e0"));
  saving_player()->gain_item(qstring("sword"), 1);
  tick(60);
  const std::int32_t hearts = saving_player()->hp;
  ASSERT_GT(hearts, 1);
  // The knight's call read, the player walks on to the hall's end and climbs down the ladder there
  // into the serpent's pit, where its fight begins.
  for (int i = 0; i < 6; ++i) {
    input_sys::testing::press(SDL_SCANCODE_Z);
    tick(2);
    input_sys::testing::release(SDL_SCANCODE_Z);
    tick(20);
  }
  input_sys::testing::press(SDL_SCANCODE_RIGHT);
  tick(600);
  input_sys::testing::release(SDL_SCANCODE_RIGHT);
  input_sys::testing::press(SDL_SCANCODE_DOWN);
  for (int t = 0; t < 300 && !get_game()->combat_flag; ++t) tick();
  input_sys::testing::release(SDL_SCANCODE_DOWN);
  ASSERT_TRUE(get_game()->combat_flag) << "the boss's fight began";
  const vector<int, 2> in_the_fight = saving_player()->pos;
  saving_player()->hp = 1;
  saving_player()->state = qstring("fallen");
  load(save_now());
  ASSERT_TRUE(game::in_play);
  EXPECT_EQ(game::get_current_level()->name, qstring("crypt"));
  EXPECT_EQ(saving_player()->hp, hearts);
  EXPECT_NE(saving_player()->state, qstring("fallen"));
  EXPECT_NE(saving_player()->pos, in_the_fight);
  tick(60);
  EXPECT_TRUE(game::is_playing());
}

// Round after round through the levels, saved in each: once every level has been seen, the saved
// game stays the size it was. (The gladiators' arena, whose crowd throws coins, has its own test.)
TEST_F(demo_saves, visiting_the_levels_again_does_not_make_the_saved_game_grow) {
  game::start(saved_game::read_summary(0));
  tick(2);
  std::vector<std::size_t> sizes;
  for (int round = 0; round < 4; ++round) {
    for (const char* level : {"depths", "curios", "station", "crypt", "vault0", "vault1", "vault2", "demo"}) {
      game::enter_level(qstring(level), qstring("e0"));
      tick(40);
      game::autosave(game::current_slot, false);
    }
    fs::flush_all_archives();
    sizes.push_back(std::filesystem::file_size(slots.path() / game::current_slot.file_name()));
  }
  // Creatures move and particles come and go: a few hundred bytes either way.
  for (int round = 2; round < 4; ++round) EXPECT_LT(sizes[round], sizes[1] + sizes[1] / 50) << "round " << round;
}

// The arena's crowd throws a coin each at every visit. Coins left lying go when the crowd throws again,
// so the saved game stays the size of the first visit; coins the player picked up stay theirs.
TEST_F(demo_saves, the_arena_crowds_coins_do_not_pile_up_in_the_saved_game) {
  game::start(saved_game::read_summary(0));
  tick(2);
  const auto coins_lying = [] {
    const gc_ptr<level_state> level = get_game()->current_level_state;
    int n = 0;
    for (const gc_ptr<entity>& e : level->entities_in_box(saving_player()->layer, {{-4096, -4096}, {1 << 16, 1 << 16}},
                                                          [](const gc_ptr<entity>&) { return true; }))
      if (const auto coin = dynamic_pointer_cast<pickup>(e)) n += coin->type == qstring("coin") ? 1 : 0;
    return n;
  };
  std::vector<std::size_t> sizes;
  int thrown = 0;
  int owned = 0;
  for (int visit = 0; visit < 4; ++visit) {
    game::enter_level(qstring("arena"), qstring("e0"));
    tick(300);  // the crowd has thrown, the coins lie still
    if (visit == 0) {
      thrown = coins_lying();
      ASSERT_GT(thrown, 0) << "the crowd threw coins";
      // The player picks up one of them.
      std::vector<gc_ptr<entity>> found = get_game()->current_level_state->entities_in_box(
          saving_player()->layer, {{-4096, -4096}, {1 << 16, 1 << 16}},
          [](const gc_ptr<entity>& e) { return dynamic_pointer_cast<pickup>(e) != nullptr; });
      ASSERT_FALSE(found.empty());
      saving_player()->pos = saving_player()->prev_pos = found.front()->pos;
      tick(3);
      owned = saving_player()->item_count(qstring("coin"));
      ASSERT_EQ(owned, 1);
    } else {
      EXPECT_EQ(coins_lying(), thrown) << "visit " << visit;
    }
    game::autosave(game::current_slot, false);
    fs::flush_all_archives();
    sizes.push_back(std::filesystem::file_size(slots.path() / game::current_slot.file_name()));
    game::enter_level(qstring("depths"), qstring("e0"));
    tick(40);
  }
  EXPECT_EQ(saving_player()->item_count(qstring("coin")), owned);
  for (int visit = 2; visit < 4; ++visit)
    EXPECT_LT(sizes[visit], sizes[1] + sizes[1] / 50) << "visit " << visit;
}

// The demo's data updated after a game was saved: a copy of the data in which an update changes
// files, and the updated game started on it.
class updated_demo : public demo_saves {
protected:
  void TearDown() override {
    fs::flush_all_archives();
    set_level_resource_cache(&cache);
    set_sprite_cache(&cache);
    demo_saves::TearDown();
    updated_cache.reset();
  }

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
    get_scripting_environment()->import_module(qstring("cave_spider"));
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

// Saved while the champion speaks, loaded after an update renamed the ending's event: the saved scene
// plays on and then raises the ending by its old name. The view, darkened for the credits, comes
// back, the scene lets go of the player, and the log says why; the player walks on.
TEST_F(updated_demo, a_game_saved_before_the_ending_was_renamed_gives_the_player_control_back) {
  fenmoor::testing::recording_logger log;
  ASSERT_NO_FATAL_FAILURE(walk_into_the_ending());
  copy_the_data();
  edit("scripts/depths.script", "on ending \\{", "on finale {");
  edit("scripts/depths.script", "'ending'", "'finale'");
  save_update_and_load();
  ASSERT_TRUE(game::in_play);
  ASSERT_GT(game::cutscene_depth, 0);
  ASSERT_NO_FATAL_FAILURE(win_the_duel());
  const auto released = [&] { return log.count(log_level::err, "Event does not exist: ending") > 0; };
  tap_on_until(released);
  EXPECT_EQ(log.count(log_level::err, "Event does not exist: ending. The scene that raised it ends; the player has control again."), 1);
  tick(60);
  EXPECT_EQ(game::cutscene_depth, 0);
  EXPECT_EQ(game::brightness, 255) << "the view is not left dark";
  EXPECT_TRUE(game::is_playing());
  const int x = saving_player()->pos.x;
  input_sys::testing::press(SDL_SCANCODE_LEFT);
  tick(40);
  input_sys::testing::release(SDL_SCANCODE_LEFT);
  EXPECT_LT(saving_player()->pos.x, x) << "the player walks";
  restart_on(demo, cache);
  updated_cache.reset();
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test

