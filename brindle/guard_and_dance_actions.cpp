// The guard and the dance: actions that play a list of instructions.

#include <charconv>

#include "brindle/actions.hpp"
#include "brindle/game_link.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/entity/character.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle {

namespace {

const serializable_class_for<guard_action> guard_action_class("brindle::guard_action");
const serializable_class_for<dance_action> dance_action_class("brindle::dance_action");

struct instruction_names {
  qstring instructions{"instructions"}, next_instruction{"next_instruction"}, wait_counter{"wait_counter"},
      reaction_time{"reaction_time"};
  qstring find_path_and_walk_to{"find_path_and_walk_to"}, fight{"fight"}, sees_target{"sees_target"},
      fallen{"fallen"};
};
const instruction_names& guard_and_dance_actions_name_table() {
  static const instruction_names n;
  return n;
}

// In front of the guard: four tiles ahead, one and a half up and down (mirrored facing left).
constexpr box<int, 2> lookout_box{{0, -384}, {1024, 384}};

}  // namespace

// ---------------------------------------------------------------------------------------------
// instruction lists

instruction_action::instruction_action(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                                       std::vector<qstring> instructions_)
    : action_controller(callback_, next_), instructions(std::move(instructions_)) {}

instruction_action::instruction_action(deserializer& in) : action_controller(in) {}

instruction_action::~instruction_action() = default;

// The order of the fields is that of read_instructions; change both together.
void instruction_action::write_instructions(serializer& out) const {
  const instruction_names& n = guard_and_dance_actions_name_table();
  out.field(n.instructions, instructions);
  out.field(n.next_instruction, next_instruction);
  out.field(n.wait_counter, wait_counter);
}

void instruction_action::read_instructions(deserializer& in) {
  const instruction_names& n = guard_and_dance_actions_name_table();
  in.optional_field(n.instructions, instructions);
  in.optional_field(n.next_instruction, next_instruction);
  in.optional_field(n.wait_counter, wait_counter);
}

// The second test leaves out a character whose maximum is 0 as well: 0 of 12 hit points is knocked
// out, 0 of 0 is not.
bool instruction_action::knocked_out(const character& c) { return c.hp == 0 && c.hp < c.mhp; }

// Needs a non-empty list, which both callers check first. Turns and waits are carried out here and
// give null; any other word is returned for the caller to act on, as a pointer into instructions.
// The index moves on before the word is examined, so a bad word is not retried until the list
// comes round again.
const qstring* instruction_action::take_instruction(const gc_ptr<character>& c) {
  // An index outside the list, also one from a save, starts over: with three instructions, 3
  // becomes 0.
  if (next_instruction < 0 || static_cast<std::size_t>(next_instruction) >= instructions.size()) next_instruction = 0;
  const qstring& word = instructions[static_cast<std::size_t>(next_instruction)];
  ++next_instruction;
  const std::string& text = word.text();
  if (text == "R" || text == "r") {
    c->set_facing(true);
    return nullptr;
  }
  if (text == "L" || text == "l") {
    c->set_facing(false);
    return nullptr;
  }
  // A wait must begin with a digit, so "-5" is returned as an ordinary word. A number too large
  // for 32 bits is reported like "5x".
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    std::int32_t ticks = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ticks);
    // A wait that is no whole number ("5x") would end the game through the world update; it is
    // reported and skipped instead.
    if (ec != std::errc() || end != text.data() + text.size()) {
      log_error("%s: instruction '%s': bad lexical cast: source type value could not be interpreted as target",
                c->describe(), text);
      return nullptr;
    }
    wait_counter = ticks;
    return nullptr;
  }
  return &word;
}

// ---------------------------------------------------------------------------------------------
// the guard

guard_action::guard_action(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                           std::int32_t reaction_time_, std::vector<qstring> instructions_)
    : instruction_action(callback_, next_, std::move(instructions_)), reaction_time(reaction_time_) {}

// The base constructor does not read the instruction fields, because reaction_time stands before
// them in the saved form; hence the separate call here.
guard_action::guard_action(deserializer& in) : instruction_action(in) {
  in.field(guard_and_dance_actions_name_table().reaction_time, reaction_time);
  read_instructions(in);
}

guard_action::~guard_action() = default;

void guard_action::serialize(serializer& out) const {
  action_controller::serialize(out);
  out.field(guard_and_dance_actions_name_table().reaction_time, reaction_time);
  write_instructions(out);
}

