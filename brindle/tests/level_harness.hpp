#pragma once
// A level for the content tests: a tiny generated map, a game (player, combat flag, world host), a
// sprite set for people and portable props, a controller that feeds fixed input, a recording sound
// device, and a world step.
//
// The map, 32 x 12 cells on one layer (y grows downward; the ground's top is at cell row 8, pixel
// 256, so a figure of the sprites here, whose feet are one pixel below the position, stands on it
// at pixel y 255, y = 2040):
//   x 0        a wall (full blocks, rows 0 to 7)
//   x 6        a half-tile step (its top 128 units above the ground)
//   x 10, 11   a ledge: a block hanging at row 5, its top 768 units above the ground
//   x 14       a drop of 128 (the ground half a tile lower)
//   x 18       a drop of 160 (five eighths of a tile lower)
//   x 22 - 27  a pool: water cells (flag 0x80) in rows 5 to 8, its floor at row 9
//   x 31       a wall
// Everything else of rows 0 to 7 is open air.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/clip.hpp"
#include "audio/device.hpp"
#include "audio/sound.hpp"
#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/props/portable.hpp"
#include "brindle/tests/silent_sound_device.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/entity/tests/character_world.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "tallow1/interaction/tests/ui_test_support.hpp"
#include "text_layout/font_library.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::test {

using namespace fenmoor::tallow::test;

// Feeds the same input every tick. Saved as "test::input_controller" (the input is not saved).
class input_controller : public character_controller {
public:
  input_controller() = default;
  explicit input_controller(deserializer& in) : character_controller(in) {}
  void update(const gc_ptr<character>& c) override {
    c->input_vector = input;
    c->input_flags = flags;
  }
  vector<int, 2> input;
  std::uint8_t flags = 0;
};

inline const serializable_class_for<input_controller> input_controller_class("test::input_controller");

// Every spawn a content test asks for by code goes through here first. The game passes over a map
// code no spawn function is registered for (cell tags that are no spawn codes); in a test such a
// code is one this test program does not link (a class of a library above it), which would spawn
// nothing in silence: the test fails loudly instead.
inline void require_spawn_code(const qstring& code) {
  static const qstring script_code("@spawn");
  if (code != script_code && !find_spawn_function(code))
    throw std::logic_error("No spawn function for the map code '" + code.text() + "' is linked into this test program");
}

// Records the names of the sounds played while it is installed (as the audio device). Every sound
// the content plays by name must be listed in `names`, so that no file is looked for.
class sound_recorder {
public:
  class named_source : public audio::source {
  public:
    std::uint64_t read(std::int16_t*, std::uint64_t) override { return 0; }
    qstring name;
  };
  class named_clip : public audio::clip {
  public:
    explicit named_clip(const qstring& n) : name(n) {}
    audio::source_ptr make_source() const override {
      auto s = std::make_unique<named_source>();
      s->name = name;
      return s;
    }
    qstring name;
  };
  class device : public audio::device_impl {
  public:
    explicit device(std::vector<std::string>& log) : played(log) {}
    audio::stream_ptr play(audio::source_ptr& s) override {
      if (const auto* named = dynamic_cast<const named_source*>(s.get())) played.push_back(named->name.text());
      return audio::stream_ptr(new silent_stream(std::move(s)));
    }
    void set_paused(bool) override {}
    std::vector<std::string>& played;
  };

  explicit sound_recorder(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      sound_ptr& entry = find_sound_entry(qstring(n));
      entry.reset(new sound_t(qstring(n), sound_kind::effect));
      entry->clip = new named_clip(qstring(n));
      names_.push_back(qstring(n));
    }
    sound_device = std::make_unique<device>(played);
  }
  ~sound_recorder() {
    sound_device.reset();
    for (const qstring& n : names_) find_sound_entry(n).reset();
  }
  // How many times the sound played.
  int count(const std::string& name) const { return static_cast<int>(std::count(played.begin(), played.end(), name)); }

  std::vector<std::string> played;

private:
  std::vector<qstring> names_;
};

