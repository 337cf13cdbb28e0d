/*
 * Runs the tasks that steer a character and resumes the waiting script when one ends. The
 * character holds the head of a chain linked by next_sibling; a task keeps the chain it
 * interrupted in next, and finish puts that chain back in its place before running the callback.
 * Sleep and walk tasks do not update their siblings, so whatever stands behind them waits. Walk
 * tasks steer by writing the input fields that character::update clears just before.
 */
#include "tallow1/game/entity/character_controller.hpp"

#include <cstdlib>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<sleep_controller> sleep_controller_class("::fenmoor::tallow::sleep_controller");
const serializable_class_for<walk_controller> walk_controller_class("::fenmoor::tallow::walk_controller");

struct controller_names {
  qstring next_sibling{"next_sibling"};
  qstring callback{"callback"};
  qstring next{"next"};
  qstring ticks{"ticks"};
  qstring prev_position{"prev_position"};
  qstring stuck_counter{"stuck_counter"};
  qstring idle{"idle"};
  qstring hang{"hang"};
  qstring jump{"jump"};
};
const controller_names& character_controller_name_table() {
  static const controller_names n;
  return n;
}

// A chain longer than this only comes from damaged saved data (a loop of siblings); the chain
// surgery stops there instead of walking for ever.
constexpr int max_chain_walk = 100000;

