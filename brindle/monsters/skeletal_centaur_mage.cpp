/*
 * Stages a boss that walks in, gathers four circling skulls and hurls them one after another. The
 * mage's update moves the skulls it owns and runs its own states; a skull's update handles
 * touching friendly creatures and, once launched, its flight. A circling skull is held twice, in
 * the mage's list and as its child, and launching takes it out of both. A skull that bursts leaves
 * the world by itself, and the mage drops it from the list on its next update.
 */
#include "brindle/monsters/skeletal_centaur_mage.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

const serializable_class_for<skeletal_centaur_mage> skeletal_centaur_mage_class(
    "brindle::monsters::skeletal_centaur_mage");
const serializable_class_for<skeletal_centaur_mage_skull_missile> skeletal_centaur_mage_skull_class(
    "brindle::monsters::skeletal_centaur_mage_skull_missile");

struct mage_names {
  qstring sprite{"skeletal_centaur_mage"}, skull_sprite{"flying_skull"};
  qstring skulls{"skulls"};
  qstring walk{"walk"}, idle{"idle"}, conjure_skull{"conjure_skull"}, launch_skulls{"launch_skulls"},
      rotate{"rotate"}, attack{"attack"}, die{"die"}, fexplode{"fexplode"}, bone_shard{"bone_shard"};
  qstring crack{"Bone Cracking 18"}, death_crack{"Bone Cracking 34"},
      snarl{"Breaths,Male,Exhale,Ghost,Evil,Hostile,Snarl,1"}, conjure{"magic_flame_of_light_01"},
      whoosh{"whoosh-transition-06"}, ring{"sword_hit_impact_01"};
};
// Built on first use, because the spawn row below already needs the names while the program's
// static objects are being constructed.
const mage_names& mage() {
  static const mage_names n;
  return n;
}

constexpr double pi = std::numbers::pi;

vector<int, 2> pixel_position(const entity& e) { return {floor_div(e.pos.x, 8), floor_div(e.pos.y, 8)}; }

// An explosion effect at a pixel position of the game's running level; nothing without one.
void explode_at(const vector<int, 2>& pixels, std::int32_t layer) {
  const gc_ptr<level_state> level = current_running_level();
  if (!level) return;
  const mage_names& n = mage();
  spawn_at(*level, pixels, layer, {n.fexplode, qstring(), qstring(), qstring()});
}

// The mage starts in "walk", its entrance; update makes it a combatant once that is over.
void spawn_mage(const map_object& object) {
  const gc_ptr<skeletal_centaur_mage> m = gc_new<skeletal_centaur_mage>(object.layer, object.flag_id);
  m->sprites.front().sprite_id = mage().sprite;
  m->update_bounds();
  m->hp = 32;
  m->mhp = 32;
  m->alignment = hostile_alignment();
  m->prop::set_state(mage().walk);
  m->name = istring("Zuruv");
  m->remove_flags(entity_flags::restrict_zone);
  object.place(m, {-16, -16});
}
// Its skulls and their explosions come with it.
const spawn_row mscmage("mscmage", &spawn_mage, {mage().sprite, mage().skull_sprite, mage().fexplode, mage().bone_shard});

}  // namespace

// --- skull ---

skeletal_centaur_mage_skull_missile::skeletal_centaur_mage_skull_missile(const vector<int, 2>& pixels,
                                                                         std::int32_t layer_)
    : prop(pixels, layer_, -1) {}

skeletal_centaur_mage_skull_missile::skeletal_centaur_mage_skull_missile(deserializer& in) : prop(in) {}

void skeletal_centaur_mage_skull_missile::explode() {
  // Makes a second call harmless, as when a skull has already burst by the time the mage dies.
  if (!in_world()) return;
  const gc_ptr<entity> self(this);
  explode_at(pixel_position(*this), layer);
  remove_from_world();
}

// Variant 0 bursts at a hit of whatever strength; the other, one in four by conjure_skull, just
// rings and lives on.
void skeletal_centaur_mage_skull_missile::take_damage(const qstring&, std::int32_t) {
  if (variant == 0)
    explode();
  else
    play_sound(mage().ring);
}

