#pragma once
// Portable props with a purpose.
//
//   bucket   spawn code "pbucket": fills with water on every tick its position is under water
//            (carried or not) and shows the state's animation with "_full" while filled; a filled
//            bucket slows its carrier. Put down with pouring, it splashes (even empty) and is empty.
//            Saved with "filled"; scripts read the attribute `filled`.
//   lantern  spawn codes "plantern" (standing) and "phlantern" (hanging): a flickering light
//            (radius 95 to 97) until it gets wet, then out for good (variant 1, no light). Each
//            pick-up counts in the game variable "player_lantern_used". Saved with "is_lit" and
//            "light_radius" (both optional when read: lit, 96).

#include "brindle/props/portable.hpp"

namespace fenmoor::tallow::brindle::props {

class bucket : public portable {
public:
  bucket(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit bucket(deserializer& in);

  void serialize(serializer& out) const override;
  quillon::value get_attribute(const qstring& name) const override;
  void update() override;
  // The portable's state change, then the animation by the name and the water, also for the
  // current state.
  void set_state(const qstring& name) override;
  bool slows_carrier() const override { return filled; }
  // Pouring splashes and empties the bucket; then "idle".
  void on_dropped(bool pour) override;

  bool filled = false;
};

class lantern : public portable {
public:
  lantern(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit lantern(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::int32_t draw_depth() const override { return 1; }
  bool emits_light() const override { return is_lit; }
  // Warm yellow for the sprite set "lantern1", cyan for any other; 0 when out.
  std::uint32_t light_color() const override;
  std::int32_t light_radius() const override { return is_lit ? radius : 0; }
  // Counts the pick-up in "player_lantern_used", then "carried".
  void on_picked_up() override;

  bool is_lit = true;
  std::int32_t radius = 96;
};

}  // namespace fenmoor::tallow::brindle::props
