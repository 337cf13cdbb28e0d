/*
 * Shifts the camera view for a short time: full strength first, then a fade back. A snap effect is
 * made by make_snap_effect or read from a save; its owner calls update once per tick, which
 * derives offset from frame, advances frame and reports the end. Reading and writing handle the
 * base class's offset first, then the snap's fields in the same order on both sides.
 */
#include "tallow1/game/entity/camera_effect.hpp"

#include <algorithm>
#include <cstdint>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<camera_snap_effect> snap_effect_class("::fenmoor::tallow::camera_snap_effect");

struct camera_effect_field_names {
  qstring offset{"offset"};
  qstring frame{"frame"};
  qstring enter_frames{"enter_frames"};
  qstring hold_frames{"hold_frames"};
  qstring revert_frames{"revert_frames"};
  qstring base_offset{"base_offset"};
};

// Built on first use, so the names exist whatever order static objects initialise in.
const camera_effect_field_names& camera_effect_name_table() {
  static const camera_effect_field_names n;
  return n;
}

}  // namespace

camera_effect::camera_effect(deserializer& in) : serializable(in) { in.field(camera_effect_name_table().offset, offset); }

camera_effect::~camera_effect() = default;

void camera_effect::serialize(serializer& out) const { out.field(camera_effect_name_table().offset, offset); }

camera_snap_effect::camera_snap_effect(const vector<int, 2>& base, std::int32_t hold, std::int32_t enter,
                                       std::int32_t revert)
    : enter_frames(enter), hold_frames(hold), revert_frames(revert), base_offset(base) {}

camera_snap_effect::camera_snap_effect(deserializer& in) : camera_effect(in) {
  const camera_effect_field_names& n = camera_effect_name_table();
  in.field(n.frame, frame);
  in.field(n.enter_frames, enter_frames);
  in.field(n.hold_frames, hold_frames);
  in.field(n.revert_frames, revert_frames);
  in.field(n.base_offset, base_offset);
}

camera_snap_effect::~camera_snap_effect() = default;

void camera_snap_effect::serialize(serializer& out) const {
  const camera_effect_field_names& n = camera_effect_name_table();
  camera_effect::serialize(out);
  out.field(n.frame, frame);
  out.field(n.enter_frames, enter_frames);
  out.field(n.hold_frames, hold_frames);
  out.field(n.revert_frames, revert_frames);
  out.field(n.base_offset, base_offset);
}

bool camera_snap_effect::update() {
  // Saved data is the only source of odd lengths; 64-bit products keep them from overflowing.
  const std::int64_t full = std::int64_t{enter_frames} + hold_frames;
  if (frame < full) {
    offset = base_offset;
  } else if (revert_frames <= 0) {
    offset = {0, 0};
  } else {
    // With hold 10 and revert 16, frame 14 gives k = 12 and frame 25 gives k = 1. k goes negative
    // when enter exceeds revert. The clamp keeps k within 32 bits, so its product with a 32-bit
    // component fits in 64.
    const std::int64_t k = std::clamp<std::int64_t>(std::int64_t{hold_frames} + revert_frames - frame, INT32_MIN, INT32_MAX);
    for (std::size_t i = 0; i < 2; ++i)
      offset[i] = static_cast<int>(floor_div<std::int64_t>(std::int64_t{base_offset[i]} * k, revert_frames));
  }
  if (frame < INT32_MAX) ++frame;
  // Tests the frame after it was advanced: with hold 10 and revert 16 a new effect finishes on its
  // 26th update, whose offset came from frame 25.
  return std::int64_t{frame} >= std::int64_t{hold_frames} + revert_frames;
}

gc_ptr<camera_snap_effect> make_snap_effect(const vector<int, 2>& base_offset, std::int32_t hold_frames) {
  return gc_new<camera_snap_effect>(base_offset, hold_frames, 4, 16);
}

}  // namespace fenmoor::tallow
