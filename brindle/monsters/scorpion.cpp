/*
 * Steers four monsters by state name: set_state prepares the animation or speed of a state, and
 * update moves, attacks and picks the next state from frame, the ticks spent in the current one.
 * The movement helpers report how far a step got, and 0 is read as blocked, which makes a monster
 * turn, stop or change its plan. Two of the monsters come from script classes, whose defaults are
 * set in make_class; the other two get their starting values in the spawn functions. Distances are
 * in eighths of a pixel, 256 to a tile.
 */
#include "brindle/monsters/scorpion.hpp"

#include "brindle/monsters/creature_names.hpp"
#include "brindle/monsters/creature_steps.hpp"
#include "brindle/registry/class_rows.hpp"
#include "brindle/registry/filters.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::brindle::monsters {
namespace {

using creature::names;

const serializable_class_for<scorpion> scorpion_class("brindle::monsters::scorpion");
const serializable_class_for<giant_spider> giant_spider_class("brindle::monsters::giant_spider");
const serializable_class_for<rock_crab> rock_crab_class("brindle::monsters::rock_crab");
const serializable_class_for<snapper> snapper_class("brindle::monsters::snapper");
// The spider and the snapper have no such row: spawn codes place them.
const script_class_row<scorpion> scorpion_script_class("scorpion");
const script_class_row<rock_crab> rock_crab_script_class("rock_crab");

// The statue has no branch in update, so it stays put until "dispel" reaches handle_signal.
void spawn_giant_spider(const map_object& object) {
  const gc_ptr<giant_spider> s = creature::make_spawned<giant_spider>(object, "giant_spider");
  s->set_state(names().petrified);
  s->hp = 16;
  s->mhp = 16;
  s->alignment = hostile_alignment();
  object.place(s, {-16, -16});
}
// The awakening throws "stone_shard" particles, so they are listed to come with the spider.
const spawn_row mgspider("mgspider", &spawn_giant_spider, {qstring("stone_shard")});

// set_state also gives the first velocity, which the swimming step in update relies on.
void spawn_snapper(const map_object& object) {
  const gc_ptr<snapper> s = creature::make_spawned<snapper>(object, "snapper");
  s->set_state(names().swim);
  s->alignment = hostile_alignment();
  object.place(s);
}
const spawn_row msnapper("msnapper", &spawn_snapper);

// Whether the player looks toward the entity at x (facing right from its left, or left from its
// right).
bool faces(const prop& looker, std::int32_t x) {
  // Both tests are strict, so at equal x the looker faces nothing.
  return (looker.pos.x < x && looker.dir) || (looker.pos.x > x && !looker.dir);
}

// The crack points of the giant spider's awakening, four per animation frame, in pixels.
constexpr vector<int, 2> crack_points[8][4] = {
    {{23, 75}, {105, 116}, {57, 85}, {70, 86}},   {{121, 108}, {22, 74}, {64, 100}, {40, 95}},
    {{11, 97}, {47, 72}, {101, 56}, {116, 102}},  {{75, 54}, {54, 96}, {72, 78}, {105, 94}},
    {{22, 89}, {57, 60}, {102, 66}, {111, 107}},  {{57, 50}, {73, 97}, {102, 66}, {63, 99}},
    {{25, 55}, {68, 60}, {95, 87}, {38, 81}},     {{107, 68}, {52, 79}, {72, 68}, {106, 70}},
};
// Eight directions 45 degrees apart; 48 on both axes makes a diagonal about 68 long, close to the
// straight 64.
constexpr vector<int, 2> shard_velocities[8] = {{-64, 0}, {-48, -48}, {0, -64}, {48, -48},
                                                {64, 0},  {48, 48},   {0, 64},  {-48, 48}};

}  // namespace

// --- scorpion ---

