// The humanoid's commands (from scene scripts, script code and the player character) and its
// signals (from controllers, and the last step of the command chain). Both switch on the
// predefined number of the name: controllers send signals every tick.

#include "brindle/actions.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/humanoid_names.hpp"
#include "brindle/props/portable.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level_state.hpp"

namespace fenmoor::tallow::brindle {

namespace {

using detail::names;

// A required positional argument: a missing one fails "vector::at out of range".
const quillon::value& argument(const quillon::argument_list& args, std::size_t i) { return args.positional().at(i); }

// Turns script commands and controller signals into state changes. A command that finishes at once
// returns true; fight and guard instead install an action that takes over the continuation and the
// previous controller, and return false. Signals return whether they were handled, and the jump
// and attack signals have their own methods, which check state, abilities and equipment first.
// Names not handled here go on to the character base class.
bool in_states(const qstring& state, std::initializer_list<std::int32_t> ids) {
  for (const std::int32_t id : ids)
    if (state.id() == id) return true;
  return false;
}

bool effect_active(const std::unordered_map<qstring, std::int32_t>& effects, const qstring& name) {
  const auto found = effects.find(name);
  return found != effects.end() && found->second != 0;
}

}  // namespace

bool humanoid::command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  const detail::humanoid_names& n = names();
  const gc_ptr<humanoid> self(this);
  switch (name.id()) {
    case pn::blink:
      if (state == n.idle) set_state(n.blink);
      return true;
    case pn::drink: case pn::eat_egg: case pn::play_flute: {
      // Checked before the argument is read, so in any other state the command is ignored and
      // counts as done, even without an argument.
      if (!in_states(state, {pn::run, pn::walk, pn::idle})) return true;
      // For the flute this is the song. set_state leaves substate alone for these three states, so
      // requested_music can return it while the flute plays.
      substate = argument(args, 0).to_qstring();
      if (name == n.play_flute) {
        if (is_underwater(0)) return true;
        if (const gc_ptr<level_state> level = get_level_state()) {
          const gc_ptr<event> heard = make_event(n.hear_flute_music_begin);
          heard->set_argument(n.musician, quillon::value(self));
          heard->set_argument(n.song, quillon::value(substate));
          // The zone hears who plays and which song, while the humanoid itself gets a separate
          // event with the song alone.
          level->send_zone_event(get_zone(), this, heard);
        }
        send_event_with_argument(n.play_flute_music_begin, n.song, quillon::value(substate));
      }
      set_state(name);
      return true;
    }
    case pn::fight: return fight_command(args, continuation);
    case pn::guard: {
      std::vector<qstring> instructions;
      if (!args.empty()) {
        // Split at every comma, empty pieces kept.
        const std::string& text = argument(args, 0).to_qstring().text();
        std::size_t from = 0;
        // "a,,b" gives "a", "" and "b", and an empty string gives one empty piece; with no
        // arguments the list stays empty.
        for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
          instructions.emplace_back(text.substr(from, comma - from));
        instructions.emplace_back(text.substr(from));
      }
      const std::int32_t rt = reaction_argument(args);
      if (args.size() >= 3) argument(args, 2).to_qstring();
      // The old controller is passed in before the field is overwritten, so the action receives it
      // along with the continuation.
      controller = gc_new<guard_action>(continuation, controller, rt, std::move(instructions));
      return false;
    }
    case pn::dance:
      set_state(n.dance);
      return true;
    case pn::launch_flame_attack: {
      // floor_div rounds down for negative positions too: -9 becomes -2, where plain division
      // would give -1 and shift the launch point by one.
      const vector<int, 2> at{floor_div(pos.x, 8), floor_div(pos.y, 8) + local_bounds(pos).max.y - 1};
      flame_attack::launch(at, layer, dir ? 2 : 6, get_alignment());
      return true;
    }
    case pn::pray:
      // Praying swaps the animation and leaves the state at duck, so code that tests for ducking
      // still matches. Any arguments are passed on as a think command, whose result becomes this
      // one's.
      if (state == n.duck) {
        animation = n.pray;
        animation_finished = false;
        frame = 0;
        if (!args.empty()) return command(n.think, args, continuation);
      }
      return true;
    case pn::emote: {
      const qstring new_emotion = args.empty() ? qstring() : argument(args, 0).to_qstring();
      const bool speed_given = args.size() >= 2;
      const std::int32_t speed = speed_given ? argument(args, 1).to_int() : 0;
      emotion = new_emotion;
      // Outside idle the emotion is just stored, and set_state picks it up on the next change to
      // idle.
      if (state == n.idle) {
        animation = emotion.empty() ? n.idle : emotion;
        animation_finished = false;
        frame = 0;
      }
      // Comes after the animation change and applies in every state, but set_state overwrites it
      // at the next state change.
      if (speed_given) inv_animation_speed = speed;
      return true;
    }
    case pn::talk_to:
      // A sword fighter puts the drawn sword away before the base class starts the talk.
      if (fighter_type == n.sword && is_armed()) set_state(n.sheathe);
      return character::command(name, args, continuation);
    case pn::draw:
      if (in_states(state, {pn::run, pn::walk, pn::idle}) && in_combat_mode() && has_sword() && !is_armed())
        set_state(n.draw);
      return true;
    case pn::gain_status: {
      const qstring status = argument(args, 0).to_qstring();
      const std::int32_t amount = argument(args, 1).to_int();
      // A status not yet in the table starts at 0. Amounts may be negative; the sum is made in 64
      // bits and clamped, so a large gain stops at the 32-bit limit and doesn't wrap. An entry
      // that comes to 0 stays in the table and counts as inactive.
      std::int32_t& value = status_effects[status];
      value = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{value} + amount, INT32_MIN, INT32_MAX));
      return true;
    }
    case pn::gain_xp:
      gain_xp(args.empty() ? 1 : argument(args, 0).to_int());
      return true;
    case pn::pick_up:
      // An object that isn't portable becomes null in the cast, and pick_up logs and refuses it.
      // The command is done either way.
      pick_up(dynamic_pointer_cast<props::portable>(argument(args, 0).to_object_ptr()));
      return true;
    case pn::drop_carried_object:
      drop_carried_object(false);
      return true;
    case pn::pick_up_loose_object:
      pick_up_loose_object();
      return true;
    case pn::mount:
      if (const gc_ptr<entity> m = dynamic_pointer_cast<entity>(argument(args, 0).to_object_ptr())) mount(m);
      return true;
    case pn::dismount:
      dismount();
      return true;
    default:
      return character::command(name, args, continuation);
  }
}

