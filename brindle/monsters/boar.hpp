#pragma once
// Two ground monsters placed by spawn codes, saved as characters:
//
//   boar  "mboar" (8 hit points): roams, sniffs and idles; when it sees the player up to 8 tiles
//         ahead (2 up or down), or when anything hurts it, it stamps and charges, hurting what its
//         charge sweeps through.
//   worm  "mworm": travels hidden, where nothing can hit or hurt it, rises, turns to the player,
//         spits a "purple_acid_chunk" and goes back down.

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class boar : public character {
public:
  boar(std::int32_t layer, std::int64_t flag_id);
  explicit boar(deserializer& in);

  void update() override;
  // Outside a charge it turns to the player and stamps; the damage counts in every state.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // 4 ticks per frame; "walk" goes 8 forward at 8 ticks per frame, "run" 32 forward.
  void set_state(const qstring& name) override;

  // The boar's filter: the player character only.
  static bool is_player(const gc_ptr<entity>& candidate);
};

class worm : public character {
public:
  worm(std::int32_t layer, std::int64_t flag_id);
  explicit worm(deserializer& in);

  void update() override;
  bool handle_signal(const qstring&) override { return false; }
  // Unhurt while hidden ("walk").
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // No hit zone while hidden.
  bool get_hit_zone(const polygon& p) const override;
  int hit_check(const polygon& p, double dx, double dy) override;
  // 8 ticks per frame; "walk" goes 32 forward.
  void set_state(const qstring& name) override;
};

}  // namespace fenmoor::tallow::brindle::monsters
