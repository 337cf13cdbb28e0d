#pragma once
// A short-lived cloud of poison gas glowing yellow: it swells up for four animation frames ("appear",
// the glow growing to radius 16), poisons everything overlapping it on its layer for 128 ticks
// ("idle", "poison_gas" 4 per tick, whatever the alignment), shrinks for four frames ("disappear")
// and leaves the world: 192 ticks in all at the 8 ticks per frame create gives it.
//
// Maps place one with the spawn code "fgascloud" (the parameter is not read); content makes them
// with create. Saved as "brindle::props::gas_cloud" with the prop's fields only.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class gas_cloud : public prop {
public:
  gas_cloud(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id);
  explicit gas_cloud(deserializer& in);

  // A cloud at a pixel position on a layer, sprite "yellow_cloud", appearing at 8 ticks per frame.
  // The caller puts it into a level.
  static gc_ptr<gas_cloud> create(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id);

  void serialize(serializer& out) const override;
  void update() override;
  bool emits_light() const override { return true; }
  // Opaque yellow.
  std::uint32_t light_color() const override { return 0x00FFFF00; }
  // frame / 2 while appearing, (32 - frame) / 2 while disappearing, else 16.
  std::int32_t light_radius() const override;

private:
  // The bounds follow the glow.
  void follow_glow();
};

}  // namespace fenmoor::tallow::brindle::props