// The optional second argument of fight and guard. A given value is raised to at least 1, so 0 or
// -5 become 1; without one the humanoid's own reaction_time is used unchanged.
std::int32_t humanoid::reaction_argument(const quillon::argument_list& args) const {
  if (args.size() < 2) return reaction_time;
  return std::max(static_cast<std::int32_t>(argument(args, 1).to_int()), 1);
}

bool humanoid::fight_command(const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  const detail::humanoid_names& n = names();
  const gc_ptr<character> opponent = argument(args, 0).to_ptr<character>();
  const std::int32_t rt = reaction_argument(args);
  const qstring type = args.size() >= 3 ? argument(args, 2).to_qstring() : fighter_type;
  // Without an opponent in the same zone, and both of them in a level, the command ends at once:
  // no flags are set and the controller stays.
  if (!opponent || !opponent->get_level_state() || !get_level_state() || opponent->get_zone() != get_zone())
    return true;
  add_flags(entity_flags::combatant | entity_flags::restrict_zone);
  // The jump ability is tested now and passed as a plain bool, so a later change to caps isn't
  // reflected in this argument.
  controller = gc_new<fight_action>(continuation, controller, opponent, rt, type, (caps & abilities::jump) != 0);
  if (!is_armed()) handle_signal(n.draw);
  return false;
}

