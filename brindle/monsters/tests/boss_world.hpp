#pragma once
// The level of the boss tests: the creature tests' level (creature_world.hpp) with the bosses'
// sprites, their sounds, the "bone_shard" particle, the "lightning_ball" missile, and the sprite and
// bang of the explosions ("fexplode") the mage's skulls end in.

#include <set>
#include <string>
#include <vector>

#include "brindle/monsters/tests/creature_world.hpp"
#include "brindle/props/explosion.hpp"

namespace fenmoor::tallow::brindle::test {

// Every sound the bosses play beyond the creatures' and the humanoid's.
inline const std::vector<std::string>& boss_sounds() {
  static const std::vector<std::string> names{
      "Bone Cracking 34", "dirt_rice_pouring_gravel_debris_05", "Breaths,Male,Exhale,Ghost,Evil,Hostile,Snarl,1",
      "magic_flame_of_light_01", "whoosh-transition-06", "explosion-08"};
  return names;
}

class boss_world : public creature_world {
protected:
  void SetUp() override {
    creature_world::SetUp();
    const std::vector<std::string> animations{"idle",      "walk",   "conjure_skull", "launch_skulls", "rotate",
                                              "attack",    "sleep",  "open_eye",      "cast"};
    for (const char* s : {"bone_serpent_skull", "bone_serpent_segment", "skeletal_centaur_mage", "flying_skull", "watcher",
                          "lightning_ball", "explosion0"})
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
  }
  void TearDown() override {
    creature_world::TearDown();
    explosions_seen.clear();
    for (const std::string& n : boss_sounds()) find_sound_entry(qstring(n)).reset();
  }

  // How many explosions have been seen in the level so far (each call looks for new ones; an
  // explosion leaves the level after 44 ticks).
  int explosion_count() {
    for (const gc_ptr<entity>& e : level->entities_in_box(0, {{-4096, -4096}, {32 * 256 + 4096, 12 * 256 + 4096}},
                                                          [](const gc_ptr<entity>&) { return true; }))
      if (dynamic_cast<const props::explosion*>(e.get())) explosions_seen.insert(e);
    return static_cast<int>(explosions_seen.size());
  }

  std::set<gc_ptr<entity>> explosions_seen;
};

}  // namespace fenmoor::tallow::brindle::test
