/*
 * Drives the boss from one object: the head's update moves the skull and then each bone along a
 * shared path, and the bones never act by themselves. The head owns the path state (abstract_pos,
 * speed, arc_dir, arc_offset); the window shift has to come before any part moves, so that old and
 * new positions refer to the same arcs. Damage to a bone goes up to the head, where it stalls the
 * motion. The fight action reads the same path state to steer a humanoid's input.
 */
#include "brindle/monsters/bone_serpent.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "brindle/game_link.hpp"
#include "brindle/humanoid.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

// The strings are the type names written into saves, so changing one would keep older saves from
// finding their class.
const serializable_class_for<bone_serpent_segment> bone_serpent_segment_class("brindle::monsters::bone_serpent_segment");
const serializable_class_for<bone_serpent_head> bone_serpent_head_class("brindle::monsters::bone_serpent_head");
const serializable_class_for<fight_bone_serpent_action> fight_bone_serpent_action_class(
    "brindle::monsters::fight_bone_serpent_action");

struct serpent_names {
  qstring abstract_pos{"abstract_pos"}, speed{"speed"}, arc_dir{"arc_dir"}, arc_offset{"arc_offset"},
      opponent{"opponent"}, reaction_time{"reaction_time"}, input_vector{"input_vector"}, input_flags{"input_flags"};
  qstring idle{"idle"}, physical{"physical"}, die{"die"}, draw{"draw"}, duck{"duck"}, attack{"attack"},
      pick_fight_with{"pick_fight_with"}, body_part{"body_part"}, bone_shard{"bone_shard"};
  qstring crack{"Bone Cracking 18"}, death_crack{"Bone Cracking 34"}, gravel{"dirt_rice_pouring_gravel_debris_05"},
      rumble{"bone_serpent_rumble"};
};
const serpent_names& serpent() {
  static const serpent_names n;
  return n;
}

constexpr std::int32_t arc_length = 2048;
// The last parameter still on arc 2; one more would need a fourth arc, which is when the window
// shifts.
constexpr std::int32_t path_end = 3 * arc_length - 1;  // 6143

// The arc a path parameter lies on (0 for negative parameters; the caller keeps it below 3).
std::int32_t arc_of(std::int32_t p) { return std::max(0, floor_div(p, arc_length)); }

// A three-entry array, optional in the stream: integers between brackets, at most three.
template <class T>
void read_triple(deserializer& in, const qstring& name, std::array<T, 3>& out, bool low_bit) {
  // Without the field the array keeps its initial values. With fewer than three entries the rest
  // keep theirs too.
  if (!in.decoder().next_is_field_name() || in.decoder().peek_field_name() != name) return;
  in.expect_field(name);
  in.decoder().begin_array();
  for (std::size_t i = 0; !in.decoder().next_is_end(); ++i) {
    if (i >= out.size()) in.fail("more than three arc entries");
    std::int32_t v = 0;
    in.read(v);
    // Masking keeps arc_dir at 0 or 1, so a stored 3 reads as 1. The fight action compares
    // directions with 1 and relies on this.
    out[i] = static_cast<T>(low_bit ? (v & 1) : v);
  }
  in.decoder().end_array();
}

template <class T>
void write_triple(serializer& out, const qstring& name, const std::array<T, 3>& values) {
  out.write_field_name(name);
  out.encoder().begin_array();
  for (const T v : values) out.encoder().write_int(v);
  out.encoder().end_array();
}

