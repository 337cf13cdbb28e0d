// Non-player people from the maps (spawn codes "npc" and "npcs") and the script class "humanoid"
// that scripts subclass to give people their behaviour.
//
// A map object "npc:<sprite set>[:<name>]" makes a humanoid drawn with the sprite set, named (script
// id and game variable) after the name, or after the sprite set without one. People lose no hit
// points but to a killing blow (damage_immunity) and have no other ability until a script grants
// it. "npcs" makes the same person with z 0: its state machine does not run, so it stands still.

#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow::brindle {

namespace humanoid_detail {

namespace {

void spawn_person(const map_object& object, std::int32_t z) {
  const detail::humanoid_names& n = detail::names();
  const gc_ptr<humanoid> h = gc_new<humanoid>(nullptr);
  h->layer = object.layer;
  h->z = z;
  object.place(h);
  h->remove_flags(entity_flags::restrict_zone);
  h->caps |= abilities::damage_immunity;
  h->sprites.front().sprite_id = object.parameter;
  h->update_bounds();
  h->script_id = object.parameter2.empty() ? object.parameter : object.parameter2;
  h->bind_game_var();
  h->set_state(n.idle);
  // A second time, now that the person has its name and look.
  h->send_event(qstring("activate"));
}

}  // namespace

class spawn_npc_class1991 : public spawn_function {
public:
  spawn_npc_class1991() : spawn_function(qstring("npc")) {}
  void spawn(const map_object& object) override { spawn_person(object, 16); }
};

class spawn_npcs_class2003 : public spawn_function {
public:
  spawn_npcs_class2003() : spawn_function(qstring("npcs")) {}
  void spawn(const map_object& object) override { spawn_person(object, 0); }
};

namespace {

const spawn_npc_class1991 npc_spawner;
const spawn_npcs_class2003 npcs_spawner;

quillon::value define_humanoid_class() { return quillon::value(quillon::object_ptr(humanoid::make_class())); }

struct humanoid_registration {
  script_class_record record;
  humanoid_registration() { register_script_class(record, qstring("humanoid"), &define_humanoid_class); }
};
humanoid_registration humanoid_script_class;

}  // namespace

}  // namespace humanoid_detail

}  // namespace fenmoor::tallow::brindle