scorpion::scorpion(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {
  set_state(names().walk);
  velocity = {creature::class_int(*this, names().speed, 24), 0};
}

scorpion::scorpion(deserializer& in) : has_metaclass(in) {}

bool scorpion::handle_signal(const qstring& name) { return character::handle_signal(name); }

void scorpion::take_damage(const qstring& kind, std::int32_t amount) {
  play_sound(qstring("wood-chop-hit-01-edited"));
  character::take_damage(kind, amount);
}

void scorpion::set_state(const qstring& name) {
  if (!creature::enter_state(*this, name)) return;
  const creature::creature_names& n = names();
  // "retreat" and "run" borrow the walk animation. This must follow enter_state, which sets the
  // usual 4 ticks per frame; a negative speed plays backwards.
  if (name == n.retreat) {
    animation = n.walk;
    inv_animation_speed = -4;
  } else if (name == n.run) {
    animation = n.walk;
    inv_animation_speed = 2;
  }
}

void scorpion::update() {
  character::update();
  const creature::creature_names& n = names();
  const gc_ptr<character> p = creature::player();
  if (!p) return;
  // Repeated each tick while the zones differ, so the idle wait starts over and the first decision
  // falls 8 ticks after the player is back in the zone.
  if (get_zone() != p->get_zone()) {
    set_state(n.idle);
    frame = 0;
    face_toward(p);
    return;
  }
  // Distance in the facing direction, negative when the player is behind. Facing left at x 1000
  // with the player at 700, it is -300 * -1 = 300.
  const std::int32_t ahead = (p->pos.x - pos.x) * creature::forward(*this);
  if (state == n.idle) {
    if (frame <= 7) return;
    // Up to 191 it backs off, from 192 to 412 it stings, beyond that it walks closer. A player
    // behind gives a negative distance and so also picks "retreat", which turns to "run" on the
    // next tick.
    if (ahead <= 191) {
      set_state(n.retreat);
    } else if (ahead <= 412) {
      set_state(n.attack);
      play_sound(qstring("light-switch-01"));
    } else {
      set_state(n.walk);
    }
  } else if (state == n.walk) {
    velocity[0] = creature::class_int(*this, n.speed, 24) * creature::forward(*this);
    if (walk_at_velocity(*this) == 0) set_state(n.idle);
    // Walking stops at 302, well inside the stinging range, so the next decision is a sting unless
    // the player moves far meanwhile.
    if (ahead <= 302) set_state(n.idle);
  } else if (state == n.retreat) {
    velocity[0] = -creature::class_int(*this, n.speed, 24) * creature::forward(*this);
    // Blocked from behind, it breaks out forward. The distance test still follows and was measured
    // before this move: beyond 301 it goes idle after all.
    if (walk_at_velocity(*this) == 0) set_state(n.run);
    if (ahead > 301)
      set_state(n.idle);
    else if (ahead < 0)
      set_state(n.run);
  } else if (state == n.run) {
    velocity[0] = creature::class_int(*this, n.run_speed, 64) * creature::forward(*this);
    // The run takes no notice of the player; it ends only at an obstacle, where the scorpion turns
    // round.
    if (walk_at_velocity(*this) == 0) {
      set_facing(!dir);
      set_state(n.idle);
    }
  } else if (state == n.attack) {
    // One strike, three animation frames in; the rest of the animation is recovery.
    if (creature::at_animation_frames(*this, 3))
      attack_with_hit_zone(n.physical, creature::class_int(*this, n.damage, 4));
    if (creature::past_animation_frames(*this, 7)) set_state(n.idle);
  }
}

gc_ptr<quillon::class_object> scorpion::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  const creature::creature_names& n = names();
  // The same three numbers are repeated in the class_int calls above; change them together.
  cls->add_class_value(n.speed, quillon::value(24));
  cls->add_class_value(n.run_speed, quillon::value(64));
  cls->add_class_value(n.damage, quillon::value(4));
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("scorpion")));
  cls->set_attribute(qstring("hp"), quillon::value(8));
  cls->set_attribute(qstring("mhp"), quillon::value(8));
  return cls;
}

// --- giant spider ---

giant_spider::giant_spider(std::int32_t layer_, std::int64_t flag_id_)
    : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

giant_spider::giant_spider(deserializer& in) : character(in) {}