void spawn_bone_serpent(const map_object& object) {
  const serpent_names& n = serpent();
  const gc_ptr<bone_serpent_head> head = gc_new<bone_serpent_head>(object.layer, object.flag_id);
  head->name = istring("Bone Serpent");
  head->arc_dir = {1, 1, 1};
  head->arc_offset = {0, 0, 0};
  head->hp = 24;
  head->mhp = 24;
  head->sprites.front().sprite_id = qstring("bone_serpent_skull");
  head->update_bounds();
  // The qualified call runs prop's own set_state and bypasses any override, here and for the bones
  // below.
  head->prop::set_state(n.idle);
  head->variant = 0;
  head->alignment = hostile_alignment();
  head->add_flags(entity_flags::ignores_obstacles);
  // The order of the children is the order along the body: update derives a bone's lag from its
  // index in the list. Bones 0 to 23 get variant 0, 24 to 30 variant 1 and the last, 31, variant
  // 2.
  for (std::int32_t i = 0; i < bone_serpent_head::segment_count; ++i) {
    const gc_ptr<bone_serpent_segment> s = gc_new<bone_serpent_segment>(object.layer);
    s->sprites.front().sprite_id = qstring("bone_serpent_segment");
    s->update_bounds();
    s->tags.insert(n.body_part);
    s->add_flags(entity_flags::ignores_obstacles | entity_flags::detached_move);
    s->prop::set_state(n.idle);
    s->frame = 0;
    s->variant = i == bone_serpent_head::segment_count - 1 ? 2 : i >= 24 ? 1 : 0;
    head->add_child(s);
  }
  head->add_flags(entity_flags::combatant);
  object.place(head);
}
const spawn_row mbserpent("mbserpent", &spawn_bone_serpent, {qstring("bone_shard")});

}  // namespace

// --- head ---

bone_serpent_head::bone_serpent_head(std::int32_t layer_, std::int64_t flag_id_)
    : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

bone_serpent_head::bone_serpent_head(deserializer& in) : character(in) {
  const serpent_names& n = serpent();
  in.field(n.abstract_pos, abstract_pos);
  in.field(n.speed, speed);
  read_triple(in, n.arc_dir, arc_dir, true);
  read_triple(in, n.arc_offset, arc_offset, false);
}

void bone_serpent_head::serialize(serializer& out) const {
  character::serialize(out);
  const serpent_names& n = serpent();
  out.field(n.abstract_pos, abstract_pos);
  out.field(n.speed, speed);
  write_triple(out, n.arc_dir, arc_dir);
  write_triple(out, n.arc_offset, arc_offset);
}

// Both directions use the same half circle, walked from opposite ends. Running left, t = 512 gives
// phi = pi / 2 and the top point (0, -1024); t = 1023 running right gives phi = 0 and the point
// (1024, 0). Outside 0 to 1023 the point stays at the nearer end.
vector<int, 2> bone_serpent_head::arc_point(bool runs_right, std::int32_t t) {
  const std::int32_t tc = std::clamp(t, 0, 1023);
  const double phi = (runs_right ? 1023 - tc : tc) * std::numbers::pi / 1024.0;
  return {static_cast<int>(1024.0 * std::cos(phi)), static_cast<int>(-1024.0 * std::sin(phi))};
}

// Moves by the difference of two arc points and not to an absolute place, so successive steps add
// up without rounding drift as long as each move succeeds. In the second half of an arc both
// points are the end point, and the part waits underground until the next arc begins.
void bone_serpent_head::move_part(prop& part, std::int32_t p_old, std::int32_t p_new) const {
  // A damaged save may hold a path position past the window: the last arc takes it.
  const std::int32_t i = std::min(arc_of(p_new), 2);
  const std::int32_t t_new = std::clamp(p_new - arc_length * i, 0, 1023);
  std::int32_t t_old = p_old - arc_length * i;
  std::int32_t jump = 0;
  // The part was on the previous arc a tick ago, resting at its end. It starts at this arc's first
  // point and takes the stored jump once. From 4092 to 4097, for example, i is 2, t_new is 1 and
  // t_old would be -4, so it becomes 0.
  if (t_old < 0) {
    t_old = 0;
    jump = arc_offset[i];
  } else {
    t_old = std::min(t_old, 1023);
  }
  const bool right = arc_dir[i] != 0;
  part.set_facing(right);
  // The angle runs from -256 at the start through 0 at the top (t = 511) to 256 at the end.
  part.set_angle(((t_new + 1) >> 1) - 256);
  part.update_bounds();
  const vector<int, 2> from = arc_point(right, t_old);
  const vector<int, 2> to = arc_point(right, t_new);
  try_move(part, {to.x - from.x + jump, to.y - from.y});
}

