#pragma once
// The level harness with what the props of the levels need: their sprites (one small frame with a
// missile point and light data), the sounds they play, the particle kinds and missile kinds they
// make, and a spawn step through the map objects' spawn codes.

#include <string>
#include <vector>

#include "brindle/tests/level_harness.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/particle.hpp"

namespace fenmoor::tallow::brindle::test {

inline const std::vector<std::string>& content_sounds() {
  static const std::vector<std::string> names{
      "breaking-ice-02-edited", "door-squeak-06", "water_splash_small_item_01", "cooking_sizzle_burn_fry_02",
      "wine-bottle-cork-pop-01", "fireball_blast_projectile_spell_05", "fireball_blast_projectile_spell_02",
      "dirt_rice_pouring_gravel_debris_04", "car-drive-by-fast-01"};
  return names;
}

class props_fixture : public level_harness {
protected:
  void SetUp() override {
    level_harness::SetUp();
    sprite_frame_info small;
    small.bounds = {{-8, -15}, {8, 1}};
    small.missile_point = {4, -8};
    for (const char* s :
         {"jar", "purple_chest", "bucket", "candle", "ghost_light", "glowing_mushroom", "red_glowing_mushroom",
          "purple_glowing_mushroom", "summoning_glow", "gargoyle", "volcano", "platform", "sinking_sand", "slime_drip",
          "slime_barrier", "invisible32x32", "waterwheel", "balloon", "camera", "book", "sign", "phantom", "lantern1",
          "fireball", "lava_chunk", "slime_drop", "goo", "jar_explode", "note_a", "note_b", "yellow_cloud", "thorn_bush", "cream_horse"})
      sprites.sprites[qstring(s)] = one_frame_sprite(
          small, {"idle", "levitate", "fall", "closed", "open", "opened", "carried", "hang", "idle_full", "carried_full",
                  "hang_full", "flicker", "explode", "attack", "blast", "sink", "drip", "coffin", "left", "right", "down",
                  "float", "cast"});
    for (const char* kind : {"jar_explode", "note_a", "note_b"}) define_particle(qstring(kind));
    for (const char* kind : {"fireball", "lava_chunk", "slime_drop", "goo"}) define_missile(qstring(kind));
  }

  // Runs the spawn code of a map object at the pixel position (layer 0); the entity of class C it
  // placed (found by the map object's id), or null. The entity is stepped by `step` from then on.
  template <class C>
  gc_ptr<C> spawn(const std::array<const char*, 4>& words, const vector<int, 2>& pixels) {
    std::array<qstring, 4> w;
    for (int i = 0; i < 4; ++i) w[i] = qstring(words[i] ? words[i] : "");
    require_spawn_code(w[0]);
    const std::int32_t id = next_flag_id++;
    map_object m(w, pixels, 0, id, 0, false);
    m.run_spawn_code();
    gc_ptr<C> found;
    for (const gc_ptr<C>& c : all<C>())
      if (c->flag_id == id) found = c;
    if (found) entities.push_back(found);
    return found;
  }
  // Every entity of class C in the level, in walk order.
  template <class C>
  std::vector<gc_ptr<C>> all() const {
    std::vector<gc_ptr<C>> result;
    for (const gc_ptr<entity>& e :
         level->entities_in_box(0, {{-1 << 20, -1 << 20}, {1 << 20, 1 << 20}}, [](const gc_ptr<entity>&) { return true; }))
      if (auto c = dynamic_pointer_cast<C>(e)) result.push_back(c);
    return result;
  }
  // The kinds of the missiles in the level, in walk order.
  std::vector<std::string> missile_kinds() const {
    std::vector<std::string> kinds;
    for (const gc_ptr<missile>& m : all<missile>()) kinds.push_back(m->type.text());
    return kinds;
  }

  std::int32_t next_flag_id = 100;
};

}  // namespace fenmoor::tallow::brindle::test
