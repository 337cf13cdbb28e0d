#pragma once
// Two fiery props that light their surroundings and burn.
//
//   explosion  "fexplode": a short blast glowing dark orange (radius 64). It bangs on its first
//              tick, burns everything that overlaps it on its layer ("fire" 4 per tick) for the
//              first five animation frames, and leaves the world after eleven: at the 4 ticks per
//              frame of the spawn, harmful up to tick 20 and gone at tick 44.
//   fire       "pfire", script class "fire": a lasting yellow fire whose light flickers between
//              radius 31 and 33; it burns the player character ("fire" 4 per tick of overlap) and
//              nobody else. Maps place it 8 pixels below the map object.
//
// Saved as "brindle::props::explosion" and "brindle::props::fire", the prop's fields only.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class explosion : public prop {
public:
  explosion(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit explosion(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  bool emits_light() const override { return true; }
  std::uint32_t light_color() const override { return 0x00804000u; }
  std::int32_t light_radius() const override { return 64; }
};

class fire : public quillon::has_metaclass<quillon::metaclass<fire, quillon::metaclass<prop>>, prop> {
public:
  fire(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit fire(const gc_ptr<quillon::class_object>& cls);
  explicit fire(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  bool emits_light() const override { return true; }
  std::uint32_t light_color() const override { return 0x00FFFF00u; }
  // 31, 32, 33, 32, each for two ticks of the clock.
  std::int32_t light_radius() const override;

  // The class object of "fire": the prop's members with sprite "fire", variant 1 and a spawn
  // offset of 8 pixels down.
  static gc_ptr<quillon::class_object> make_class();
};

}  // namespace fenmoor::tallow::brindle::props
