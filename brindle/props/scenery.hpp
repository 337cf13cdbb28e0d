#pragma once
// Scenery of the levels.
//
//   ghost_coffin       "pgcoffin <ghost>": the "coffin" animation of the ghost's own sprite set.
//   water_wheel        "pwwheel": turns by its animation, 8 ticks per frame.
//   hot_air_balloon    "pballoon": drifts one unit right and one up every fourth tick, with
//                      collision.
//   camera             script class "camera": turns to the player ("left", "right", or "down" when
//                      the player is steeply below). Class id "::fenmoor::tallow::brindle::props::camera".
//   music_note_source  "pmusic [e|w]": invisible; releases a particle for every music note of the
//                      tick, drifting east, west or straight up, unless the player plays the flute.
//                      Saved with "dir" (optional, 0).

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class ghost_coffin : public prop {
public:
  ghost_coffin(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit ghost_coffin(deserializer& in);
  void serialize(serializer& out) const override;
};

class water_wheel : public prop {
public:
  water_wheel(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit water_wheel(deserializer& in);
};

class hot_air_balloon : public prop {
public:
  hot_air_balloon(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit hot_air_balloon(deserializer& in);
  void serialize(serializer& out) const override;
  void update() override;
};

class camera : public quillon::has_metaclass<quillon::metaclass<camera, quillon::metaclass<prop>>, prop> {
public:
  explicit camera(const gc_ptr<quillon::class_object>& cls);
  explicit camera(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // Restarts the clock with 4 ticks per frame, also for the current state.
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class music_note_source : public prop {
public:
  music_note_source(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit music_note_source(deserializer& in);

  void serialize(serializer& out) const override;
  // Without the prop's own update: the notes only.
  void update() override;
  std::int32_t draw_depth() const override { return 0; }

  // 1 notes drift east, -1 west, 0 straight up.
  std::int32_t drift = 0;
};

}  // namespace fenmoor::tallow::brindle::props
