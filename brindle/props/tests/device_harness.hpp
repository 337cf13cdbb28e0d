#pragma once
// The level of the content harness with three layers and the level devices' sprites and sounds:
// devices are spawned from map objects as a level map spawns them, and time passes through the
// real world step over the whole map. The builtin host answers in_combat() from the game's
// combat flag.

#include <string>
#include <vector>

#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/world/world_step.hpp"

namespace fenmoor::tallow::brindle::test {

// Every sound the devices play.
inline const std::vector<std::string>& device_sounds() {
  static const std::vector<std::string> names{"ui_button_simple_click_01", "elevator-bell-ding-01",
                                              "switch_button_push_on_off_01", "switch_button_push_on_off_02",
                                              "switch_button_push_on_off_01_quiet",
                                              "manhole_metal_slide_door_open_close_1",
                                              "bow_crossbow_arrow_shoot_type2_03", "Backgammon Piece 21"};
  return names;
}

// A one-frame sprite over a pixel box, with the animations and the named sprite layers.
inline sprite_info device_sprite(const box<int, 2>& bounds, const std::vector<std::string>& animations,
                                 const std::vector<std::string>& layer_names = {}) {
  sprite_frame_info f;
  f.bounds = bounds;
  f.attack_polygons = {{{bounds.min.x, bounds.min.y}, {bounds.max.x, bounds.min.y}, {bounds.max.x, bounds.max.y},
                        {bounds.min.x, bounds.max.y}}};
  sprite_info s = one_frame_sprite(f, animations);
  for (std::size_t i = 0; i < layer_names.size(); ++i)
    s.layers.push_back({qstring(layer_names[i]), static_cast<std::int32_t>(i), qstring(), qstring(), false});
  return s;
}

class combat_builtins : public basic_builtin_host {};

class device_harness : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    level = make_level({32, 12}, 3);
    build_map();
    world.level = level;
    the_game->current_level_state = level;
    level->active_zone = {{0, 0}, {4, 2}};
    const std::vector<std::string> doors{"idle", "open", "opened", "close", "closed", "on", "off"};
    std::vector<std::string> digits;
    for (int i = 0; i <= 8; ++i) digits.push_back(std::to_string(i));
    for (int i = 0; i <= 8; ++i) digits.push_back(std::to_string(i) + "_bg");
    auto& s = sprites.sprites;
    s[qstring("elevator_platform")] = device_sprite({{-32, -4}, {32, 4}}, {"idle"});
    s[qstring("elevator_door")] = device_sprite({{-16, -32}, {16, 32}}, doors);
    s[qstring("elevator_button")] = device_sprite({{-4, -4}, {4, 4}}, doors);
    s[qstring("elevator_floor_display")] = device_sprite({{-8, -4}, {8, 4}}, doors, digits);
    s[qstring("wall_switch")] = device_sprite({{-8, -8}, {8, 8}}, doors);
    s[qstring("eye_switch")] = device_sprite({{-8, -8}, {8, 8}}, doors);
    s[qstring("platform")] = device_sprite({{-32, -4}, {32, 4}}, {"idle"});
    s[qstring("hgrate")] = device_sprite({{-32, -4}, {32, 4}}, {"idle"});
    s[qstring("vgrate")] = device_sprite({{-4, -32}, {4, 32}}, {"idle"});
    s[qstring("hole")] = device_sprite({{-16, -16}, {16, 16}}, doors);
    s[qstring("hspear_trap")] = device_sprite({{-16, -2}, {16, 2}}, {"idle"}, {"shaft", "tip"});
    s[qstring("vspear_trap")] = device_sprite({{-2, -16}, {2, 16}}, {"idle"}, {"shaft", "tip"});
    s[qstring("spike_ball")] = device_sprite({{-8, -8}, {8, 8}}, {"idle"});
    s[qstring("thorn_bush")] = device_sprite({{-16, -16}, {16, 0}}, {"idle"});
    s[qstring("train")] = device_sprite({{-32, -16}, {32, 16}}, {"bg", "idle"});
    s[qstring("train_door")] = device_sprite({{-8, -16}, {8, 16}}, doors);
    for (const char* tile : {"tile_null", "tile_sun", "tile_moon"}) s[qstring(tile)] = device_sprite({{-8, -8}, {8, 8}}, doors);
    for (const char* tile : {"tile_sun", "tile_moon"}) {
      if (is_item_type_registered(qstring(tile))) continue;
      item_type t;
      t.name = qstring(tile);
      register_item_type(t);
    }
    install_expression_builtins();
    set_builtin_host(&builtins);
    default_script_host().vars.clear();
  }
  void TearDown() override {
    default_script_host().vars.clear();
    set_builtin_host(nullptr);
    set_builtin_handler(nullptr);
    level_harness::TearDown();
  }

  void set_combat(bool on) {
    level_harness::set_combat(on);
    builtins.combat = on;
  }

  // Runs the spawn code of a map object at a pixel position on a layer; answers what it put into
  // the level (every entity of the layers whose map-object id is the one given here).
  std::vector<gc_ptr<entity>> spawn_words(const std::array<qstring, 4>& words, const vector<int, 2>& pixels,
                                          std::int32_t on_layer = 0) {
    require_spawn_code(words[0]);
    const std::int32_t id = next_id++;
    map_object(words, pixels, on_layer, id, 0, false).run_spawn_code();
    std::vector<gc_ptr<entity>> made;
    for (std::int32_t l = 0; l < level->layer_count(); ++l)
      for (const gc_ptr<entity>& e : level->entities_in_box(l, everywhere, [](const gc_ptr<entity>&) { return true; }))
        if (e->flag_id == id) made.push_back(e);
    return made;
  }
  template <class T>
  gc_ptr<T> spawn(const std::string& code, const std::string& a1, const std::string& a2, const vector<int, 2>& pixels,
                  std::int32_t on_layer = 0) {
    for (const gc_ptr<entity>& e : spawn_words({qstring(code), qstring(a1), qstring(a2), qstring()}, pixels, on_layer))
      if (auto t = dynamic_pointer_cast<T>(e)) return t;
    return nullptr;
  }

  // n real world steps of the level.
  void world_step(int n = 1) {
    for (int i = 0; i < n; ++i) update_world(level);
  }

  static constexpr box<int, 2> everywhere{{-65536, -65536}, {65536, 65536}};
  combat_builtins builtins;
  sound_recorder sounds{device_sounds()};
  std::int32_t next_id = 1000;
};

}  // namespace fenmoor::tallow::brindle::test
