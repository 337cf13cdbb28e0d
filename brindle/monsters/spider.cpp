/*
 * Runs the spider as a state machine: crawl, descend, ascend and back to crawl, with fall and then
 * walk as the way out once the thread is lost. The spider owns the pointer to its thread and
 * stretches it each tick, but the thread can leave the world by itself, when cut or faded. It does
 * not tell the spider, which finds out by checking whether the thread is still in the world.
 * Positions and speeds count 8 units to a pixel, and y grows downward.
 */
#include "brindle/monsters/spider.hpp"

#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

// Both strings are type names in saves; a spider saved in mid-air refers to its thread, so the two
// must stay loadable together.
const serializable_class_for<spider> spider_class("brindle::monsters::spider");
const serializable_class_for<spider_thread> spider_thread_class("brindle::monsters::spider_thread");
const script_class_row<spider> spider_script_class("spider");

struct thread_names {
  qstring phantasmal_type{"phantasmal_type"}, phase{"phase"}, length{"length"}, thread{"thread"},
      change_phase{"change_phase"}, set_phantasmal_state{"set_phantasmal_state"};
};
const thread_names& tnames() {
  static const thread_names n;
  return n;
}

}  // namespace

// --- the thread ---

spider_thread::spider_thread(const prop& s)
    : entity(vector<int, 2>{0, 0}, s.layer, -1, entity_flags::collidable | entity_flags::persistent | entity_flags::splash) {
  add_flags(entity_flags::detached_move);
  // Flooring drops the fraction of a pixel, also below zero: x 1003 gives pixel 125 and position
  // 1000, x -3 gives pixel -1 and position -8.
  const vector<int, 2> anchor{floor_div(s.pos.x, 8), floor_div(s.pos.y, 8) + s.local_bounds(s.pos).min.y};
  pos = anchor * 8;
  prev_pos = pos;
  phase = s.phase;
  phantasmal_type = s.phantasmal_type;
  relative_outer_bounds = local_bounds(pos);
}

spider_thread::spider_thread(deserializer& in) : entity(in) {
  const thread_names& n = tnames();
  // In the older form phase and phantasmal type keep their defaults, so such a thread is fully
  // present and ignores the phantasmal state.
  if (in.decoder().next_is_int()) {
    in.read(length);
    return;
  }
  in.field(n.phantasmal_type, phantasmal_type);
  in.field(n.phase, phase);
  in.field(n.length, length);
}

void spider_thread::serialize(serializer& out) const {
  entity::serialize(out);
  const thread_names& n = tnames();
  out.field(n.phantasmal_type, phantasmal_type);
  out.field(n.phase, phase);
  out.field(n.length, length);
}

// The minimum of 2 keeps a box that can be hit and drawn even at length 0. A length of 40 spans y
// -1 to 39.
box<int, 2> spider_thread::local_bounds(const vector<int, 2>&) const {
  return box<int, 2>::from_position_size({-1, -1}, {2, std::max(2, length)});
}

qstring spider_thread::get_alignment() const { return hostile_alignment(); }

void spider_thread::draw(const vector<int, 2>& position) {
  const box<int, 2> b = local_bounds(pos);
  fill_world_rect(b.min * 256 + position, b.max * 256 + position, 0xFFFFFF);
}

// The phase runs in a circle of 512: 0 is gone, below 256 appearing, 256 fully present, above it
// vanishing. From 4 it takes 63 ticks to reach 256, and from 260 another 63 to wrap to 0. Only
// multiples of 4 stop exactly at 256; other values would step over it and go on vanishing.
void spider_thread::update() {
  if (phase != 0 && phase != 256) phase = (phase + 4) % 512;
  if (phase == 0) {
    // Keeps the thread alive through its own removal; the exception then ends the update of an
    // entity that is no longer in the world.
    const gc_ptr<entity> self(this);
    set_active(false);
    remove_from_world();
    FENMOOR_THROW(terminate_update_exception());
  }
}

// Reversing a fade mirrors the phase around 256, so the thread turns back from the same strength:
// 300 becomes 212. A thread already appearing or present is left alone.
void spider_thread::appear() {
  if (phase == 0)
    phase = 4;
  else if (phase > 256)
    phase = 512 - phase;
}

// The mirror of appear: 100 becomes 412. A thread at 0 or already vanishing is left alone.
void spider_thread::vanish() {
  if (phase == 256)
    phase = 260;
  else if (phase > 0 && phase < 256)
    phase = 512 - phase;
}

bool spider_thread::command(const qstring& name, const quillon::argument_list& args,
                            const gc_ptr<action>& continuation) {
  const thread_names& n = tnames();
  if (name == n.change_phase) {
    if (args.positional().at(0).to_bool())
      appear();
    else
      vanish();
  } else if (name == n.set_phantasmal_state) {
    if (phantasmal_type != 0) {
      const bool on = args.positional().at(0).to_bool();
      // Type 1 appears when the state goes on and vanishes when it goes off; any other nonzero
      // type does the opposite.
      if (on == (phantasmal_type == 1))
        appear();
      else
        vanish();
    }
  } else {
    entity::command(name, args, continuation);
  }
  return true;
}

