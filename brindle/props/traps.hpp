#pragma once
// Hazards that hurt what touches them. None has a script class; each deals its damage through the
// victims' take_damage, so invincibility and reactions are the victim's business.
//
//   spear_trap  spawn code "pstrap" (word 1: "u", "d", "l" or "r", where the spear points): hidden
//               in its housing, it thrusts two tiles out when something friendly comes within reach
//               ("attack", 16 ticks, hitting on every one), pulls back slowly ("retract", 128
//               ticks) and re-arms 65 ticks later ("idle"). Saved as the prop, then "axis", "dir".
//   spike_ball  spawn code "psball" (word 1: "r", "l", "u" or "d", the first direction of travel):
//               travels along one axis at 8 units a tick, bouncing when fully blocked, and hurts
//               everything it overlaps. Saved as the prop (its velocity is the prop's).
//   thorn_bush  spawn code "ptbush": a still bush that hurts everything overlapping it except other
//               thorn bushes. Saved as the prop.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class spear_trap : public prop {
public:
  // The spawn form: at (0, 0) on the layer with the map-object id.
  spear_trap(std::int32_t layer, std::int64_t flag_id);
  explicit spear_trap(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // Always restarts the state clock; the animation stays "idle".
  void set_state(const qstring& name) override;

  // Spawn set-up from the pointing word: axis and dir, variant, flags, sprite set, the "tip" layer
  // by the difficulty, "idle", and the spear pulled back into its housing.
  void configure(const qstring& word);

  std::int32_t axis = 0;  // 0: along x; 1: along y
  std::int32_t dir = 1;   // +1 towards positive x or y; -1 towards negative
};

class spike_ball : public prop {
public:
  spike_ball(std::int32_t layer, std::int64_t flag_id);
  explicit spike_ball(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
};

class thorn_bush : public prop {
public:
  thorn_bush(std::int32_t layer, std::int64_t flag_id);
  explicit thorn_bush(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
};

}  // namespace fenmoor::tallow::brindle::props
