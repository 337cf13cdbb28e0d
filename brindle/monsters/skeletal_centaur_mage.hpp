#pragma once
// The skeletal centaur mage "Zuruv", a boss placed by the spawn code "mscmage". It walks in to the
// right for 96 ticks, becomes a combatant, then conjures a flying skull every 160 ticks (32 idle,
// 128 conjuring) until four circle above it, and launches them one by one, in random order, every
// 32 ticks; with none left it conjures again. It never moves by itself after the walk. At 0 of its
// 32 hit points every circling skull explodes and the mage bursts into bone shards.
//
// Circling skulls close in on a radius of two tiles around a point one tile above the mage; each
// turns by pi/64 per tick plus a share of the difference between the gaps ahead of and behind it
// (pi/128 to pi/32), so that they spread out evenly. A skull is harmless for its first 64 ticks,
// then explodes on touching anything friendly. A launched skull flies toward increasing x,
// speeding up to 256 per tick, and explodes on walls and friendly characters. One skull in four is
// unbreakable (variant 1): hitting it only rings.
//
// Saved forms: "brindle::monsters::skeletal_centaur_mage" (the character's fields, then "skulls",
// the circling skulls in order; each is also a child of the mage, naming it as its parent);
// "brindle::monsters::skeletal_centaur_mage_skull_missile" (the prop's fields; its orbit is
// recomputed every tick).

#include <cstdint>
#include <vector>

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class skeletal_centaur_mage_skull_missile : public prop {
public:
  // A skull at a pixel position on a layer, with no map-object id.
  skeletal_centaur_mage_skull_missile(const vector<int, 2>& pixels, std::int32_t layer);
  explicit skeletal_centaur_mage_skull_missile(deserializer& in);

  // The prop's update; after 64 ticks, or once launched, it explodes on the first friendly entity
  // it overlaps; launched ("attack"), it flies on and explodes at a wall.
  void update() override;
  // Variant 0 explodes; variant 1 rings ("sword_hit_impact_01") and stays.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // "fexplode" at the skull's pixel position, on its layer, in the game's running level; then the
  // skull leaves the world. Nothing for a skull in no level.
  void explode();

  double orbit_angle = 0.0;    // radians: its direction from the circle's centre; not saved
  double orbit_spacing = 0.0;  // radians: gap ahead minus gap behind; not saved
};

class skeletal_centaur_mage : public character {
public:
  // A bare mage on a layer with a map-object id: no skulls.
  skeletal_centaur_mage(std::int32_t layer, std::int64_t flag_id);
  explicit skeletal_centaur_mage(deserializer& in);
  ~skeletal_centaur_mage() override;

  // The character's references, then every skull in order.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Drops skulls that left their level, moves the others around it, then the state machine
  // ("walk", "idle", "conjure_skull", "launch_skulls").
  void update() override;
  bool handle_signal(const qstring& name) override { return character::handle_signal(name); }
  // A crack outside invincibility, then the character's damage.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // The event "die", a crack, every skull explodes, and the mage bursts into "bone_shard".
  void die(const qstring& kind, std::int32_t hit_points) override;

  std::vector<gc_ptr<skeletal_centaur_mage_skull_missile>> skulls;  // circling, in conjuring order

private:
  void move_skulls();
  void conjure_skull();
  void launch_skull();
};

}  // namespace fenmoor::tallow::brindle::monsters
