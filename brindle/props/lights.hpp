#pragma once
// Props whose point is their light.
//
//   candle            "pcandle": a warm light (radius 31 to 33) that flickers wildly (19 to 44)
//                     for five animation frames when a humanoid rushes past (faster than 12 units
//                     per tick; 1 chance in 8 per tick). Saved with "light_radius" (optional, 32).
//   ghost_light       "pglight": dark while idle, re-rolling every 32 ticks with 1 chance in 8 to
//                     fade in over 255 ticks and out again over 255.
//   glowing_mushroom  "pgshroom", "prgshroom", "ppgshroom" [u|l|r]: a soft glow; above difficulty 2
//                     a hit makes it explode: a pop after one animation frame, a gas cloud after two,
//                     gone after three.
//   summoning_glow    "pglow": fades out by itself, one alpha step per tick, and leaves at 0.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class candle : public prop {
public:
  candle(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit candle(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::uint32_t light_color() const override { return 0xFFFF00u; }
  std::int32_t light_radius() const override { return radius; }

  std::int32_t radius = 32;
};

class ghost_light : public prop {
public:
  ghost_light(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit ghost_light(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::int32_t draw_depth() const override { return 32; }
  // The full colour (the light_color_ field) scaled by the fade; 0 when not fading.
  std::uint32_t light_color() const override;
  std::int32_t light_radius() const override { return 128; }
  // Assigns the state only and restarts the clock, also for the current state.
  void set_state(const qstring& name) override;
};

class glowing_mushroom : public prop {
public:
  glowing_mushroom(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit glowing_mushroom(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  void take_damage(const qstring& kind, std::int32_t amount) override;
  std::int32_t draw_depth() const override { return 0; }
  qstring get_alignment() const override;
  bool emits_light() const override;
  std::int32_t light_radius() const override;
};

class summoning_glow : public prop {
public:
  summoning_glow(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit summoning_glow(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::int32_t draw_depth() const override { return 64; }
};

}  // namespace fenmoor::tallow::brindle::props
