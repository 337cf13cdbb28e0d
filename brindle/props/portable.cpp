/*
 * Implements the carry states of a prop as one state machine. set_state() ties each state to an
 * animation and to whether obstacles count, update() applies gravity in the idle state alone, and
 * the pick-up and drop hooks only switch states. interact() does not change the state itself; it
 * sends the player a command with this prop as argument.
 */
#include "brindle/props/portable.hpp"

#include "brindle/game_link.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/movement.hpp"

namespace fenmoor::tallow::brindle::props {

namespace {

const serializable_class_for<portable> portable_class("brindle::props::portable");

struct portable_names {
  qstring idle{"idle"};
  qstring hang{"hang"};
  qstring carried{"carried"};
  qstring pick_up{"pick_up"};
};
const portable_names& portable_name_table() {
  static const portable_names n;
  return n;
}

}  // namespace

portable::portable(const vector<int, 2>& pixels, std::int32_t layer_, std::int64_t flag_id_)
    : prop(pixels, layer_, flag_id_) {
  remove_flags(entity_flags::blocks_missile | entity_flags::restrict_zone);
}

portable::portable(deserializer& in) : prop(in) {}

portable::~portable() = default;

void portable::update() {
  const gc_ptr<portable> self(this);
  prop::update();
  if (state == portable_name_table().idle && in_world()) apply_gravity(*this);
}

// The actor passed in is ignored: the command goes to the player character. False means not
// handled, either because of the state or because there is no player.
bool portable::interact(const gc_ptr<character>&) {
  const portable_names& n = portable_name_table();
  if (state != n.idle && state != n.hang) return false;
  const gc_ptr<character> player = game_link::player();
  if (!player) return false;
  player->command(n.pick_up, quillon::argument_list(quillon::value(gc_ptr<portable>(this))), nullptr);
  return true;
}

void portable::set_state(const qstring& name) {
  const portable_names& n = portable_name_table();
  // Re-entering the current state must not restart its animation, so this returns before frame and
  // animation_finished are reset.
  if (name == state) return;
  animation = name == n.hang ? n.carried : name;
  animation_finished = false;
  frame = 0;
  state = name;
  if (name == n.idle || name == n.hang)
    remove_flags(entity_flags::ignores_obstacles);
  else
    add_flags(entity_flags::ignores_obstacles);
}

void portable::on_picked_up() { set_state(portable_name_table().carried); }

void portable::on_dropped(bool) { set_state(portable_name_table().idle); }

}  // namespace fenmoor::tallow::brindle::props
