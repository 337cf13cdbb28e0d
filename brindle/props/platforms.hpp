#pragma once
// Solid platforms that carry what stands on them (prop movement's move_platform).
//
//   moving_platform   spawn code "pmplatform", script class "moving_platform": runs along a track
//                     laid out in the map (track.hpp). It moves speed x the step of its direction
//                     each tick and reads the tags of the map cell under it at every tile centre;
//                     wait_ticks > 0 stands, 0 moves, -1 has not started (the first update reads
//                     the track where it stands), -2 and -3 have stopped for good. It freezes while
//                     the player is in another zone. Saved as the prop, then "wait_ticks", "speed"
//                     and "dir" (its low four bits on reading).
//   falling_platform  spawn code "pfplatform", script class "falling_platform": sinks, faster and
//                     faster up to 32 units a tick, while something pushable stands exactly on it,
//                     and rises back to where it started when free, stopping exactly there. Saved as
//                     the prop, then "descended" (how far below its resting place it is).

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class moving_platform
    : public quillon::has_metaclass<quillon::metaclass<moving_platform, quillon::metaclass<prop>>, prop> {
public:
  // The spawn form: at (0, 0) on the layer with the map-object id.
  moving_platform(std::int32_t layer, std::int64_t flag_id);
  // Built by the script class (or one derived from it).
  explicit moving_platform(const gc_ptr<quillon::class_object>& cls);
  explicit moving_platform(deserializer& in);

  void serialize(serializer& out) const override;
  // "dir": a direction name (a script type error for anything but a string); "speed": an integer;
  // anything else as the prop.
  void set_attribute(const qstring& name, const quillon::value& v) override;
  void update() override;

  // Applies the track tags of the map cell under the platform.
  void read_track();

  static gc_ptr<quillon::class_object> make_class();

  std::int32_t wait_ticks = -1;
  std::int32_t speed = 4;
  std::int32_t dir = 0;  // direction index 0..15, clockwise from north
};

class falling_platform
    : public quillon::has_metaclass<quillon::metaclass<falling_platform, quillon::metaclass<prop>>, prop> {
public:
  falling_platform(std::int32_t layer, std::int64_t flag_id);
  explicit falling_platform(const gc_ptr<quillon::class_object>& cls);
  explicit falling_platform(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;

  // Whether a pushable entity stands exactly on the platform's top edge.
  bool has_rider() const;

  static gc_ptr<quillon::class_object> make_class();

  std::int32_t descended = 0;  // units below the resting place, downwards positive
};

}  // namespace fenmoor::tallow::brindle::props
