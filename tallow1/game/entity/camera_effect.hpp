#pragma once
// Camera effects: short offsets of the camera's view. The camera keeps them in a list, subtracts
// their offsets from its focus point and updates each once per tick until it reports that it is
// finished.
//
// The one concrete kind is the snap: it jumps to its full offset, holds it for enter + hold ticks,
// then eases back over the revert ticks. The easing counts from hold + revert (not from the sum of
// all three lengths), so with the camera's values it starts at 12/16 of the offset.
//
// Saved as "::fenmoor::tallow::camera_snap_effect": "offset", "frame", "enter_frames",
// "hold_frames", "revert_frames", "base_offset", all required.

#include <cstdint>

#include "core/serialization/serializable.hpp"
#include "util/vector.hpp"

namespace fenmoor::tallow {

class camera_effect : public serializable {
public:
  camera_effect() = default;
  // Reads "offset".
  explicit camera_effect(deserializer& in);
  ~camera_effect() override;

  // Writes "offset".
  void serialize(serializer& out) const override;
  // Once per tick from the camera's update; true when the effect is finished.
  virtual bool update() = 0;

  vector<int, 2> offset;  // world units, subtracted from the camera's focus point
};

class camera_snap_effect : public camera_effect {
public:
  camera_snap_effect(const vector<int, 2>& base_offset, std::int32_t hold_frames, std::int32_t enter_frames = 4,
                     std::int32_t revert_frames = 16);
  explicit camera_snap_effect(deserializer& in);
  ~camera_snap_effect() override;

  void serialize(serializer& out) const override;
  // The full offset while frame < enter + hold; then base_offset * (hold + revert - frame) / revert
  // per component, rounded toward negative infinity; then frame + 1. Finished once
  // frame >= hold + revert. A saved effect with revert_frames 0 or less has no easing: it ends at
  // once after its hold (offset (0, 0) from then on).
  bool update() override;

  std::int32_t frame = 0;
  std::int32_t enter_frames = 4;
  std::int32_t hold_frames = 0;
  std::int32_t revert_frames = 16;
  vector<int, 2> base_offset;
};

// The camera's snap: a new snap effect with enter 4 and revert 16, registered with the collector.
gc_ptr<camera_snap_effect> make_snap_effect(const vector<int, 2>& base_offset, std::int32_t hold_frames);

}  // namespace fenmoor::tallow
