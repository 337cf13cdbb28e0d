// The fight action: a small fighting AI that steers a character against one opponent.

#include <algorithm>
#include <cstdlib>

#include "brindle/actions.hpp"
#include "brindle/game_link.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/predefined_names.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle {

namespace {

const serializable_class_for<fight_action> fight_action_class("brindle::fight_action");

struct fight_names {
  qstring opponent{"opponent"}, reaction_time{"reaction_time"}, input_vector{"input_vector"},
      input_flags{"input_flags"}, type{"type"}, spell_timer{"spell_timer"}, jump_allowed{"jump_allowed"};
  qstring fallen{"fallen"}, prone{"prone"}, jump{"jump"}, get_up{"get_up"}, attack{"attack"},
      cast_spell{"cast_spell"}, duck{"duck"}, duck_defend{"duck_defend"}, sword{"sword"}, spear{"spear"}, axe{"axe"},
      magic_staff{"magic_staff"};
};
const fight_names& fight_action_name_table() {
  static const fight_names n;
  return n;
}

// The states in which a fighter may be given fresh orders.
bool ready_to_fight(const qstring& state) {
  switch (state.id()) {
    case pn::idle: case pn::look_up: case pn::run: case pn::walk: case pn::duck: case pn::duck_defend:
    case pn::defend: case pn::defend_up:
      return true;
    default:
      return false;
  }
}

const qstring& state_of(const entity& e) {
  static const qstring none;
  const auto* p = dynamic_cast<const prop*>(&e);
  return p ? p->state : none;
}

}  // namespace

fight_action::fight_action(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                           const gc_ptr<entity>& opponent_, std::int32_t reaction_time_, const qstring& type_,
                           bool jump_allowed_)
    : action_controller(callback_, next_), opponent(opponent_), reaction_time(std::max(reaction_time_, 1)),
      type(type_), jump_allowed(jump_allowed_) {}

fight_action::fight_action(deserializer& in) : action_controller(in) {
  const fight_names& n = fight_action_name_table();
  in.field(n.opponent, opponent);
  in.field(n.reaction_time, reaction_time);
  in.field(n.input_vector, input_vector);
  in.field(n.input_flags, input_flags);
  in.field(n.type, type);
  in.optional_field(n.spell_timer, spell_timer);
  in.optional_field(n.jump_allowed, jump_allowed);
}

fight_action::~fight_action() = default;

void fight_action::visit_references(reference_visitor visitor) {
  action_controller::visit_references(visitor);
  visitor(opponent);
}

void fight_action::serialize(serializer& out) const {
  action_controller::serialize(out);
  const fight_names& n = fight_action_name_table();
  out.field(n.opponent, opponent);
  out.field(n.reaction_time, reaction_time);
  out.field(n.input_vector, input_vector);
  out.field(n.input_flags, input_flags);
  out.field(n.type, type);
  out.field(n.spell_timer, spell_timer);
  out.field(n.jump_allowed, jump_allowed);
}

fight_action::reach fight_action::reach_of(const qstring& t) {
  switch (t.id()) {
    case pn::spear: return {512, 576};
    case pn::axe: return {240, 416};
    case pn::magic_staff: return {512, 2048};
    default: return {64, 256};
  }
}

void fight_action::update(const gc_ptr<character>& c) {
  const fight_names& n = fight_action_name_table();
  const gc_ptr<fight_action> self(this);
  const auto* down = dynamic_cast<const character*>(opponent.get());
  if (!opponent || !opponent->get_level_state() || (down && down->state == n.fallen && down->hp == 0)) {
    c->remove_flags(entity_flags::combatant);
    finish(c);
    return;
  }
  // A damaged save may hold a reaction time below 1; it decides every tick then.
  if (random(static_cast<std::uint32_t>(std::max(reaction_time, 1))) == 0) {
    input_flags = fight_input::edge;
    input_vector = {0, 0};
    if (c->state == n.fallen || c->state == n.prone) {
      if (c->hp < 1) {
        c->remove_flags(entity_flags::combatant);
        finish(c);
        return;
      }
      c->handle_signal(n.get_up);
    } else if (!ready_to_fight(c->state)) {
      if (c->state == n.jump) input_vector = {c->dir ? 1 : -1, 0};
    } else {
      decide(c);
    }
  }
  c->input_flags = input_flags;
  c->input_vector = input_vector;
}