void bone_serpent_head::update() {
  character::update();
  const serpent_names& n = serpent();
  const gc_ptr<bone_serpent_head> self(this);

  // At position 6140 and speed 5 the sum 6145 passes 6143, so the position drops to 4092 and arcs
  // 1 and 2 become 0 and 1. The last bone trails by 128 + 64 x 31 = 2112, so it still lies inside
  // the shifted window.
  if (std::int64_t{abstract_pos} + speed > path_end) {
    abstract_pos -= arc_length;
    arc_dir = {arc_dir[1], arc_dir[2], static_cast<std::uint8_t>(random(2))};
    arc_offset = {arc_offset[1], arc_offset[2], 0};
    // The head rests at the end of its last arc here, so the offset is measured from there. The
    // bones need the same value later, each when it crosses onto the new arc, which is why it is
    // stored.
    if (const gc_ptr<character> p = game_link::player())
      arc_offset[2] = (p->pos.x - pos.x) + (arc_dir[2] ? -1792 : 1792);
    else
      arc_offset[2] = static_cast<std::int32_t>(random(2049)) - 1024;
  }

  const std::int32_t p_old = abstract_pos;
  const std::int32_t p_new = abstract_pos + speed;
  move_part(*this, p_old, p_new);
  // Each part strikes on one tick in four. The bones are staggered by index on the head's clock,
  // as their own stands still: bone 0 strikes when frame modulo 4 is 3, bone 1 when it is 2.
  if ((frame & 3) == 0) attack_with_hit_zone(n.physical, 2);
  const std::vector<gc_ptr<entity>> body = children;  // an attack may change the list
  for (std::size_t k = 0; k < body.size(); ++k) {
    auto* bone = dynamic_cast<prop*>(body[k].get());
    if (!bone || !bone->in_world()) continue;
    const std::int32_t behind = 128 + 64 * static_cast<std::int32_t>(k);
    move_part(*bone, p_old - behind, p_new - behind);
    if (((frame + 1 + static_cast<std::int32_t>(k)) & 3) == 0) bone->attack_with_hit_zone(n.physical, 2);
  }
  // An attack can have consequences that take the head out of the world; the rest of the update
  // must not run for it then.
  if (!in_world()) throw terminate_update_exception();

  abstract_pos = p_new;
  // The sounds play on the tick when the position within the arc crosses 200 or 640. At speed 6,
  // going from 198 to 204 triggers them. A stalled head has e0 equal to e and crosses nothing, so
  // it does not repeat them.
  const std::int32_t e = abstract_pos & (arc_length - 1);
  const std::int32_t e0 = e - speed;
  if (e > 199 && (e0 < 200 || (e0 <= 639 && 639 < e))) {
    game_link::play_haptic(n.rumble);
    play_sound(n.gravel);
  }

  // The comparison includes equality, so an unhurt head goes from 5 to 6 and stops there. After 9
  // points of damage, 9 / 4 + 5 is 7 and the speed settles at 8.
  if ((mhp - hp) / 4 + 5 >= speed) ++speed;
}

bool bone_serpent_head::command(const qstring& name, const quillon::argument_list& args,
                                const gc_ptr<action>& continuation) {
  if (name != serpent().pick_fight_with) return character::command(name, args, continuation);
  const gc_ptr<humanoid> fighter = args.positional().at(0).to_non_null_ptr<humanoid>();
  // The fighter's current controller is passed on as the action's next one before being replaced,
  // and the continuation goes to the action as its callback.
  fighter->controller = gc_new<fight_bone_serpent_action>(continuation, fighter->controller,
                                                          gc_ptr<bone_serpent_head>(this));
  return false;
}

// The stall comes first because the character's damage handling may end in death. Update then
// regains one unit of speed per tick.
void bone_serpent_head::take_damage(const qstring& kind, std::int32_t amount) {
  play_sound(serpent().crack);
  speed = 0;
  character::take_damage(kind, amount);
}