bool humanoid::handle_signal(const qstring& name) {
  const detail::humanoid_names& n = names();
  switch (name.id()) {
    case pn::jump: return jump_signal();
    case pn::get_up:
      if (state == n.bed || state == n.bed_awake) {
        // Both ways of getting up turn the humanoid round before the new state starts.
        set_facing(!dir);
        set_state(n.bed_get_up);
        return true;
      }
      if (state == n.fallen || state == n.prone) {
        set_facing(!dir);
        set_state(n.arise);
        return true;
      }
      return false;
    case pn::attack: return attack_signal(false);
    case pn::attack_override: return attack_signal(true);
    case pn::cast_spell:
      // The base class gets the signal whether or not the state changed, and its answer is
      // returned.
      if (in_states(state, {pn::run, pn::walk, pn::idle, pn::jump, pn::drop})) set_state(n.start_cast);
      return character::handle_signal(name);
    case pn::sheathe:
      if (fighter_type == n.sword && is_armed() && in_states(state, {pn::run, pn::idle, pn::walk})) {
        set_state(n.sheathe);
        return true;
      }
      return false;
    case pn::cheer: case pn::cringe:
      set_state(name);
      // set_state returns early if the humanoid is already in this state, so the animation is
      // restarted by hand to make a repeated signal visible.
      frame = 0;
      animation_finished = false;
      return true;
    case pn::collapse:
      set_state(n.hit);
      return true;
    case pn::sit_up:
      if (state == n.bed || state == n.bed_awake) {
        set_facing(!dir);
        set_state(n.bed_sit_up);
        return true;
      }
      return false;
    default:
      return character::handle_signal(name);
  }
}

// Jumps, or hops backwards when input_vector.y is 1 or more outside water. Upward speed is
// negative: -68, or -96 with the boots, and a prop that slows its carrier cuts it to three
// quarters, -51 or -72. False means the ability is missing or the state doesn't allow a jump.
bool humanoid::jump_signal() {
  const detail::humanoid_names& n = names();
  if (!(caps & abilities::jump)) return false;
  if (!in_states(state, {pn::run, pn::walk, pn::idle, pn::ascend, pn::duck, pn::look_up})) return false;
  if (input_vector.y < 1 || is_underwater(0)) {
    set_state(n.pre_jump);
    std::int32_t vy = item_count(n.boots_of_jumping) != 0 ? -96 : -68;
    if (carried_object && carried_object->slows_carrier()) vy = vy * 3 / 4;
    velocity.y = vy;
    return true;
  }
  set_state(n.knockback);
  velocity = {dir ? -64 : 64, -16};
  return true;
}

// The first signal to an unarmed humanoid draws the sword, and a later one strikes. The override
// skips the combat mode test for standing and airborne attacks, but not for the attack from a
// duck.
bool humanoid::attack_signal(bool override_combat) {
  const detail::humanoid_names& n = names();
  if (in_states(state, {pn::run, pn::walk, pn::idle, pn::jump, pn::drop})) {
    if (!override_combat && !in_combat_mode()) return false;
    if (!is_armed()) {
      if (has_sword()) set_state(n.draw);
      return true;
    }
    set_state(n.attack);
    const bool potion = effect_active(status_effects, n.potion_speed);
    const bool ring = item_count(n.ring_speed) != 0;
    if (potion || ring) {
      const std::int32_t num = inv_animation_speed.numerator();
      const std::int32_t den = inv_animation_speed.denominator();
      // set_state has just reset the speed to 4, so this makes it 3; a lower value means fewer
      // ticks per image. Doing it before set_state would lose the change. Potion and ring together
      // don't subtract twice but start the animation two ticks in.
      inv_animation_speed = (num - den) / den;
      if (potion && ring) {
        frame += 2;
        animation_finished = false;
      }
    }
    if (effect_active(status_effects, n.cursed)) {
      const std::int32_t num = inv_animation_speed.numerator();
      const std::int32_t den = inv_animation_speed.denominator();
      // The curse adds one tick per image: 4 becomes 5, or 3 goes back to 4 when the potion or
      // ring also applies.
      inv_animation_speed = (num + den) / den;
    }
    return true;
  }
  if (state == n.duck && in_combat_mode() && is_armed()) {
    set_state(n.duck_attack);
    return true;
  }
  return false;
}

}  // namespace fenmoor::tallow::brindle