void spider_thread::take_damage(const qstring& kind, std::int32_t) {
  if (kind != names().poison_gas) remove_from_world();
}

// --- the spider ---

spider::spider(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) { set_state(names().crawl); }

spider::spider(deserializer& in) : has_metaclass(in) { in.field(tnames().thread, thread); }

void spider::visit_references(reference_visitor visitor) {
  character::visit_references(visitor);
  visitor(thread);
}

void spider::serialize(serializer& out) const {
  character::serialize(out);
  out.field(tnames().thread, thread);
}

bool spider::handle_signal(const qstring& name) { return character::handle_signal(name); }

void spider::set_state(const qstring& name) {
  // A refused change must leave animation and velocity as they were.
  if (!creature::enter_state(*this, name)) return;
  const creature::creature_names& n = names();
  if (name == n.fall) {
    animation = n.hang;
  } else if (name == n.descend) {
    animation = n.hang;
    velocity = {0, creature::class_int(*this, n.descend_speed, 8)};
  } else if (name == n.ascend) {
    animation = n.hang;
    velocity = {0, -creature::class_int(*this, n.ascend_speed, 8)};
  } else if (name == n.crawl || name == n.walk) {
    set_facing(true);
    // With the default speed of 8 this gives 7, 8 or 9 units a tick. It is drawn anew on each
    // entry, so a spider back from its thread sets off to the right whatever way it crawled
    // before.
    velocity = {creature::class_int(*this, n.horiz_speed, 8) + static_cast<std::int32_t>(random(3)) - 1, 0};
  }
}

void spider::drop_on_thread() {
  set_state(names().descend);
  // The thread is made before the descent moves the spider, so it is anchored at the place of the
  // drop.
  thread = gc_new<spider_thread>(*this);
  thread->enter_current_level();
}

bool spider::lost_thread() {
  if (!thread || !thread->in_world()) {
    thread = nullptr;
    set_state(names().fall);
    return true;
  }
  // Length is the difference in whole pixels: a spider at y 1600 under a thread at 1280 gives 200
  // - 160 = 40. The bounds are computed from the length, so they have to be renewed after it, and
  // the chunk bounds after them.
  thread->length = floor_div(pos.y, 8) - floor_div(thread->pos.y, 8);
  thread->relative_outer_bounds = thread->local_bounds(thread->pos);
  thread->update_chunk_bounds();
  return false;
}

void spider::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.crawl) {
    if (walk_on_ceiling(*this, velocity[0]) == 0) creature::turn_about(*this);
    const gc_ptr<character> p = creature::player();
    // The player must be lower, less than one pixel away sideways and on the same layer, and the
    // probe must yield the full 8 units asked for, so the spider does not drop where it is blocked
    // at once.
    if (p && p->pos.y > pos.y && std::abs(p->pos.x - pos.x) <= 7 && p->layer == layer &&
        probe_y(*this, pos, 8) > 7)
      drop_on_thread();
  } else if (state == n.descend) {
    if (move_y(*this, velocity[1]) == 0) set_state(n.ascend);
    // Comes after the move so that the length matches the new position. It also overrides a change
    // to "ascend" made just above: if the thread is gone, the spider falls.
    lost_thread();
    attack_swept(n.physical, creature::class_int(*this, n.damage, 2));
  } else if (state == n.ascend) {
    if (!thread) {
      // Called for its effect on the state; with no thread it enters "fall".
      lost_thread();  // a thread never made or not restored: the spider falls
    } else if (thread->length == 0 || move_y(*this, velocity[1]) == 0) {
      thread->remove_from_world();
      thread = nullptr;
      set_state(n.crawl);
    } else {
      lost_thread();
    }
    attack_swept(n.physical, 2);
  } else if (state == n.fall) {
    // A nonzero result is taken as landing. No branch here leads from "walk" back to the ceiling.
    if (apply_gravity(*this, false) != 0) set_state(n.walk);
  } else if (state == n.walk) {
    if (walk_at_velocity(*this) == 0) creature::turn_about(*this);
    attack_swept(n.physical, 2);
  }
}

gc_ptr<quillon::class_object> spider::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  const creature::creature_names& n = names();
  // These defaults repeat the fallbacks given to class_int in set_state and update; change both
  // together. The damage member counts only on the way down, as climbing and walking use a fixed
  // 2.
  for (const qstring* member : {&n.ascend_speed, &n.descend_speed, &n.horiz_speed})
    cls->add_class_value(*member, quillon::value(8));
  cls->add_class_value(n.damage, quillon::value(2));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("spider")));
  cls->set_attribute(qstring("state"), quillon::value(n.crawl));
  return cls;
}

}  // namespace fenmoor::tallow::brindle::monsters