// What text overlays need while it lives: a settings store of its own, the demo data as the
// project path and the font library over the demo fonts. The overlay list is emptied at the end.
class overlay_data {
public:
  overlay_data() {
    config::reset_for_testing();
    std::filesystem::create_directories(folder_.path() / "user");
    config::set_folder(fs::native_path(folder_.path() / "user"));
    testing::use_demo_data_and_fonts();
  }
  ~overlay_data() {
    overlays().clear();
    text_layout::font_library::instance().clear();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
  }
  // The texts (untranslated keys) of the text overlays shown, oldest first.
  static std::vector<std::string> texts() {
    std::vector<std::string> result;
    for (const gc_ptr<overlay>& o : overlays())
      if (const auto* t = dynamic_cast<const text_overlay*>(o.get())) result.push_back(t->text.key().text());
    return result;
  }

private:
  fs::testing::temp_folder folder_;
};

// Every sound the humanoid plays by name.
inline const std::vector<std::string>& humanoid_sounds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v{"kick_soft_jab_impact_01", "cooking_sizzle_burn_fry_02", "wood_tree_branch_break_03",
                               "knife_unsheathe_03", "sword_swing", "cartoon-sounds-spring-boing-01",
                               "chime_tinkle_wood_bell_positive_05"};
    for (int i = 1; i <= 4; ++i) {
      v.push_back("whoosh_weapon_knife_swing_0" + std::to_string(i));
      v.push_back("sword_hit_impact_0" + std::to_string(i));
    }
    return v;
  }();
  return names;
}

// A sprite frame: bounds in pixels around the foot, with a breathe point near the top and a carry
// point in front.
inline sprite_frame_info person_frame() {
  sprite_frame_info f;
  f.bounds = {{-8, -31}, {8, 1}};
  f.breathe_point = {0, -28};
  f.carry_point = {10, -16};
  f.light_point = {0, -16};
  f.attack_polygons = {{{0, -24}, {24, -24}, {24, -8}, {0, -8}}};
  f.hit_polygons = {{{-8, -32}, {8, -32}, {8, 0}, {-8, 0}}};
  return f;
}

// A sprite with one frame shared by every animation of the list.
inline sprite_info one_frame_sprite(const sprite_frame_info& frame, const std::vector<std::string>& animations) {
  sprite_info s;
  s.bounds = frame.bounds;
  s.variant_count = 5;
  s.frames.push_back(frame);
  for (const std::string& a : animations) s.animations[qstring(a)] = {1, 0, 1, 0};
  return s;
}

inline const std::vector<std::string>& person_animations() {
  static const std::vector<std::string> names{
      "idle", "walk", "run", "retreat", "jump0", "jump1", "jump2", "jump0_5", "jump1_5", "drop", "hang", "climb",
      "ascend", "attack", "jump_attack", "duck_attack", "duck", "duck_defend", "defend", "defend_up", "look_up",
      "post_jump", "downcast", "prone", "hit", "swim", "float", "draw0", "draw1", "drink", "eat_egg", "bed",
      "bed_sit_up", "bed_sit", "chair_sit", "cheer", "cringe", "cast", "start_cast", "play_flute", "blink",
      "mounted", "ride", "pray", "use_lighter", "walk_lighter", "invisible", "happy"};
  return names;
}

// The game for one test: a game state whose current level is the map above, a game in play, the
// world and camera stand-in hosts answering for the same level and player (the active zone, a view
// over the whole map, the combat flag), the sprites "hero", "ravo" and "lantern", the item types
// the humanoid reads, and the random generator seeded.
class level_harness : public world_test {
protected:
  void SetUp() override {
    world_test::SetUp();
    seed_random(1);
    frame_music_events().clear();
    for (const char* item : {"sword", "shield", "cursed_sword", "holy_sword", "magic_sword", "zurud_sword",
                             "ring_speed", "ring_fire_resistance", "boots_of_jumping", "egg", "potion_speed",
                             "potion_healing", "potion_breath", "sleeping_pill", "gem"}) {
      if (is_item_type_registered(qstring(item))) continue;
      item_type t;
      t.name = qstring(item);
      register_item_type(t);
    }
    sprites.sprites[qstring("hero")] = one_frame_sprite(person_frame(), person_animations());
    sprites.sprites[qstring("ravo")] = one_frame_sprite(person_frame(), person_animations());
    sprite_frame_info lantern;
    lantern.bounds = {{-4, -7}, {4, 1}};
    lantern.carry_point = {0, -8};
    sprites.sprites[qstring("lantern")] = one_frame_sprite(lantern, {"idle", "carried", "hang"});
    // The dust of a landing: particle kinds stay defined once a test has loaded the demo's scripts,
    // and a kind draws the sprite of its name.
    sprites.sprites[qstring("dust_whirl")] = one_frame_sprite(sprite_frame_info{}, {"idle"});

    level = make_level({32, 12}, 1);
    build_map();
    world.level = level;
    world.playing = true;
    world.view = {{0, 0}, {32 * 32 * 256, 12 * 32 * 256}};
    the_game = make_game_state();
    the_game->current_level_state = level;
    reset_driver();
    game::current_game_state = the_game;
    game::in_game = true;
    game::in_play = true;
  }