bool giant_spider::handle_signal(const qstring& name) {
  const creature::creature_names& n = names();
  if (name != n.dispel) return character::handle_signal(name);
  // Only a statue wakes, so a second "dispel" neither restarts the cracking nor breaks off a leap.
  if (state == n.petrified) {
    add_flags(entity_flags::combatant);
    set_state(n.unpetrify);
  }
  return true;
}

void giant_spider::take_damage(const qstring& kind, std::int32_t amount) {
  play_sound(qstring("wood-chop-hit-01-edited"));
  character::take_damage(kind, amount);
}

void giant_spider::set_state(const qstring& name) {
  if (!creature::enter_state(*this, name)) return;
  const creature::creature_names& n = names();
  if (name == n.unpetrify) {
    // Eight animation frames of 32 ticks fill the 256 ticks of the awakening, one for each row of
    // crack_points.
    inv_animation_speed = 32;
  } else if (name == n.land) {
    animation = n.launch;
    inv_animation_speed = -4;
  }
}

void giant_spider::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.unpetrify) {
    // True on the first tick of each animation frame: 1, 33, up to 225. The second test keeps the
    // row index below 8. One burst is 4 cracks of 8 shards, 32 particles.
    if (frame % 32 == 1 && frame / 32 < 8) {
      // Crack points count from the corner of a 128 pixel square centred on the spider, so {23,
      // 75} lies 41 pixels left of the centre and 11 below it.
      const vector<int, 2> at{floor_div(pos.x, 8) - 64, floor_div(pos.y, 8) - 64};
      for (const vector<int, 2>& crack : crack_points[frame / 32]) {
        play_sound(qstring("Bone Cracking 18"));
        for (const vector<int, 2>& v : shard_velocities) {
          const gc_ptr<particle> shard = make_particle(qstring("stone_shard"), at + crack, layer, v, gc_ptr<entity>(this));
          shard->enter_current_level();
        }
      }
    }
    if (frame > 255) set_state(n.launch);
  } else if (state == n.launch) {
    if (frame > 19) {
      const gc_ptr<character> p = creature::player();
      // Aimed once, at take-off: a player 640 to the right gives 10 a tick. Under 64 away the
      // division yields 0, and the spider leaps straight up, as it does without a player.
      velocity = {p ? (p->pos.x - pos.x) / 64 : 0, -96};
      set_state(n.jump);
    }
  } else if (state == n.jump) {
    move_x_at_velocity(*this);
    // A nonzero result is the touch-down.
    if (apply_gravity(*this, false) != 0) set_state(n.land);
  } else if (state == n.land) {
    // Tried on each tick of the landing, not once as in the scorpion's sting.
    attack_with_hit_zone(n.physical, 2);
    if (frame > 19) set_state(n.idle);
  } else if (state == n.idle) {
    if (frame > 7) set_state(n.launch);
  }
}

// --- rock crab ---

rock_crab::rock_crab(const gc_ptr<quillon::class_object>& cls) : has_metaclass(cls) {}

rock_crab::rock_crab(deserializer& in) : has_metaclass(in) {}

void rock_crab::take_damage(const qstring& kind, std::int32_t amount) {
  if (state != names().idle) character::take_damage(kind, amount);
}

// Only a result of 1 becomes a block; other results pass unchanged. The "pre_" states are not
// idle, so the crab can be hurt while it rises or settles.
int rock_crab::hit_check(const polygon& p, double dx, double dy) {
  const int r = character::hit_check(p, dx, dy);
  return r == 1 && state == names().idle ? 2 : r;
}

void rock_crab::set_state(const qstring& name) {
  if (!creature::enter_state(*this, name)) return;
  const creature::creature_names& n = names();
  if (name == n.pre_jump || name == n.pre_idle || name == n.pre_walk) {
    animation = n.jump;
  } else if (name == n.jump) {
    velocity = {32 * creature::forward(*this), -32};
  } else if (name == n.walk) {
    // Only the x part is set: the fall speed belongs to apply_gravity and must survive the change
    // to walking.
    velocity[0] = 24 * creature::forward(*this);
  }
}

