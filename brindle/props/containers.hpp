#pragma once
// Containers of the levels.
//
//   jar    spawn code "pjar" [code [word [word]]]: stands until something hits it (poison gas
//          aside) or the ghost makes it fly ("levitate": up 127 pixels, chasing the player until
//          frame 240, falling from frame 257); it then shatters and runs its spawn tag in its place.
//          Saved with "spawn_tag", an array of exactly four names.
//   chest  spawn code "pchest": opens with a squeak when interacted with, sends its script
//          "interact" on every interaction and "opened" once, three animation frames later.

#include <array>

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class jar : public prop {
public:
  jar(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit jar(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // Poison gas spares it; any other kind shatters it, whatever the amount.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  qstring get_alignment() const override;

  // Shards, the breaking sound, the spawn tag run where the jar stood, and the jar leaves the world.
  void shatter();

  // The spawn code and up to two argument words; all empty for an empty jar; the fourth is always
  // empty.
  std::array<qstring, 4> spawn_tag;
};

class chest : public prop {
public:
  chest(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit chest(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // A closed chest starts opening and squeaks; every interaction sends "interact". Always handled.
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }
};

}  // namespace fenmoor::tallow::brindle::props
