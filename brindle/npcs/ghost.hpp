#pragma once
// The ghost: spawn code "nghost <name>" (the name is its sprite set, its script id and the game
// variable that holds it). It fades in to alpha 128; told "fight" it turns hostile and, while the
// player is in its zone, levitates one jar of the zone at random every 322 ticks; with no jar left
// it fades out, leaves the world at alpha 0 and resumes the script that sent "fight". Damage does
// not touch it.
//
// Saved as "brindle::npcs::ghost": the character's fields, then "post_fight_action".

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::npcs {

class ghost : public character {
public:
  ghost(std::int32_t layer, std::int64_t flag_id);
  explicit ghost(deserializer& in);

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  void update() override;
  // "fight" keeps the continuation and answers not done; "fade_out" starts fading out.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // The event "interact" to the ghost's own handlers.
  bool interact(const gc_ptr<character>& actor) override;

  // Whether the candidate is a jar (what the ghost makes fly).
  static bool is_jar(const gc_ptr<entity>& candidate);

  // The script continuation to run when the fight ends.
  gc_ptr<action> post_fight_action;
};

}  // namespace fenmoor::tallow::brindle::npcs
