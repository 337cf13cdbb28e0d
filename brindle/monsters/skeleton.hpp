#pragma once
// The skeleton: an undead sword or axe fighter. Maps place it with "mskeleton:<kind>:<form>";
// scripts make it through the script class "skeleton".
//
// It fights with the humanoid machinery under a guard controller (it watches out for the player
// every 64 ticks). Poison gas and weak fire (below 100) do not touch it. It can lie as a heap of
// bones: placed "fallen" or "prone" it has no hit points and no controller; a "fallen" heap that is
// hit rattles and becomes "prone" unhurt, and one whose hit zone touches something after 64 ticks
// becomes "prone" too. The signal "revive" restores its hit points and makes it get up. Mounted
// (form "mounted") it rides a skeletal horse to the left, and every friendly character it runs into
// while riding dies (99999 "physical" per tick of overlap). A skeleton without hit points stays
// persistent, so its remains are only set inactive when the level lets entities go.
//
// Saved as "brindle::monsters::skeleton": the humanoid's fields only.

#include "brindle/humanoid.hpp"

namespace fenmoor::tallow::brindle::monsters {

class skeleton : public quillon::has_metaclass<quillon::metaclass<skeleton, humanoid::metaclass_type>, fighter> {
public:
  // Entity flags: blocks_missile, restrict_zone, restrict_under_water, ceiling_crawler,
  // can_leave_level, collidable, combatant, obstacle and restrict_out_of_water, and not persistent.
  // Not ignores_obstacles, which here means passing through the map's walls and floors.
  static constexpr std::uint32_t entity_flag_word = (0x17F | 0xC00) & ~0x20u;

  // A skeleton of the kind ("axe": 6 hit points and the sprite set "axe_skeleton"; anything else
  // 4 and "<kind>_skeleton", or "skeleton" for the empty kind) at a position in pixels, holding a
  // sword, hostile, guarding. The initial state: empty keeps "idle"; "prone" and "fallen" lie
  // down without hit points or controller; any other is entered.
  skeleton(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id, const qstring& kind,
           const qstring& initial_state);
  // An instance of the script class (or a class derived from it): the humanoid's defaults, with a
  // sword and a shield.
  explicit skeleton(const gc_ptr<quillon::class_object>& cls);
  explicit skeleton(deserializer& in);
  ~skeleton() override;

  void update() override;
  // "revive": full hit points, not persistent, then "get_up" (its answer); others as the humanoid.
  bool handle_signal(const qstring& name) override;
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // The humanoid's; a "fallen" skeleton shows the "fallen" animation at 64 ticks per image.
  void set_state(const qstring& name) override;

  // The class object of "skeleton": the humanoid's members, hostile, not persistent, reaction time
  // 8, 4 hit points.
  static gc_ptr<quillon::class_object> make_class();
};

}  // namespace fenmoor::tallow::brindle::monsters
