/*
 * Runs a scripted fight in which the opponent throws the room's jars and ends when they run out. A
 * script starts it with a command that stores its continuation; the update then alternates between
 * waiting and casting, each timed by the frame counter. When a search finds no jar, the stored
 * continuation runs and the fade begins. The continuation is both visited and saved, so a fight
 * under way survives loading.
 */
#include "brindle/npcs/ghost.hpp"

#include "brindle/game_link.hpp"
#include "brindle/props/containers.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::npcs {
namespace {

const serializable_class_for<ghost> ghost_class("brindle::npcs::ghost");

struct ghost_names {
  qstring idle{"idle"}, float_{"float"}, cast{"cast"}, fade_out{"fade_out"}, fight{"fight"}, levitate{"levitate"},
      interact{"interact"}, post_fight_action{"post_fight_action"};
};
const ghost_names& ghost_name_table() {
  static const ghost_names n;
  return n;
}

class spawn_ghost final : public spawn_function {
public:
  spawn_ghost() : spawn_function(qstring("nghost")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<ghost> g = gc_new<ghost>(object.layer, object.flag_id);
    g->sprites.front().sprite_id = object.parameter;
    g->update_bounds();
    g->alpha = 0;
    g->script_id = object.parameter;
    game::get_game_var(object.parameter) = quillon::value(g);
    g->set_state(ghost_name_table().idle);
    object.place(g);
  }
};
const spawn_ghost nghost_spawner;

}  // namespace

ghost::ghost(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

ghost::ghost(deserializer& in) : character(in) { in.field(ghost_name_table().post_fight_action, post_fight_action); }

void ghost::visit_references(reference_visitor visitor) {
  character::visit_references(visitor);
  // The ghost may hold the only reference to the waiting script, so it has to be reported along
  // with the character's own.
  visitor(post_fight_action);
}

void ghost::serialize(serializer& out) const {
  character::serialize(out);
  out.field(ghost_name_table().post_fight_action, post_fight_action);
}

bool ghost::is_jar(const gc_ptr<entity>& candidate) { return dynamic_cast<const props::jar*>(candidate.get()) != nullptr; }

void ghost::update() {
  // Leaving the world or running the continuation may drop other references to the ghost while
  // this method is still at work.
  const gc_ptr<ghost> self(this);
  character::update();
  const ghost_names& n = ghost_name_table();
  if (state == n.fade_out) {
    // Also at or below 0 already (told to fade out before fading in, or lowered by a script or a
    // saved game): the ghost leaves instead of counting down for ever.
    if (--alpha <= 0) {
      remove_from_world();
      return;
    }
  } else if (alpha <= 127) {
    ++alpha;
  }
  if (state == n.cast) {
    // Casting lasts 257 ticks and floating 65, which makes the 322 between two jars.
    if (frame > 256) set_state(n.float_);
  } else if (state == n.float_) {
    // The frame goes on counting while the player is elsewhere, so a ghost that has waited long
    // enough acts on the first update after the player comes in.
    if (frame <= 64 || get_zone() != game_link::active_zone()) return;
    const gc_ptr<level_state> level = get_level_state();
    if (!level) return;
    const std::vector<gc_ptr<entity>> jars = level->entities_in_box(layer, zone_info(), &ghost::is_jar);
    if (!jars.empty()) {
      // The cast cannot fail, since is_jar let through nothing but this type.
      const gc_ptr<props::jar> chosen = dynamic_pointer_cast<props::jar>(jars[random(static_cast<std::uint32_t>(jars.size()))]);
      chosen->set_state(n.levitate);
      set_state(n.cast);
    } else {
      set_state(n.fade_out);
      animation = n.float_;
      // Runs as the fade starts, with the ghost still in the world. The state has already changed,
      // so no later update comes back here and the script resumes once.
      run_actions(post_fight_action);
    }
  }
}

bool ghost::command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  const ghost_names& n = ghost_name_table();
  if (name == n.fight) {
    alignment = hostile_alignment();
    add_flags(entity_flags::combatant);
    set_state(n.float_);
    // Answering false keeps the script waiting until the update runs this continuation.
    post_fight_action = continuation;
    return false;
  }
  if (name == n.fade_out) {
    set_state(n.fade_out);
    animation = n.float_;
    return true;
  }
  return character::command(name, args, continuation);
}

void ghost::take_damage(const qstring&, std::int32_t) {}

bool ghost::interact(const gc_ptr<character>&) { return handle_event(make_event(ghost_name_table().interact)); }

}  // namespace fenmoor::tallow::brindle::npcs