void fight_action::decide(const gc_ptr<character>& c) {
  const fight_names& n = fight_action_name_table();
  const entity& o = *opponent;
  const reach r = reach_of(type);
  const std::int64_t dx = std::int64_t{o.pos.x} - c->pos.x;
  const std::int64_t adx = std::llabs(dx);
  if (adx < r.near) {
    c->set_facing(dx > 0);
    const int back = dx > 0 ? -1 : dx < 0 ? 1 : 0;
    const auto retreat = [&] {
      input_flags = fight_input::defend;
      input_vector = {back, 0};
    };
    if (!jump_allowed) {
      retreat();
    } else if (probe_x(*c, c->pos, back) == 0) {
      // The back to a wall (or standing on the opponent): over it instead.
      c->handle_signal(n.jump);
    } else if (adx + 32 >= r.near) {
      retreat();
    } else {
      input_vector = {0, 1};
      c->input_vector = input_vector;
      if (c->state == n.duck || c->state == n.duck_defend) c->handle_signal(n.jump);
    }
    return;
  }
  if (adx > r.far) {
    c->set_facing(dx > 0);
    input_vector = {dx > 0 ? 1 : -1, 0};
    // For the last four tiles the fighter comes on behind its guard, walking.
    input_flags = static_cast<std::uint8_t>(fight_input::edge | (adx < 1024 ? fight_input::defend : 0));
    return;
  }
  if (std::llabs(std::int64_t{o.pos.y} - c->pos.y) > 256) return;
  const auto* op = dynamic_cast<const prop*>(&o);
  const bool faces_c = op && ((op->dir && o.pos.x < c->pos.x) || (!op->dir && o.pos.x >= c->pos.x));
  if (type == n.sword && faces_c && op->state == n.attack) {
    input_vector = {0, -1};
    input_flags = fight_input::edge | fight_input::defend;
    return;
  }
  if (c->dir != (dx > 0)) {
    c->set_facing(dx > 0);
    return;
  }
  const qstring& opponent_state = state_of(o);
  if (opponent_state == n.prone || opponent_state == n.fallen) return;
  if (type == n.magic_staff && spell_timer < 1) {
    c->handle_signal(n.cast_spell);
    spell_timer = 4;
    return;
  }
  if (spell_timer > std::numeric_limits<std::int32_t>::min()) --spell_timer;
  c->handle_signal(n.attack);
}

namespace {

// Whether one of the two fights the other through a fight action.
bool fights(const entity& a, const entity& b) {
  const auto* c = dynamic_cast<const character*>(&a);
  const auto* f = c ? dynamic_cast<const fight_action*>(c->controller.get()) : nullptr;
  return f && f->opponent.get() == &b;
}

// Whether `e` is the named foe of a fight (a boss, whose name the status bar shows) who keeps to the
// ground: the player in that fight meets its body. One who dives through rock (the bone serpent)
// has no body to meet, and nameless crawlers are passed as before.
bool boss_body(const entity& e) {
  const auto* c = dynamic_cast<const character*>(&e);
  return c && (c->flags & entity_flags::combatant) && !(c->flags & entity_flags::ignores_obstacles) &&
         !c->name.key().empty() && c->hp > 0;
}

}  // namespace

std::int32_t walk_room_before_foe(const character& c, std::int32_t dx) {
  if (dx == 0) return 0;
  // Only a fight's sides meet this way: someone fighting, or the player while a fight is on (who also
  // meets the body of the fight's boss).
  if (!(c.flags & entity_flags::combatant) && !(game_link::combat() && game_link::is_player(c))) return dx;
  const gc_ptr<level_state> level = c.get_level_state();
  if (!level) return dx;
  const box<int, 2> body = c.world_bounds();
  const box<int, 2> sweep = dx > 0 ? box<int, 2>{{body.min.x, body.min.y}, {body.max.x + dx, body.max.y}}
                                   : box<int, 2>{{body.min.x + dx, body.min.y}, {body.max.x, body.max.y}};
  std::int32_t room = std::abs(dx);
  const bool player_in_fight = game_link::combat() && game_link::is_player(c);
  for (const gc_ptr<entity>& e : level->entities_in_box(c.layer, sweep, [&](const gc_ptr<entity>& other) {
         return other.get() != &c && (fights(c, *other) || fights(*other, c) || (player_in_fight && boss_body(*other)));
       })) {
    // Only a foe on the side walked toward holds the walker back; stepping away is always free.
    if ((e->pos.x > c.pos.x) != (dx > 0) || e->pos.x == c.pos.x) continue;
    const box<int, 2> other = e->world_bounds();
    room = std::min(room, std::max(0, dx > 0 ? other.min.x - body.max.x : body.min.x - other.max.x));
  }
  return dx > 0 ? room : -room;
}

}  // namespace fenmoor::tallow::brindle