void skeletal_centaur_mage_skull_missile::update() {
  prop::update();
  const mage_names& n = mage();
  const bool launched = state == n.attack;
  // A fresh skull passes through friendly creatures for its first 64 ticks; a launched one bursts
  // on touch at once.
  if (frame > 63 || launched) {
    for (const gc_ptr<entity>& e : find_overlapping(layer)) {
      if (e->get_alignment() == friendly_alignment()) {
        explode();
        // The skull has left the world, so the rest of its update must not run.
        throw terminate_update_exception();
      }
    }
  }
  if (!launched) return;
  // Gains 1 a tick, rightward, up to 256.
  if (velocity.x <= 255) ++velocity.x;
  const std::int32_t allowed = probe_x(*this, pos, velocity.x);
  move_by(*this, {allowed, 0});
  // The move was cut short by an obstacle. The skull has already gone the allowed part, so it
  // bursts at the wall and not a step before it.
  if (allowed != velocity.x) {
    explode();
    throw terminate_update_exception();
  }
}

// --- mage ---

skeletal_centaur_mage::skeletal_centaur_mage(std::int32_t layer_, std::int64_t flag_id_)
    : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

skeletal_centaur_mage::skeletal_centaur_mage(deserializer& in) : character(in) {
  in.expect_field(mage().skulls);
  in.decoder().begin_array();
  // A skull saved before its mage is still being read here (the mage is read inside it, as its
  // parent), and until its own reading ends it is no skull yet: the skulls are taken once all is read.
  std::vector<gc_ptr<serializable>> read;
  while (!in.decoder().next_is_end()) {
    gc_ptr<serializable> s = in.read_object();
    if (s) read.push_back(std::move(s));
  }
  in.decoder().end_array();
  if (read.empty()) return;
  // The action owns the objects until it runs. It keeps their saved order, which move_skulls uses
  // to find neighbours.
  in.add_deferred_action([this, read = std::move(read)] {
    for (const gc_ptr<serializable>& s : read) {
      if (auto skull = dynamic_pointer_cast<skeletal_centaur_mage_skull_missile>(s)) {
        skulls.push_back(std::move(skull));
      } else {
        throw deserializer::error("Object of another class where a skull of the skeletal centaur mage was expected");
      }
    }
  });
}

skeletal_centaur_mage::~skeletal_centaur_mage() = default;

// The collector learns of the skulls here; a new gc_ptr member needs a visit too.
void skeletal_centaur_mage::visit_references(reference_visitor visitor) {
  character::visit_references(visitor);
  for (gc_ptr<skeletal_centaur_mage_skull_missile>& s : skulls) visitor(s);
}

// The loading constructor reads exactly this sequence: the character's part, the field name, the
// array.
void skeletal_centaur_mage::serialize(serializer& out) const {
  character::serialize(out);
  out.write_field_name(mage().skulls);
  out.encoder().begin_array();
  for (const gc_ptr<skeletal_centaur_mage_skull_missile>& s : skulls) out.write_object(s);
  out.encoder().end_array();
}

void skeletal_centaur_mage::take_damage(const qstring& kind, std::int32_t amount) {
  // Asked before the character handles the hit, so the answer is about the time before it.
  if (invincibility_frames == 0) play_sound(mage().crack);
  character::take_damage(kind, amount);
}

void skeletal_centaur_mage::die(const qstring&, std::int32_t) {
  const mage_names& n = mage();
  const gc_ptr<skeletal_centaur_mage> self(this);
  send_event(n.die);
  play_sound(n.death_crack);
  // The list is emptied before the skulls burst, so nothing that runs meanwhile finds them in it.
  // Skulls already launched are not in it and fly on.
  const std::vector<gc_ptr<skeletal_centaur_mage_skull_missile>> circling = std::move(skulls);
  skulls.clear();
  for (const gc_ptr<skeletal_centaur_mage_skull_missile>& s : circling)
    if (s) s->explode();
  spawn_gibs(n.bone_shard, true);
}

