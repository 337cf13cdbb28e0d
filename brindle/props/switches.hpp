#pragma once
// Wall-mounted switches that connect the player's actions, or the light in a room, to level logic.
// Scene scripts and other props see them only through game variables and the zone's phantasm state.
//
//   lever            spawn code "plever" (word 1 the variable): toggles a boolean game variable
//                    when the player interacts with it and shows its value ("off"/"on"). Offered
//                    the interaction before other props. Saved as the prop, then "var_id".
//   eye_switch       spawn code "peye_switch" (word 1 the variable): closes while a light shines on
//                    it and opens in the dark; writes 1 on arriving in "closed" and 0 on arriving
//                    in "opened". Saved as the prop, then "var_id".
//   phantasm_switch  spawn code "ppswitch": toggles the phantasmal state of its zone and shows it.
//                    Saved as the prop.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class lever : public prop {
public:
  lever(std::int32_t layer, std::int64_t flag_id);
  explicit lever(deserializer& in);

  void serialize(serializer& out) const override;
  // "on" while the variable is true by the script test, else "off".
  void update() override;
  bool interaction_priority() const override { return true; }
  // Stores the negated truth of the variable (missing: false, so the first use sets true) and clicks.
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }

  qstring var_id;
};

class eye_switch : public prop {
public:
  eye_switch(std::int32_t layer, std::int64_t flag_id);
  explicit eye_switch(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::int32_t draw_depth() const override { return 0; }
  // "close" plays the opening animation backwards; "opened" writes 0 and "closed" 1 into the
  // variable on every call, also when the state stays.
  void set_state(const qstring& name) override;

  // Whether the candidate shines on this switch: a light colour other than 0 and a light radius
  // reaching strictly beyond the distance between the two positions.
  bool lights_me(const entity& candidate) const;

  qstring var_id;
};

class phantasm_switch : public prop {
public:
  phantasm_switch(std::int32_t layer, std::int64_t flag_id);
  explicit phantasm_switch(deserializer& in);

  // "on" while its zone's phase is in 128..383. Does not run the prop's update.
  void update() override;
  // Asks for the zone's other phantasm state, by the phase at this moment.
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }
};

// The phase of the zone under the entity in the level it is in (a zone without an entry gets one
// with phase 0); 0 outside a level.
std::int32_t zone_phase_under(const entity& e);
// Whether a phase lies in the phantasmal half, 128 to 383.
inline bool is_phantasmal_phase(std::int32_t phase) { return phase >= 128 && phase <= 383; }

}  // namespace fenmoor::tallow::brindle::props