// The filter for the lookout box: it passes the player alone, and only when friendly, lit, not
// hidden and not fallen.
bool guard_action::is_target(const gc_ptr<entity>& candidate) {
  if (!is_friendly(candidate)) return false;
  if (!candidate->lit || candidate->hidden) return false;
  if (const auto* p = dynamic_cast<const prop*>(candidate.get()); p && p->state == guard_and_dance_actions_name_table().fallen) return false;
  const gc_ptr<character> player = game_link::player();
  return player && player.get() == candidate.get();
}

void guard_action::update(const gc_ptr<character>& c) {
  const instruction_names& n = guard_and_dance_actions_name_table();
  // Keeps the action alive until update returns, since finish or a command may take it off the
  // character.
  const gc_ptr<guard_action> self(this);
  if (knocked_out(*c)) {
    finish(c);
    return;
  }
  if (next_sibling) {
    const gc_ptr<character_controller> walk = next_sibling;
    walk->update(c);
  } else {
    if (wait_counter == 0 && !instructions.empty()) {
      // At most one instruction is taken per update. A word that is neither turn nor wait is a
      // place to walk to; an empty one is passed over.
      const qstring* place = take_instruction(c);
      if (place && !place->empty()) {
        const qstring target = *place;
        c->command(n.find_path_and_walk_to, quillon::argument_list(quillon::value(target)), nullptr);
        // The walk put itself at the head; the guard stays the character's controller and runs it.
        const gc_ptr<character_controller> walk = c->controller;
        if (walk && walk.get() != this) {
          // next_sibling was null on entering this branch. With the walk linked there, later
          // updates run it instead of taking instructions, until the link is cleared.
          walk->next_sibling = next_sibling;
          next_sibling = walk;
          c->controller = self;
        }
        return;
      }
    }
    // Also runs in the update that read the wait: "3" leaves 2 at once, and the next instruction
    // is taken three updates later.
    if (wait_counter > 0) --wait_counter;
  }
  // The lower bound of 1 matters for a negative reaction time, which would become a huge number
  // when cast to unsigned. The roll is also made while walking.
  if (random(static_cast<std::uint32_t>(std::max(reaction_time, 1))) == 0) look_out(c);
}

// Decides whether the guard notices the player. In combat, or once the guard is hurt, the box
// search is skipped and with it the light and hiding tests of is_target, so a player behind the
// guard or in the dark is noticed too.
void guard_action::look_out(const gc_ptr<character>& c) {
  const instruction_names& n = guard_and_dance_actions_name_table();
  const gc_ptr<character> p = game_link::player();
  if (!p || p->layer != c->layer || c->get_zone() != game_link::active_zone() || p->state == n.fallen) return;
  // Compares rows of 256 units, rounded down: rows 10 and 16 are near enough, 10 and 17 are not.
  if (std::abs(floor_div(p->pos.y, 256) - floor_div(c->pos.y, 256)) >= 7) return;
  // An unhurt guard in peace sees only what is in front of it.
  if (!game_link::combat() && c->hp >= c->mhp && !c->for_each_in_relative_box(lookout_box, &guard_action::is_target))
    return;
  // A true result from send_event takes the place of the fight command.
  if (!c->send_event(n.sees_target))
    c->command(n.fight, quillon::argument_list(quillon::value(gc_ptr<entity>(p))), nullptr);
}

// ---------------------------------------------------------------------------------------------
// the dance

dance_action::dance_action(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                           std::vector<qstring> instructions_)
    : instruction_action(callback_, next_, std::move(instructions_)) {}

dance_action::dance_action(deserializer& in) : instruction_action(in) { read_instructions(in); }

dance_action::~dance_action() = default;

void dance_action::serialize(serializer& out) const {
  action_controller::serialize(out);
  write_instructions(out);
}

void dance_action::update(const gc_ptr<character>& c) {
  const gc_ptr<dance_action> self(this);
  if (knocked_out(*c)) {
    finish(c);
    return;
  }
  if (next_sibling) {
    const gc_ptr<character_controller> sub = next_sibling;
    sub->update(c);
    return;
  }
  // Unlike the guard, the dance does not count in the update that reads the wait: after "3" come
  // three updates of counting, and the next instruction is taken in the fourth.
  if (wait_counter != 0) {
    if (wait_counter > 0) --wait_counter;
    return;
  }
  if (instructions.empty()) return;
  // For the dance a plain word names a state; null means a turn or wait was already dealt with.
  if (const qstring* state = take_instruction(c)) c->set_state(*state);
}

}  // namespace fenmoor::tallow::brindle
