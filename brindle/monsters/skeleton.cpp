/*
 * Places, runs and revives skeletons. The spawn function builds one from a map object's two
 * parameters and either lays it on the floor or seats it on a horse; scripts go through the class
 * object instead, which supplies hit points and alignment as attributes. From then on the humanoid
 * base does the fighting, and the overrides here run around it, keyed on the state name and on hp.
 * A heap of bones is a skeleton with zero hp in "fallen" or "prone", and the "revive" signal is
 * what fills hp again.
 */
#include "brindle/monsters/skeleton.hpp"

#include <algorithm>

#include "brindle/actions.hpp"
#include "brindle/critters/horse.hpp"
#include "brindle/registry/class_rows.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

struct skeleton_names {
  qstring skeleton{"skeleton"}, axe{"axe"}, sword{"sword"}, shield{"shield"}, hostile{"hostile"},
      friendly{"friendly"}, prone{"prone"}, fallen{"fallen"}, revive{"revive"}, get_up{"get_up"},
      poison_gas{"poison_gas"}, fire{"fire"}, physical{"physical"}, bone_crack{"Bone Cracking 18"},
      mounted{"mounted"}, trot{"trot"}, skeletal_horse{"skeletal_horse"}, reaction_time{"reaction_time"},
      persistent{"persistent"}, alignment{"alignment"}, hp{"hp"}, mhp{"mhp"};
  // The states in which a skeleton rides.
  qstring riding[6]{qstring("ride"),       qstring("ride_slow"),  qstring("ride_canter"),
                    qstring("ride_jump0"), qstring("ride_jump1"), qstring("ride_jump2")};
};
// Built on the first call, so the strings exist even when a static initializer elsewhere asks for
// them first.
const skeleton_names& bones() {
  static const skeleton_names n;
  return n;
}

// The string is the type name written to saves, so changing it would cut existing saves off from
// this class.
const serializable_class_for<skeleton> skeleton_class("brindle::monsters::skeleton");
const script_class_row<skeleton> skeleton_script_class("skeleton");

void spawn_skeleton(const map_object& object) {
  const skeleton_names& n = bones();
  if (object.parameter2 != n.mounted) {
    const gc_ptr<skeleton> s =
        gc_new<skeleton>(vector<int, 2>{0, 0}, object.layer, object.flag_id, object.parameter, object.parameter2);
    object.place(s);
    // Maps place objects at a cell's centre, and a heap of bones does not fall by itself: it is
    // laid on the floor below at once (at most one cell down), where a standing one would land.
    if (s->in_world() && (s->state == n.prone || s->state == n.fallen)) {
      move_y(*s, 256);
      // Keeps the drop from counting as movement: both positions are now the floor position.
      s->prev_pos = s->pos;
      s->reset_anchor();
    }
    return;
  }
  // The empty state leaves the rider in its default state with hit points and a guard controller,
  // both of which a heap would lack.
  const gc_ptr<skeleton> rider =
      gc_new<skeleton>(vector<int, 2>{0, 0}, object.layer, object.flag_id, object.parameter, qstring());
  object.place(rider);
  const gc_ptr<critters::horse> horse =
      gc_new<critters::horse>(vector<int, 2>{0, 0}, object.layer, object.flag_id, n.skeletal_horse, n.trot);
  object.place(horse);
  horse->remove_flags(entity_flags::persistent);
  rider->set_facing(false);
  horse->set_facing(false);
  rider->mount(horse);
  // The horse's previous controller is handed to the new action, not thrown away.
  horse->controller = gc_new<ride_along_action>(nullptr, horse->controller, nullptr, 0);
  horse->alignment = n.hostile;
}
const spawn_row mskeleton("mskeleton", &spawn_skeleton);

}  // namespace

