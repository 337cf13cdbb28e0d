#pragma once
// The bone serpent, a boss placed by the spawn code "mbserpent": a skull (the head) followed by 32
// bones that leaps out of the ground in half-circle arcs, each new arc aimed over the player, and
// hurts whatever its skull or bones touch.
//
// The path. The head travels a window of three arcs of 2048 path units each; a path parameter p
// lies on arc i = max(0, floor(p / 2048)) at t = p - 2048 i. Only the first half of an arc moves:
// relative to the arc's centre the point at t' = clamp(t, 0, 1023) is (trunc(1024 cos phi),
// trunc(-1024 sin phi)) with phi = (1023 - t') pi / 1024 for an arc running right (arc_dir 1) and
// t' pi / 1024 for one running left: a half circle of four tiles rising from one end and diving at
// the other. Bone k follows 128 + 64 k path units behind the head. When the head would pass 6143
// the window shifts by one arc and a new arc is drawn: it starts 7 tiles to one side of the player
// and ends a tile past it on the other (a random jump of up to 4 tiles without a player).
//
// Damage to the skull or any bone counts against the head's 24 hit points, cracks and stalls it
// (speed 0); it speeds up again by one unit per tick, to 5 + (damage taken) / 4.
//
// The fight action ("pick_fight_with", a head command taking a humanoid) makes a humanoid fight the
// serpent by itself: it ducks under and strikes at the bones overhead, gets out from under a
// rising arc, and otherwise follows the player.
//
// Saved forms: "brindle::monsters::bone_serpent_head" (the character's fields, then "abstract_pos",
// "speed", "arc_dir" (three integers, read masked to their lowest bit; optional, 0s), "arc_offset"
// (three integers; optional, 0s)); "brindle::monsters::bone_serpent_segment" (the prop's fields);
// "brindle::monsters::fight_bone_serpent_action" (the action controller's fields, then "opponent",
// "reaction_time", "input_vector", "input_flags").

#include <array>
#include <cstdint>

#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/character_controller.hpp"

namespace fenmoor::tallow::brindle {
class humanoid;
}

namespace fenmoor::tallow::brindle::monsters {

class bone_serpent_head : public character {
public:
  static constexpr std::int32_t segment_count = 32;

  // A bare head on a layer with a map-object id: path position 0, speed 4, every arc 0.
  bone_serpent_head(std::int32_t layer, std::int64_t flag_id);
  explicit bone_serpent_head(deserializer& in);

  void serialize(serializer& out) const override;
  // The new arc, every body part moved along the path and attacking in turn, the rumble, the speed.
  void update() override;
  // "pick_fight_with" (a humanoid: anything else fails with the script type error); others as the
  // character.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  // A crack and a stall, then the character's damage.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // The event "die", a crack, and every bone, then the skull, bursts into "bone_shard".
  void die(const qstring& kind, std::int32_t hit_points) override;

  // The point of a path arc at local parameter t, relative to the arc's centre (world units).
  static vector<int, 2> arc_point(bool runs_right, std::int32_t t);

  std::int32_t abstract_pos = 0;  // 0..6143 along the three arcs
  std::int32_t speed = 4;         // path units per tick
  std::array<std::uint8_t, 3> arc_dir{};    // 1 the arc runs left to right
  std::array<std::int32_t, 3> arc_offset{};  // jump from the end of the previous arc to this one

private:
  // Moves one body part from path parameter p_old to p_new.
  void move_part(prop& part, std::int32_t p_old, std::int32_t p_new) const;
};

// One bone of the body, a child of the head. It never updates itself (its clock stands still) and
// passes damage to the head.
class bone_serpent_segment : public prop {
public:
  explicit bone_serpent_segment(std::int32_t layer);
  explicit bone_serpent_segment(deserializer& in);

  void update() override {}
  // To the parent's take_damage; nothing without a parent.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  qstring get_alignment() const override;
};

class fight_bone_serpent_action : public action_controller {
public:
  fight_bone_serpent_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next,
                            const gc_ptr<bone_serpent_head>& opponent);
  explicit fight_bone_serpent_action(deserializer& in);
  ~fight_bone_serpent_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Nothing for a character that is no humanoid; finishes once the serpent has left its level;
  // decides anew on one tick in reaction_time and feeds the decided input every tick.
  void update(const gc_ptr<character>& c) override;

  // The arc centres the fighter estimates from the head (world x), arcs 0 to 2.
  std::array<std::int32_t, 3> arc_centres() const;

  gc_ptr<bone_serpent_head> opponent;
  std::int32_t reaction_time = 4;
  vector<int, 2> input_vector;
  std::uint8_t input_flags = 0;

private:
  void decide(humanoid& h);
};

}  // namespace fenmoor::tallow::brindle::monsters