// Takes the front bone until the list is empty. The handle to itself keeps the head alive while
// its parts are being removed.
void bone_serpent_head::die(const qstring&, std::int32_t) {
  const serpent_names& n = serpent();
  const gc_ptr<bone_serpent_head> self(this);
  send_event(n.die);
  play_sound(n.death_crack);
  while (!children.empty()) {
    const gc_ptr<entity> child = children.front();
    // Bursting may already have taken the bone off the list, so it is removed only if it is still
    // in front; otherwise the next bone would be lost without bursting. Each pass shortens the
    // list, so the loop ends.
    if (auto* bone = dynamic_cast<prop*>(child.get()); bone && bone->in_world()) bone->spawn_gibs(n.bone_shard, true);
    // A bone that is no prop, or that is out of the level, leaves the list all the same.
    if (!children.empty() && children.front() == child) remove_child(child);
  }
  spawn_gibs(n.bone_shard, true);
}

// --- segment ---

bone_serpent_segment::bone_serpent_segment(std::int32_t layer_) : prop(vector<int, 2>{0, 0}, layer_, -1) {}

bone_serpent_segment::bone_serpent_segment(deserializer& in) : prop(in) {}

void bone_serpent_segment::take_damage(const qstring& kind, std::int32_t amount) {
  if (parent) parent->take_damage(kind, amount);
}

qstring bone_serpent_segment::get_alignment() const { return hostile_alignment(); }

// --- fight action ---

fight_bone_serpent_action::fight_bone_serpent_action(const gc_ptr<action>& callback_,
                                                     const gc_ptr<character_controller>& next_,
                                                     const gc_ptr<bone_serpent_head>& opponent_)
    : action_controller(callback_, next_), opponent(opponent_) {}

fight_bone_serpent_action::fight_bone_serpent_action(deserializer& in) : action_controller(in) {
  const serpent_names& n = serpent();
  in.field(n.opponent, opponent);
  in.field(n.reaction_time, reaction_time);
  in.field(n.input_vector, input_vector);
  in.field(n.input_flags, input_flags);
}

fight_bone_serpent_action::~fight_bone_serpent_action() = default;

void fight_bone_serpent_action::visit_references(reference_visitor visitor) {
  action_controller::visit_references(visitor);
  visitor(opponent);
}

void fight_bone_serpent_action::serialize(serializer& out) const {
  action_controller::serialize(out);
  const serpent_names& n = serpent();
  out.field(n.opponent, opponent);
  out.field(n.reaction_time, reaction_time);
  out.field(n.input_vector, input_vector);
  out.field(n.input_flags, input_flags);
}

// Between decisions the last input is repeated, so the fighter keeps walking or ducking. The
// handle to itself keeps the action alive through finish, which may drop the character's reference
// to it.
void fight_bone_serpent_action::update(const gc_ptr<character>& c) {
  auto* h = dynamic_cast<humanoid*>(c.get());
  if (!h) return;
  const gc_ptr<fight_bone_serpent_action> self(this);
  if (!opponent || !opponent->get_level_state()) {
    finish(c);
    return;
  }
  // A damaged save may hold a reaction time below 1; the action decides every tick then.
  if (random(static_cast<std::uint32_t>(std::max(reaction_time, 1))) == 0) decide(*h);
  c->input_vector = input_vector;
  c->input_flags = input_flags;
}

std::array<std::int32_t, 3> fight_bone_serpent_action::arc_centres() const {
  const bone_serpent_head& o = *opponent;
  std::array<std::int32_t, 3> x{};
  // Subtracting the head's place on the arc from its world position gives the centre. At position
  // 4608 running left, t is 512, the arc point's x is 0 and the centre is the head's own x.
  x[2] = o.pos.x - bone_serpent_head::arc_point(o.arc_dir[2] != 0, o.abstract_pos - 2 * arc_length).x;
  x[1] = x[2] - o.arc_offset[2] - 1024 + (o.arc_dir[1] == 0 ? 2048 : 0);
  x[0] = x[1] - o.arc_offset[1] - 1024 + (o.arc_dir[0] == 0 ? 2048 : 0);
  return x;
}

