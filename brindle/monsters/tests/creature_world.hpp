#pragma once
// The level of the creature tests: the content tests' generated map (level_harness.hpp) run by the
// real world step over its whole area, a scripting environment whose script classes include the
// creatures (and a module deriving from some of them), one small sprite for every creature, and
// the missile kinds, particle kind and item the creatures use.

#include <string>
#include <vector>

#include "brindle/tests/level_harness.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/game/world/world_step.hpp"

namespace fenmoor::tallow::brindle::test {

// Every animation the creatures show.
inline const std::vector<std::string>& creature_animations() {
  static const std::vector<std::string> names{
      "idle", "walk", "run", "fall", "jump", "land", "swim", "snap", "fly", "crawl", "hang", "attack", "launch",
      "petrified", "unpetrify", "jump0", "jump1", "jump2", "closed", "rise", "sink", "blink", "explode",
      "prejump", "drop", "grow", "big", "prepare", "sniff", "stomp", "appear", "disappear",
      ""};  // a spawned spore has no state
  return names;
}

// Every sound the creatures play, and the characters' default splatter.
inline std::vector<std::string> creature_sounds() {
  std::vector<std::string> names{
      "mud_splat_heavy_03", "Splat_All_Slap_04", "fly_buzz_flying_01", "fly_buzz_flying_03", "fly_buzz_flying_04",
      "wood-chop-hit-01-edited", "Bone Cracking 18", "stone_fall", "crab0", "footstep_sand_slide_05",
      "light-switch-01", "light-switch-02", "stapler-press-03", "wine-bottle-cork-pop-01", "squeeze-toy-02",
      "squeeze-toy-03-edited", "chime_tinkle_wood_bell_positive_04",
      "Jelly,Movement,Gore,Liquid,Splat,Impact,Slime,Various09", default_splash_sound};
  for (const std::string& n : humanoid_sounds()) names.push_back(n);
  return names;
}

// An 8 x 8 pixel creature standing on its position (feet one pixel below), with a body to hit, a
// bite in front and a mouth to spit from.
inline sprite_frame_info creature_frame() {
  sprite_frame_info f;
  f.bounds = {{-4, -7}, {4, 1}};
  f.hit_polygons = {{{-4, -8}, {4, -8}, {4, 0}, {-4, 0}}};
  f.attack_polygons = {{{0, -6}, {12, -6}, {12, 0}, {0, 0}}};
  f.missile_point = {4, -4};
  return f;
}

class creature_world : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    level->active_zone = {{0, 0}, {4, 2}};  // the whole map, in chunks
    for (const char* s : {"frog_green", "glowfish", "dopefish_original_size", "moth", "yellow_cloud", "spider",
                          "hive", "red_wasp", "fly", "lurker", "shroom_hopper", "mini_slime_green", "urchin",
                          "spitter", "gas_spore", "wandering_shade", "scorpion", "giant_spider", "rock_crab",
                          "snapper", "boar", "green_worm", "bird", "snail", "yellow_camel", "yellow_goat", "purple_acid_chunk", "seed",
                          "stone_shard"})
      sprites.sprites[qstring(s)] = one_frame_sprite(creature_frame(), creature_animations());
    for (const char* m : {"purple_acid_chunk", "seed"}) {
      missile_def& d = define_missile(qstring(m));
      d.damage = 1;
      d.damage_kind = qstring("physical");
    }
    define_particle(qstring("stone_shard")).frames = 24;  // the shards fly a short while
    define_particle(qstring("green_gib"));
    if (!is_item_type_registered(qstring("hive"))) {
      item_type t;
      t.name = qstring("hive");
      register_item_type(t);
    }
    folder.put("quillon/main.quillon",
               "class blue_spitter : spitter { missile_type = \"purple_acid_chunk\"; }\n"
               "class tern : bird {}\n");
    env = scripting_environment::make(fs::native_path(folder.path()));
    scripts.globals = quillon::global_context::make(env);
    set_script_host(&scripts);
  }
  void TearDown() override {
    level_harness::TearDown();
    set_script_host(nullptr);
    scripts.globals = nullptr;
    env = nullptr;
    scripting_environment::release();
  }

  // n steps of the running level.
  void world_step(int n = 1) {
    for (int i = 0; i < n; ++i) update_world(level);
  }

  quillon::value eval(const std::string& text) { return quillon::evaluate_string(*env, scripts.globals, qstring(text)); }

  // A creature of a script class (or any script expression making one) at a pixel position in the
  // level.
  template <class C>
  gc_ptr<C> make(const std::string& expression, const vector<int, 2>& pixels) {
    const gc_ptr<C> c = eval(expression).to_ptr<C>();
    if (!c) return nullptr;
    c->update_bounds();
    c->layer = 0;
    c->pos = pixels * 8;
    c->prev_pos = c->pos;
    c->enter_level(level);
    return c;
  }

  // Runs the spawn request of a map-cell tag ("code:parameter" or "@spawn:text") at a pixel
  // position; the newest entity of type C in the level afterwards, or null.
  template <class C>
  gc_ptr<C> spawn(const std::string& code, const std::string& parameter, const vector<int, 2>& pixels) {
    require_spawn_code(qstring(code));
    map_object({qstring(code), qstring(parameter), qstring(), qstring()}, pixels, 0, next_id++, 256, false)
        .run_spawn_code();
    return newest<C>();
  }
  template <class C>
  gc_ptr<C> newest() const {
    gc_ptr<C> found;
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<C>(e); c && (!found || c->sequential_id > found->sequential_id)) found = c;
    return found;
  }
  template <class C>
  int count_in_level() const {
    int n = 0;
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      n += dynamic_pointer_cast<C>(e) != nullptr;
    return n;
  }

  fs::testing::temp_folder folder;
  gc_ptr<scripting_environment> env;
  basic_script_host scripts;
  std::int32_t next_id = 100;
  // Records the sounds played (every creature sound is known, so no file is looked for).
  sound_recorder sounds{creature_sounds()};
};

}  // namespace fenmoor::tallow::brindle::test