  void TearDown() override {
    for (const gc_ptr<entity>& e : entities)
      if (e->in_world()) e->remove_from_world();
    entities.clear();
    reset_driver();
  }

  static void reset_driver() {
    game::current_game_state = nullptr;
    game::player = nullptr;
    game::active_zone = qstring();
    game::cutscene_depth = 0;
    game::difficulty = 0;
    game::current_inventory_item = -1;
    game::in_game = false;
    game::in_play = false;
  }

  // The game's combat flag, as the game state and the camera host tell it.
  void set_combat(bool on) {
    the_game->combat_flag = on;
    game.combat = on;
  }

  void build_map() {
    const map_cell block = make_cell({floor_edge, edge_word(8, 0, 8, 8), edge_word(8, 8, 0, 8), wall_edge});
    const map_cell ground = make_cell({floor_edge});
    const map_cell half_low = make_cell({edge_word(0, 4, 8, 4)});
    const map_cell five_eighths = make_cell({edge_word(0, 5, 8, 5)});
    const map_cell half_block = make_cell({edge_word(0, 4, 8, 4), edge_word(8, 4, 8, 8), edge_word(8, 8, 0, 8),
                                           edge_word(0, 8, 0, 4)});
    const map_cell water = make_cell({}, 0x80);
    const map_cell water_floor = make_cell({floor_edge}, 0x80);
    for (int x = 0; x < 32; ++x) level->set_cell({x, 8}, 0, ground);
    for (int y = 0; y < 8; ++y) {
      level->set_cell({0, y}, 0, block);
      level->set_cell({31, y}, 0, block);
    }
    level->set_cell({6, 7}, 0, half_block);
    level->set_cell({10, 5}, 0, block);
    level->set_cell({11, 5}, 0, block);
    level->set_cell({14, 8}, 0, half_low);
    level->set_cell({18, 8}, 0, five_eighths);
    for (int x = 22; x < 28; ++x) {
      for (int y = 5; y < 9; ++y) level->set_cell({x, y}, 0, water);
      level->set_cell({x, 9}, 0, water_floor);
    }
  }

  // A fighter named after a sprite ("hero" unless given) at the pixel position, in the level,
  // steered by a fresh input controller. Its feet are one pixel below its position: it stands on
  // the ground at pixel y 255.
  gc_ptr<fighter> add_person(const vector<int, 2>& pixels, std::uint32_t caps = 0, const char* sprite = "hero") {
    const gc_ptr<fighter> f = gc_new<fighter>(nullptr, 0, pixels, -1, qstring(sprite), caps);
    f->controller = gc_new<input_controller>();
    f->enter_level(level);
    entities.push_back(f);
    return f;
  }
  // The same, made the player character.
  gc_ptr<fighter> add_player(const vector<int, 2>& pixels, std::uint32_t caps = abilities::all) {
    const gc_ptr<fighter> f = add_person(pixels, caps);
    make_player(f);
    return f;
  }
  void make_player(const gc_ptr<fighter>& f) {
    game.player = f;
    game::player = f;
    the_game->player_character = f;
  }
  gc_ptr<props::portable> add_portable(const vector<int, 2>& pixels, const char* state = "idle") {
    const gc_ptr<props::portable> p = gc_new<props::portable>(pixels, 0, -1);
    p->sprites.front().sprite_id = qstring("lantern");
    p->update_bounds();
    p->set_state(qstring(state));
    p->enter_level(level);
    entities.push_back(p);
    return p;
  }
  static input_controller& input(const gc_ptr<fighter>& f) { return static_cast<input_controller&>(*f->controller); }

  // n world steps of every entity added here.
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) tick(entities);
  }

  test_host world;
  game_host game;
  gc_ptr<game_state> the_game;
  test_sprites sprites;
  gc_ptr<test_level> level;
  std::vector<gc_ptr<entity>> entities;
};

// The y of a figure standing on the ground, in world units.
inline constexpr int ground_y = 8 * 256 - 8;

}  // namespace fenmoor::tallow::brindle::test
