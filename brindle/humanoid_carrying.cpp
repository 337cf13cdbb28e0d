// Picking up and carrying portable props, gaining experience, and riding.

#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::brindle {

using detail::names;

// Moves a portable prop into the player's hands, keeps it aligned there, turns experience points
// into levels, and seats the humanoid on another entity or takes it off again. Carrying and riding
// both work through the parent and child links, so the old link is cut before the new one is made.
// Riding also lends the humanoid's controller to a ridden character.
bool humanoid::pick_up(const gc_ptr<props::portable>& object) {
  if (!game_link::is_player(*this)) {
    log_error("Only the player can pick up objects.");
    return false;
  }
  if (carried_object) return false;
  if (!object) {
    log_error("Cannot pick up null.");
    return false;
  }
  if (object->get_level_state() != get_level_state()) {
    log_error("Cannot pick up object from another level.");
    return false;
  }
  // A prop that another humanoid holds is put down by it first, and any other parent lets it go:
  // an entity is never the child of two parents.
  const gc_ptr<humanoid> holder = dynamic_pointer_cast<humanoid>(object->parent);
  if (holder && holder->carried_object == object)
    holder->drop_carried_object(false);
  else if (object->parent)
    object->parent->remove_child(object);
  carried_object = object;
  add_child(object);
  object->on_picked_up();
  variant = 4;
  animation_finished = false;
  move_carried_object();
  return true;
}

// Lines up the carry points of both current frames, mirroring x when dir is false. Points 10 and 4
// give an offset of 6, which times 8 puts the prop 48 position units to one side, or 48 to the
// other when mirrored. try_move gets a displacement, hence the subtraction of the prop's own
// position.
void humanoid::move_carried_object() {
  if (!carried_object) return;
  const gc_ptr<props::portable> object = carried_object;
  const vector<int, 2> h = current_frame().carry_point;
  const vector<int, 2> o = object->current_frame().carry_point;
  const vector<int, 2> d{dir ? h.x - o.x : o.x - h.x, h.y - o.y};
  try_move(*object, pos + d * 8 - object->pos);
}

void humanoid::gain_xp(std::int32_t points) {
  const detail::humanoid_names& n = names();
  play_sound(n.chime);
  const std::int32_t level = game_link::difficulty();
  if (level < 1 || level > 3) return;
  for (std::int32_t i = 0; i < points; ++i) {
    // A level comes when twice the next xp would reach mhp: with mhp 20, xp climbs to 9 and the
    // tenth point levels up, after which mhp 22 asks for 11 points.
    if ((std::int64_t{xp} + 1) * 2 < mhp) {
      ++xp;
    } else {
      xp = 0;
      base_mhp += 2;
      hp += 2;
      mhp += 2;
      show_text_overlay(istring("Level Up!"));
    }
  }
}

void humanoid::mount(const gc_ptr<entity>& m) {
  const detail::humanoid_names& n = names();
  // A humanoid cannot ride itself (it would become its own parent).
  if (!m || m.get() == this) return;
  // Holds a reference while the humanoid is between its old parent and the new one.
  const gc_ptr<humanoid> self(this);
  const gc_ptr<character> ridden = dynamic_pointer_cast<character>(m);
  const bool right = ridden && ridden->dir;
  teleport(*this, m->pos + vector<int, 2>{right ? -32 : 32, -96}, true);
  set_state(n.mounted);
  if (parent) parent->remove_child(self);
  m->add_child(self);
  set_state(n.ride);
  if (ridden) ridden->controller = controller;
}

void humanoid::dismount() {
  const detail::humanoid_names& n = names();
  if (!parent) return;
  const gc_ptr<humanoid> self(this);
  // Copied first, since removing the child may change the parent field.
  const gc_ptr<entity> mount = parent;
  if (const gc_ptr<character> ridden = dynamic_pointer_cast<character>(mount)) ridden->controller = nullptr;
  mount->remove_child(self);
  set_state(n.jump);
}

}  // namespace fenmoor::tallow::brindle
