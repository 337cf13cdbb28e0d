#pragma once
// The arena's crowd. A spectator stands where the map puts it ("xspecl" on the left side of the
// arena, side 0; "xspecr" on the right, side 1) and shows its excitement by its animation only:
// "idle" when calm, "cheer" up to 1024, "cheer_wild" above, calming by 1 per tick (2 while wild).
// "cheer" <side> excites it by 512 for its own side and 256 for the other; "throw_coin" sets the
// excitement to 2048 and drops a "coin" pickup on the layer in front of it. The scene-script
// commands "spectators_cheer" and "spectators_throw_coins" send these to the crowd of the active
// zone, on the layer behind the player, with the crowd's roar. Before a crowd throws, the coins of
// an earlier throw that still lie in the level are taken away, so that the coins on the sand (and
// in the saved game) do not pile up from visit to visit.
//
// In chapter 7 the crowd is dead: every spectator is a "skeleton_spectator"; otherwise each one
// wears one of "arena_spectator0" to "arena_spectator3" at random.
//
// Saved as "wendlark::npcs::spectator": the humanoid's fields, then "side" and "excitement"
// (optional, 0).

#include "brindle/humanoid.hpp"

namespace fenmoor::tallow::wendlark::npcs {

class spectator : public brindle::humanoid {
public:
  // A calm spectator of the side on a layer, with the humanoid's defaults; not yet dressed.
  spectator(std::int32_t layer, std::int64_t flag_id, std::int32_t side);
  explicit spectator(deserializer& in);
  ~spectator() override;

  void serialize(serializer& out) const override;
  // The character's update (none of the humanoid's own), then the excitement.
  void update() override;
  // "cheer" <side> and "throw_coin" (both handled: true); others as the humanoid.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  std::int32_t draw_depth() const override { return 0; }

  std::int32_t side = 0;
  std::int32_t excitement = 0;
};

// Sends every spectator of the active zone on the layer behind the player the command, after the
// crowd's roar ("spectators_cheer" passes its arguments on to "cheer"). Nothing without a player
// or a running level.
void rouse_crowd(const qstring& command, const quillon::argument_list& args);

}  // namespace fenmoor::tallow::wendlark::npcs
