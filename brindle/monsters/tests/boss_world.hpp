#pragma once
// The level of the boss tests: the creature tests' level (creature_world.hpp) with the bosses'
// sprites, their sounds, the "bone_shard" particle and the "lightning_ball" missile. Until the
// explosion effect is part of the build, "fexplode" is a recording stand-in.

#include <string>
#include <vector>

#include "brindle/monsters/tests/creature_world.hpp"

namespace fenmoor::tallow::brindle::test {

// Every sound the bosses play beyond the creatures' and the humanoid's.
inline const std::vector<std::string>& boss_sounds() {
  static const std::vector<std::string> names{
      "Bone Cracking 34", "dirt_rice_pouring_gravel_debris_05", "Breaths,Male,Exhale,Ghost,Evil,Hostile,Snarl,1",
      "magic_flame_of_light_01", "whoosh-transition-06"};
  return names;
}

// Records where "fexplode" was asked for, when no real explosion is registered.
class explosion_stand_in : public spawn_function {
public:
  explosion_stand_in() : spawn_function(qstring("fexplode")) {}
  void spawn(const map_object& object) override { spawned.push_back(object.position); }
  std::vector<vector<int, 2>> spawned;
};

class boss_world : public creature_world {
protected:
  void SetUp() override {
    creature_world::SetUp();
    const std::vector<std::string> animations{"idle",      "walk",   "conjure_skull", "launch_skulls", "rotate",
                                              "attack",    "sleep",  "open_eye",      "cast"};
    for (const char* s : {"bone_serpent_skull", "bone_serpent_segment", "skeletal_centaur_mage", "flying_skull", "watcher",
                          "lightning_ball"})
      sprites.sprites[qstring(s)] = one_frame_sprite(creature_frame(), animations);
    define_particle(qstring("bone_shard"));
    missile_def& ball = define_missile(qstring("lightning_ball"));
    ball.damage = 1;
    ball.damage_kind = qstring("physical");
    for (const std::string& n : boss_sounds()) {
      sound_ptr& entry = find_sound_entry(qstring(n));
      entry.reset(new sound_t(qstring(n), sound_kind::effect));
      entry->clip = new sound_recorder::named_clip(qstring(n));
    }
    if (!find_spawn_function(qstring("fexplode"))) explosions = std::make_unique<explosion_stand_in>();
  }
  void TearDown() override {
    creature_world::TearDown();
    explosions.reset();
    for (const std::string& n : boss_sounds()) find_sound_entry(qstring(n)).reset();
  }

  // How many explosions were asked for (the stand-in's record, else the explosions in the level).
  int explosion_count() const {
    if (explosions) return static_cast<int>(explosions->spawned.size());
    int n = 0;
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{0, 0}, {32 * 256, 12 * 256}}, [](const gc_ptr<entity>&) { return true; }))
      if (const auto* p = dynamic_cast<const prop*>(e.get()); p && p->sprites.front().sprite_id.text().starts_with("explosion"))
        ++n;
    return n;
  }

  std::unique_ptr<explosion_stand_in> explosions;
};

}  // namespace fenmoor::tallow::brindle::test