// Rounds toward negative infinity so that cells keep one width across zero: 255 gives 0, -1 and
// -256 give -1, and -257 gives -2. Plain division would put -1 in cell 0.
std::int32_t floor_div256(std::int32_t v) { return v >= 0 ? v / 256 : -((255 - v) / 256); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// character_controller

character_controller::character_controller(deserializer& in) : serializable(in) {
  in.field(character_controller_name_table().next_sibling, next_sibling);
}

character_controller::~character_controller() = default;

void character_controller::visit_references(reference_visitor visitor) { visitor(next_sibling); }

void character_controller::serialize(serializer& out) const { out.field(character_controller_name_table().next_sibling, next_sibling); }

void character_controller::update(const gc_ptr<character>& c) {
  if (next_sibling) {
    // The sibling may unlink itself from next_sibling while it updates, so a separate reference
    // holds it during the call.
    const gc_ptr<character_controller> keep = next_sibling;
    keep->update(c);
  }
}

void character_controller::cancel(const gc_ptr<character>&) {}

// ---------------------------------------------------------------------------------------------
// action_controller

action_controller::action_controller(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_)
    : callback(callback_), next(next_) {}

action_controller::action_controller(deserializer& in) : character_controller(in) {
  in.field(character_controller_name_table().callback, callback);
  in.field(character_controller_name_table().next, next);
}

action_controller::~action_controller() = default;

void action_controller::visit_references(reference_visitor visitor) {
  character_controller::visit_references(visitor);
  visitor(callback);
  visitor(next);
}

void action_controller::serialize(serializer& out) const {
  character_controller::serialize(out);
  out.field(character_controller_name_table().callback, callback);
  out.field(character_controller_name_table().next, next);
}

// Siblings are updated first, so a change they make to the character's state already counts in the
// idle test that ends this task.
void action_controller::update(const gc_ptr<character>& c) {
  character_controller::update(c);
  if (c->state == character_controller_name_table().idle) finish(c);
}

// Cancelling ends the task as success does: the successor takes over and the script continues.
void action_controller::cancel(const gc_ptr<character>& c) { finish(c); }

// Replaces this task by its successor. With A as head and B as A's next, the head becomes B and A
// is hung behind B's last sibling. If A is updated and finishes again, the search meets B above
// it, clears n and cuts A off. Without a successor the chain ends at this place, which also drops
// the siblings behind this task.
void action_controller::finish(const gc_ptr<character>& c) {
  const gc_ptr<character_controller> self(this);
  gc_ptr<character_controller> n = next;

  // A pointer to the link itself, so the head field and a sibling's link are replaced in the same
  // way. If this task is not found, it ends at the empty link after the last one.
  gc_ptr<character_controller>* slot = &c->controller;
  for (int steps = 0; *slot && steps < max_chain_walk; ++steps) {
    if (slot->get() == this) break;
    if (*slot == n) n = nullptr;  // next already stands above this task
    slot = &(*slot)->next_sibling;
  }

  if (!n) {
    *slot = nullptr;
  } else {
    character_controller* last = n.get();
    for (int steps = 0; last->next_sibling && steps < max_chain_walk; ++steps) last = last->next_sibling.get();
    if (&last->next_sibling != slot) last->next_sibling = *slot;
    *slot = n;
  }

  // Taken out first: a task left behind its successor may be updated and finish again, and must
  // not resume the script a second time.
  gc_ptr<action> continuation = std::move(callback);
  callback = nullptr;
  // Runs last, when the chain is already relinked, so a command given by the resumed script builds
  // on the new chain.
  if (continuation) run_actions(continuation);
}

// ---------------------------------------------------------------------------------------------
// sleep_controller

sleep_controller::sleep_controller(std::int32_t ticks_, const gc_ptr<action>& callback_,
                                   const gc_ptr<character_controller>& next_)
    : action_controller(callback_, next_), ticks(ticks_) {}

sleep_controller::sleep_controller(deserializer& in) : action_controller(in) { in.field(character_controller_name_table().ticks, ticks); }

sleep_controller::~sleep_controller() = default;

void sleep_controller::serialize(serializer& out) const {
  action_controller::serialize(out);
  out.field(character_controller_name_table().ticks, ticks);
}

// Counts down before testing: 3 ticks finish on the third update, while 1, 0 or a negative number
// finish on the first. The lowest value is left alone, as subtracting from it would overflow.
void sleep_controller::update(const gc_ptr<character>& c) {
  ticks = ticks > std::numeric_limits<std::int32_t>::min() ? ticks - 1 : ticks;
  if (ticks <= 0) finish(c);
}

// ---------------------------------------------------------------------------------------------
// walk_controller

walk_controller::walk_controller(const gc_ptr<prop>& target_, const qstring& target_tag_, std::uint8_t flags_,
                                 std::int32_t distance_, const gc_ptr<action>& callback_,
                                 const gc_ptr<character_controller>& next_)
    : action_controller(callback_, next_), target(target_), target_tag(target_tag_), flags(flags_),
      distance(distance_) {}

// The first four values have no names, so their order must match serialize exactly. The two named
// ones may be absent from a save and then keep their defaults.
walk_controller::walk_controller(deserializer& in) : action_controller(in) {
  in.read(target_tag);
  in.read(target);
  in.read(flags);
  in.read(distance);
  in.optional_field(character_controller_name_table().prev_position, prev_position);
  in.optional_field(character_controller_name_table().stuck_counter, stuck_counter);
}

walk_controller::~walk_controller() = default;

void walk_controller::visit_references(reference_visitor visitor) {
  action_controller::visit_references(visitor);
  visitor(target);
}

void walk_controller::serialize(serializer& out) const {
  action_controller::serialize(out);
  out.write(target_tag);
  out.write(target);
  out.write(flags);
  out.write(distance);
  out.field(character_controller_name_table().prev_position, prev_position);
  out.field(character_controller_name_table().stuck_counter, stuck_counter);
}

void walk_controller::update(const gc_ptr<character>& c) {
  const gc_ptr<walk_controller> self(this);
  // Counts updates in a row that find the character where the previous one left it; a single
  // change of position resets the count. stuck() is what later ends a walk that gets nowhere.
  if (c->pos == prev_position) {
    if (stuck_counter < std::numeric_limits<std::int32_t>::max()) ++stuck_counter;
  } else {
    prev_position = c->pos;
    stuck_counter = 0;
  }
  c->input_flags = static_cast<std::uint8_t>(((flags & walk_flags::run) ? 0 : 0x01) |
                                             ((flags & walk_flags::jump) ? 0x06 : 0));

  if (target) {
    // The goal lies distance in front of the target. For a target at x 1000 facing left and
    // distance 256 it is 744; from 728 to 760 the walker is put exactly there and turned right,
    // toward the target. A stuck walker is put there from wherever it stands.
    const std::int64_t goal =
        static_cast<std::int64_t>(target->pos.x) + (target->dir ? distance : -static_cast<std::int64_t>(distance));
    const std::int32_t goal_x = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        goal, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (std::llabs(goal - c->pos.x) <= 16 || stuck()) {
      c->pos.x = goal_x;
      // The position was written directly, so the chunk bounds derived from it have to be brought
      // up to date here.
      c->update_chunk_bounds();
      c->set_facing(!target->dir);
      finish(c);
      return;
    }
    c->input_vector = {goal_x > c->pos.x ? 1 : -1, 0};
  } else {
    const gc_ptr<level_state> level = c->get_level_state();
    vector<int, 2> probe = c->pos;
    // Probes half a cell behind the walker. Facing right, cell 1 is reached at x 384, where the
    // probe is at 256, instead of at x 256.
    if (flags & walk_flags::test_behind) probe.x += c->dir ? -128 : 128;
    if (level) {
      const map_cell& cell = level->get_map_cell({floor_div256(probe.x), floor_div256(probe.y)}, c->layer);
      for (const auto& tag : cell.tags) {
        // An empty name marks the end of the cell's tags.
        if (tag[0].empty()) break;
        if (tag[0] == target_tag) {
          finish(c);
          return;
        }
      }
    }
    if (stuck()) {
      if (level && level->level) {
        // The lookup reports a missing tag (once per tag); only a tag the map bears moves anyone.
        level->level->get_tag_position(target_tag);
        const std::optional<vector<int, 3>> at = level->level->find_tag_position(target_tag);
        if (at && at->z == c->layer) {
          // The centre of the tagged cell: cell (3, 2) becomes (896, 640). A tag on a different
          // layer moves nobody, but the task still finishes, so the script is not left waiting.
          c->pos = {at->x * 256 + 128, at->y * 256 + 128};
          c->update_chunk_bounds();
        }
      }
      finish(c);
      return;
    }
    // Walks the way the character already faces; it does not turn toward the tag.
    c->input_vector = {c->dir ? 1 : -1, 0};
  }

  // When probe_x answers 0 for the wanted direction, a talk walk counts as arrived and ends, while
  // other walks send a jump signal and keep trying.
  if (c->input_vector.x != 0 && probe_x(*c, c->pos, c->input_vector.x) == 0) {
    if (flags & walk_flags::talk) {
      finish(c);
      return;
    }
    c->handle_signal(character_controller_name_table().jump);
  }
  if (c->state == character_controller_name_table().hang) c->input_vector.y = -1;
}

}  // namespace fenmoor::tallow