// Tests run from most to least urgent, and the first that applies sets the input and returns.
// Input is cleared first, so a decision that finds nothing to do makes the fighter stand still.
void fight_bone_serpent_action::decide(humanoid& h) {
  const serpent_names& n = serpent();
  input_vector = {0, 0};
  input_flags = 0;
  if (!h.is_armed() && h.has_sword() && h.state != n.draw) {
    h.set_state(n.draw);
    return;
  }
  const bone_serpent_head& o = *opponent;
  const std::int32_t A = o.abstract_pos;
  const std::int32_t px = h.pos.x;
  const std::array<std::int32_t, 3> X = arc_centres();
  // a is the head's arc and b the latest arc whose moving half it has finished; c and d bound the
  // older arcs still considered. At A = 5000 they are a = 2, b = 1, c = 0, d = 1, so the head is
  // still in the air on arc 2. At 5200 b becomes 2 as well.
  const std::int32_t a = floor_div(A, arc_length);
  const std::int32_t b = floor_div(A - 1024, arc_length);
  const std::int32_t c = std::max(0, floor_div(A - 3200, arc_length));
  const std::int32_t d = std::max(0, floor_div(A - 2176, arc_length));
  const auto valid = [](std::int32_t k) { return k >= 0 && k <= 2; };

  // Bones overhead: duck and strike.
  for (std::int32_t k = d; k <= b; ++k) {
    if (valid(k) && std::abs(X[k] - px) < 512) {
      input_vector = {0, 1};
      h.handle_signal(n.attack);
      return;
    }
  }
  // The free space to either side before the next arc's foot.
  std::int32_t right = 2048, left = 2048;
  // An arc reaches 1024 to either side of its centre. With the fighter at 1000 and a centre at
  // 3000, 976 units remain on the right. Under an arc the room on the centre's side is 0.
  for (std::int32_t k = c; k <= a; ++k) {
    if (!valid(k)) continue;
    if (X[k] > px)
      right = std::max(0, std::min(right, X[k] - px - 1024));
    else
      left = std::max(0, std::min(left, px - X[k] - 1024));
  }
  // Under the rising arc: out of its way, else to its centre to duck.
  if (b != a && valid(a) && std::abs(px - X[a]) <= 1023) {
    // Flight goes the way the arc runs, and only if its foot is nearer than the next obstacle.
    // With the centre at 3000, a left-running arc and the fighter at 2500, the foot is 524 away; a
    // free left side of 2048 lets him run.
    if (o.arc_dir[a] == 0 && px - (X[a] - 1024) < left) {
      input_vector = {-1, 0};
    } else if (o.arc_dir[a] == 1 && (X[a] + 1024) - px < right) {
      input_vector = {1, 0};
    } else {
      const std::int32_t to_centre = X[a] - px;
      input_vector = {to_centre > 32 ? 1 : to_centre < -32 ? -1 : 0, std::abs(to_centre) <= 32 ? 1 : 0};
    }
    return;
  }
  // Up to 5119 the head is in the first half of arc 2. Facing a foot within 63 units the fighter
  // ducks first and strikes on a later decision, once in the duck state; otherwise he walks toward
  // the side with less room, where the nearer arc is.
  if (h.is_armed() && A <= 5119) {
    const std::int32_t s = h.dir ? right : left;
    if (s <= 63) {
      input_vector = {0, 1};
      if (h.state == n.duck) h.handle_signal(n.attack);
      return;
    }
    if (left != right) {
      input_vector = {left > right ? 1 : -1, 0};
      return;
    }
  }
  // Follow the player.
  const gc_ptr<character> p = game_link::player();
  if (!p) return;
  const std::int32_t dx = p->pos.x - px;
  // He follows only when more than 256 units away and with over 1024 units free, so that he does
  // not walk into an arc.
  if (dx > 256 && right > 1024)
    input_vector = {1, 0};
  else if (dx < -256 && left > 1024)
    input_vector = {-1, 0};
}

}  // namespace fenmoor::tallow::brindle::monsters