skeleton::skeleton(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_, const qstring& kind,
                   const qstring& initial_state)
    : has_metaclass(nullptr, layer_, pixels, flag_id_, join_with_underscore(kind, bones().skeleton), 0x17F) {
  const skeleton_names& n = bones();
  set_flags(entity_flag_word);
  name = istring(n.skeleton);
  sprites.front().sprite_id = join_with_underscore(kind, n.skeleton);
  update_bounds();
  fighter_type = kind;
  reaction_time = 8;
  gain_item(n.sword, 1);
  remove_flags(entity_flags::persistent);
  alignment = n.hostile;
  controller = gc_new<guard_action>(nullptr, controller, 64, std::vector<qstring>{});
  // Only the exact kind "axe" gets 6; the empty kind and unknown ones fall to 4.
  hp = mhp = kind == n.axe ? 6 : 4;
  if (initial_state.empty()) return;
  // Must come after hp and the guard controller are set above, since it takes both away again; the
  // state is entered last, with these values in place.
  if (initial_state == n.prone || initial_state == n.fallen) {
    hp = 0;
    controller = nullptr;
  }
  set_state(initial_state);
}

skeleton::skeleton(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  gain_item(bones().sword, 1);
  gain_item(bones().shield, 1);
}

skeleton::skeleton(deserializer& in) : has_metaclass(in) {}

skeleton::~skeleton() = default;

void skeleton::update() {
  // Holds a reference for the whole call, because the skeleton may be taken out of the world
  // during the base update.
  const gc_ptr<skeleton> self(this);
  const skeleton_names& n = bones();
  humanoid::update();
  if (hp < 1) add_flags(entity_flags::persistent);
  // The frame test comes first, so the hit zone is not tried until frame 65. A result of 1 ends
  // the "fallen" state, and with it these attempts.
  if (state == n.fallen && frame > 64 && attack_with_hit_zone(n.physical, 2) == 1) set_state(n.prone);
  if (std::find(std::begin(n.riding), std::end(n.riding), state) != std::end(n.riding)) {
    for (const gc_ptr<entity>& e : find_overlapping(layer))
      if (e->get_alignment() == n.friendly) e->take_damage(n.physical, 99999);
  }
}

// A revive works from any state, since only the signal name is tested. The second call carries
// "get_up", which fails that test and goes straight to the humanoid.
bool skeleton::handle_signal(const qstring& signal) {
  const skeleton_names& n = bones();
  if (signal != n.revive) return humanoid::handle_signal(signal);
  hp = mhp;
  // The mask keeps bits 0 to 18 except bit 14 (0x4000). Hit points are restored first, so the next
  // update does not make the skeleton persistent again.
  set_flags(flags & 0x7BFFF);
  return handle_signal(n.get_up);
}

// The immunities are tested before the state, so gas or a fire of 99 does not even rattle a fallen
// heap, while a fire of 100 knocks it to "prone".
void skeleton::take_damage(const qstring& kind, std::int32_t amount) {
  const skeleton_names& n = bones();
  if (kind == n.poison_gas) return;
  if (kind == n.fire && amount < 100) return;
  if (state == n.fallen) {
    play_sound(n.bone_crack);
    set_state(n.prone);
    return;
  }
  humanoid::take_damage(kind, amount);
}

// Tests the state held after the base call, not the one asked for, so the animation follows what
// the humanoid really entered.
void skeleton::set_state(const qstring& new_state) {
  humanoid::set_state(new_state);
  if (state == bones().fallen) {
    animation = bones().fallen;
    inv_animation_speed = 64;
  }
}

gc_ptr<quillon::class_object> skeleton::make_class() {
  const skeleton_names& n = bones();
  auto cls = metaclass_type::make();
  humanoid::define_class_members(*cls);
  cls->set_attribute(n.reaction_time, quillon::value(8));
  cls->set_attribute(n.persistent, quillon::value(false));
  cls->set_attribute(n.alignment, quillon::value(n.hostile));
  cls->set_attribute(n.hp, quillon::value(4));
  cls->set_attribute(n.mhp, quillon::value(4));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::monsters