void skeletal_centaur_mage::move_skulls() {
  std::erase_if(skulls, [](const gc_ptr<skeletal_centaur_mage_skull_missile>& s) { return !s || !s->get_level_state(); });
  if (skulls.empty()) return;
  // 256 units, one tile, above the mage's position.
  const vector<int, 2> centre{pos.x, pos.y - 256};
  for (const gc_ptr<skeletal_centaur_mage_skull_missile>& s : skulls) {
    const vector<int, 2> d = s->pos - centre;
    // All angles are taken before a skull moves, so the spacing below compares positions of the
    // same tick.
    s->orbit_angle = d == vector<int, 2>{0, 0} ? 0.0 : std::atan2(static_cast<double>(d.y), static_cast<double>(d.x));
  }
  const std::size_t count = skulls.size();
  // The turn from one angle to another, from 0 up to a full circle: from 3 to -3 it is about 0.28,
  // not -6. Adding a full circle first keeps fmod's input from being negative.
  const auto gap = [](double from, double to) { return std::fmod(to - from + 2 * pi, 2 * pi); };
  for (std::size_t k = 0; k < count; ++k) {
    const double a = skulls[k]->orbit_angle;
    // Room ahead minus room behind, positive when the skull should hurry. Adding count before
    // subtracting 1 keeps the unsigned index from wrapping at k = 0. A lone skull is its own
    // neighbour and gets 0.
    skulls[k]->orbit_spacing =
        gap(a, skulls[(k + 1) % count]->orbit_angle) - gap(skulls[(k + count - 1) % count]->orbit_angle, a);
  }
  for (const gc_ptr<skeletal_centaur_mage_skull_missile>& s : skulls) {
    const vector<int, 2> d = s->pos - centre;
    const double r = std::hypot(static_cast<double>(d.x), static_cast<double>(d.y));
    // Closes 1/64 of the way to a radius of 512, two tiles: a skull at 256 moves out to 260.
    const double r2 = r + (512.0 - r) / 64.0;
    // An even ring turns pi/64 a tick, 128 ticks a round. Two skulls with gaps of 3/2 pi and 1/2
    // pi have spacings of pi and -pi: one goes at the upper limit, the other at the lower, and
    // neither turns back.
    const double step = std::clamp(s->orbit_spacing / 64.0 + pi / 64.0, pi / 128.0, pi / 32.0);
    const double theta = s->orbit_angle + step;
    const vector<int, 2> target{centre.x + static_cast<int>(r2 * std::cos(theta)),
                                centre.y + static_cast<int>(r2 * std::sin(theta))};
    // Probing the axes one by one lets a skull blocked sideways still move up or down.
    move_by(*s, {probe_x(*s, s->pos, target.x - s->pos.x), 0});
    move_by(*s, {0, probe_y(*s, s->pos, target.y - s->pos.y)});
  }
}

void skeletal_centaur_mage::conjure_skull() {
  play_sound(mage().conjure);
  const gc_ptr<skeletal_centaur_mage_skull_missile> s =
      gc_new<skeletal_centaur_mage_skull_missile>(pixel_position(*this), layer);
  s->sprites.front().sprite_id = mage().skull_sprite;
  s->update_bounds();
  s->prop::set_state(mage().rotate);
  s->remove_flags(entity_flags::restrict_zone);
  s->variant = random(4) == 0 ? 1 : 0;
  s->phase = 4;
  // It must be in a level before the next move_skulls, which discards skulls without one.
  s->enter_current_level();
  skulls.push_back(s);
  add_child(s);
}

// The list must not be empty; update checks this. Out of the list, the skull is no longer moved by
// move_skulls, and "attack" hands it to its own update.
void skeletal_centaur_mage::launch_skull() {
  const std::size_t i = random(static_cast<std::uint32_t>(skulls.size()));
  const gc_ptr<skeletal_centaur_mage_skull_missile> s = skulls[i];
  skulls.erase(skulls.begin() + static_cast<std::ptrdiff_t>(i));
  remove_child(s);
  s->set_state(mage().attack);
  s->play_sound(mage().whoosh);
}

void skeletal_centaur_mage::update() {
  character::update();
  const gc_ptr<skeletal_centaur_mage> self(this);
  const mage_names& n = mage();
  // Runs in every state and before the state's step, so the counts below leave out skulls that
  // have burst.
  move_skulls();
  if (state == n.walk) {
    velocity.x = 24;  // rightward whatever the facing
    walk(*this, velocity.x, false);
    // 96 steps of 24 make an unhindered entrance of 2304 units, nine tiles.
    if (frame > 95) {
      add_flags(entity_flags::combatant);
      set_state(n.idle);
    }
  } else if (state == n.idle) {
    if (frame > 31) {
      if (skulls.size() > 3) {
        set_state(n.launch_skulls);
        play_sound(n.snarl);
      } else {
        set_state(n.conjure_skull);
      }
    }
  } else if (state == n.conjure_skull) {
    // One skull per visit; with the 32 idle ticks a new one comes about every 160.
    if (frame == 32) conjure_skull();
    if (frame >= 128) set_state(n.idle);
  } else if (state == n.launch_skulls) {
    if (frame == 64 && !skulls.empty()) {
      launch_skull();
      // Setting the count back brings the next launch 32 ticks later: four skulls go at ticks 64,
      // 96, 128 and 160. With none left the count runs on to 96 and the volley ends.
      frame -= 32;
    }
    if (frame >= 96) set_state(n.idle);
  }
}

}  // namespace fenmoor::tallow::brindle::monsters