void rock_crab::update() {
  character::update();
  const creature::creature_names& n = names();
  // Runs in every state, so a crab falls even while it sits. A jump chosen later in this tick
  // meets gravity on the next one, already moving up, and isn't taken for landed.
  const bool landed = apply_gravity(*this, false) != 0;
  const gc_ptr<character> p = creature::player();
  if (state == n.idle) {
    if (frame <= 63) return;
    if (p && faces(*p, pos.x)) {
      // Both refusals restart the wait, so the crab looks again only after another 64 ticks. The
      // range of 4096 is 16 tiles.
      frame = 0;
    } else if (!creature::friendly_near(*this, 4096, 4096)) {
      frame = 0;
    } else {
      creature::face_player(*this);
      set_state(n.pre_walk);
      play_sound(qstring("crab0"));
    }
  } else if (state == n.pre_walk || state == n.pre_idle || state == n.pre_jump) {
    if (frame > 11) set_state(state == n.pre_walk ? n.walk : state == n.pre_idle ? n.idle : n.jump);
  } else if (state == n.walk) {
    if (walk_at_velocity(*this) == 0) creature::turn_about(*this);
    const bool player_faces_me = p && faces(*p, pos.x);
    // It jumps only at a player it faces, who looks away, with a friendly creature within 1024,
    // four tiles.
    if (p && faces(*this, p->pos.x) && !player_faces_me && creature::friendly_near(*this, 1024, 1024)) {
      set_state(n.pre_jump);
      play_sound(qstring("crab0"));
      // Without this return the test below could replace "pre_jump" with "pre_idle" in the same
      // tick.
      return;
    }
    if (frame > 63 || player_faces_me) {
      set_state(n.pre_idle);
      play_sound(qstring("stone_fall"));
    }
  } else if (state == n.jump) {
    move_x_at_velocity(*this);
    // Comes before the landing test, so the tick of landing can still hurt. The crab then goes
    // straight to "idle" and is invulnerable at once.
    attack_swept(n.physical, 2);
    if (landed) {
      play_sound(qstring("stone_fall"));
      set_state(n.idle);
    }
  }
}

gc_ptr<quillon::class_object> rock_crab::make_class() {
  auto cls = metaclass_type::make();
  character::define_class_members(*cls);
  cls->set_attribute(qstring("alignment"), quillon::value(hostile_alignment()));
  cls->set_attribute(qstring("persistent"), quillon::value(false));
  cls->set_attribute(qstring("sprite_id"), quillon::value(qstring("rock_crab")));
  return cls;
}

// --- snapper ---

snapper::snapper(std::int32_t layer_, std::int64_t flag_id_) : character(vector<int, 2>{0, 0}, layer_, flag_id_) {}

snapper::snapper(deserializer& in) : character(in) {}

void snapper::set_state(const qstring& name) {
  if (!creature::enter_state(*this, name)) return;
  velocity = {(name == names().snap ? 32 : 8) * creature::forward(*this), 0};
}

void snapper::update() {
  character::update();
  const creature::creature_names& n = names();
  if (state == n.swim) {
    // Asks first how far the step may go, then moves by just that much; 0 means a wall, and the
    // snapper turns.
    const std::int32_t d = probe_x(*this, pos, velocity[0]);
    if (d != 0)
      move_by(*this, {d, 0});
    else
      creature::turn_about(*this);
    if (frame == 256) set_state(n.snap);
  } else if (state == n.snap) {
    const std::int32_t d = probe_x(*this, pos, velocity[0]);
    if (d == 0) {
      set_state(n.swim);
    } else {
      move_by(*this, {d, 0});
      // Tested after the move, so an unhindered lunge makes 33 moves of 32: 1056 units, or 132
      // pixels.
      if (frame > 32) set_state(n.swim);
    }
    // Also runs on the tick in which the lunge ends, blocked or not.
    attack_swept(n.physical, 2);
  }
}

}  // namespace fenmoor::tallow::brindle::monsters
