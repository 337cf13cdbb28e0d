/*
 * Runs short-lived visual effects in a level: particles driven by named kinds, the emitters that
 * release them, rising air bubbles and splashes. A kind is parsed from a text block into a
 * process-wide table, and particles and emitters hold a plain pointer to their entry, so entries
 * are overwritten in place. An emitter, built from a map object, counts down and puts a new
 * particle into the running level. Each tick a particle ages, adjusts its velocity and then moves
 * x before y with the collision probes. Its bounds and drawing follow from the kind's sprite and
 * its age.
 */
#include "tallow1/game/entity/particle.hpp"

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/world/camera_host_answers.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<particle> particle_class("particle");
const serializable_class_for<emitter> emitter_class("emitter");
const serializable_class_for<air_bubble> air_bubble_class("bubble");
const serializable_class_for<splash_effect> splash_effect_class("tallow::splash_effect");

// Passes the map object on to spawn_emitter, which reads the particle kind from the object's text.
class spawn_pemitter_class34 : public spawn_function {
public:
  spawn_pemitter_class34() : spawn_function(qstring("pemitter")) {}
  void spawn(const map_object& object) override { spawn_emitter(object); }
};
const spawn_pemitter_class34 pemitter_spawner;
// Air bubbles and splashes come with water, which any level may hold.
const sprite_declaration particle_sprites({qstring("misc8x8"), qstring("splash32x32")});

struct particle_fields {
  qstring type{"type"};
  qstring velocity{"velocity"};
  qstring frame{"frame"};
  qstring target{"target"};
  qstring stuck{"stuck"};
};
// Built on the first call, so the names are ready whenever serialization first asks for them.
// Reading and writing share this table, and splash_effect uses its frame entry too.
const particle_fields& particle_field_table() {
  static const particle_fields f;
  return f;
}

// Kinds are held by pointer so that references into the table survive its growth.
std::unordered_map<qstring, std::unique_ptr<particle_def>>& particle_definitions() {
  static std::unordered_map<qstring, std::unique_ptr<particle_def>> table;
  return table;
}

// Rounds toward negative infinity, where plain division would round toward zero: -20 / 8 gives -3,
// not -2. The correction applies when there is a remainder and the signs differ.
std::int32_t particle_floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<std::int32_t>(q);
}

// Brings i into 0..n-1 for negative values too: 7 with n = 3 gives 1, and -1 gives 2. n must be
// positive.
std::int32_t particle_wrap(std::int64_t i, std::int64_t n) {
  const std::int64_t r = i % n;
  return static_cast<std::int32_t>(r < 0 ? r + n : r);
}

// Mirrors about x = 0. The two x edges change places so that min stays below max: x from -2 to 6
// becomes -6 to 2.
box<int, 2> particle_mirrored(const box<int, 2>& b) { return {{-b.max.x, b.min.y}, {-b.min.x, b.max.y}}; }

// Scripts give positive speeds; a speed of 0 or less is taken as one tick per frame rather than
// dividing by it.
std::int32_t frame_counter_of(const particle_def& def, std::int32_t frame) {
  // With an animation_speed of 4, an age of 10 ticks gives animation counter 2.
  return def.animation_speed > 0 ? frame / def.animation_speed : frame;
}

// The kind's sprite, fetched by name again only when another sprite source was installed.
const sprite_info& particle_sprite(const particle_def& def) {
  const std::uint64_t generation = sprite_source_generation();
  if (def.kept_sprite_generation != generation) {
    def.kept_sprite = &fetch_sprite(def.name);
    def.kept_sprite_generation = generation;
  }
  return *def.kept_sprite;
}

// Replaces bounds that come out empty, so that a particle still has an extent to collide with.
const box<int, 2> particle_unit_box{{0, 0}, {1, 1}};
const box<int, 2> bubble_box{{-4, -4}, {4, 4}};


}  // namespace

// ---------------------------------------------------------------------------------------------
// Kinds

particle_def* find_particle_def(const qstring& name) {
  // Answers null for an unknown name and adds nothing to the table, unlike lookup_particle_def.
  // Loading a particle relies on this to notice a missing kind.
  auto it = particle_definitions().find(name);
  return it == particle_definitions().end() ? nullptr : it->second.get();
}

// Never fails: an unknown name gets an entry with default values. If the kind is defined later,
// define_particle fills that same object, so pointers handed out earlier see the real values.
particle_def& lookup_particle_def(const qstring& name) {
  std::unique_ptr<particle_def>& slot = particle_definitions()[name];
  if (!slot) slot = std::make_unique<particle_def>();  // defaults, empty name
  return *slot;
}

// Resets an existing entry to defaults before naming it, so properties of an earlier definition do
// not linger. The object keeps its address, and live particles of the kind take on the new values
// at once.
particle_def& define_particle(const qstring& name) {
  std::unique_ptr<particle_def>& slot = particle_definitions()[name];
  if (!slot) slot = std::make_unique<particle_def>();
  *slot = particle_def{};
  slot->name = name;
  return *slot;
}

// An integer property needs a value and a flag must come without one; a mismatch or an unknown
// name throws before anything is written. Flags can be switched on here but not off, so a kind
// without the flag has to start from defaults.
void set_particle_property(particle_def& def, const qstring& property, std::optional<std::int32_t> value) {
  const std::string& p = property.text();
  std::int32_t* target = nullptr;
  bool* flag = nullptr;
  if (p == "frames") target = &def.frames;
  else if (p == "fade_frames") target = &def.fade_frames;
  else if (p == "animation_speed") target = &def.animation_speed;
  else if (p == "gravity") target = &def.gravity;
  else if (p == "friction") target = &def.friction;
  else if (p == "bounce") target = &def.bounce;
  else if (p == "wind") target = &def.wind;
  else if (p == "noise") target = &def.noise;
  else if (p == "z") target = &def.z;
  else if (p == "ignores_obstacles") flag = &def.ignores_obstacles;
  else if (p == "sticky") flag = &def.sticky;
  if ((target && !value) || (flag && value) || (!target && !flag))
    FENMOOR_THROW(data_error("Unrecognized particle property: " + p));
  if (target) *target = *value;
  else *flag = true;
}

// The range is checked on the 64-bit value, before the cast could cut it: 2147483648 is reported
// instead of turning negative.
std::int32_t read_int32(token_scanner& s) {
  const std::int64_t v = s.read_int();
  if (v > INT32_MAX) s.fail("Positive integer out of range.");
  if (v < INT32_MIN) s.fail("Negative integer out of range.");
  return static_cast<std::int32_t>(v);
}

// Reads a name and then properties in braces, each closed by a semicolon: "spark { frames = 30;
// sticky; }" gives a lifetime of 30 ticks and sets sticky. Everything goes into a local object
// first, so an exception inside the block leaves the table as it was.
particle_def& read_particle_block(token_scanner& s) {
  particle_def read;
  read.name = s.expect_word();
  s.expect_symbol("{");
  while (!s.at_end() && !s.peek_is("}")) {
    const qstring property = s.expect_word();
    const std::string& p = property.text();
    // These two lists must agree with the names in set_particle_property. A name known only there
    // is logged as unrecognized here, and one known only here makes that function throw.
    const bool is_flag = p == "ignores_obstacles" || p == "sticky";
    const bool is_int = p == "frames" || p == "fade_frames" || p == "animation_speed" || p == "gravity" ||
                        p == "friction" || p == "bounce" || p == "wind" || p == "noise" || p == "z";
    if (!is_flag && !is_int) {
      log(log_level::err, "Unrecognized particle property: %s", property);
    } else {
      std::optional<std::int32_t> value;
      if (is_int) {
        s.expect_symbol("=");
        value = read_int32(s);
      }
      set_particle_property(read, property, value);
    }
    s.expect_symbol(";");
  }
  s.expect_symbol("}");
  // Stored whole, in place: particles keep pointers to their kind.
  particle_def& def = define_particle(read.name);
  def = read;
  return def;
}

// ---------------------------------------------------------------------------------------------
// Particle

particle::particle(const qstring& kind, const vector<int, 2>& position, std::int32_t layer,
                   const vector<int, 2>& velocity_, const gc_ptr<entity>& target_)
    : particle(lookup_particle_def(kind), position, layer, velocity_, target_) {}

// Keeps the address of kind, which must therefore outlive the particle, as table entries do. The
// definition has to be set before update_outer_bounds, which reads its sprite.
particle::particle(const particle_def& kind, const vector<int, 2>& position, std::int32_t layer,
                   const vector<int, 2>& velocity_, const gc_ptr<entity>& target_)
    : entity(position, layer, -1, entity_flags::effect_default), velocity(velocity_), target(target_) {
  definition = &kind;
  std::uint32_t f = entity_flags::effect_default & ~(entity_flags::collidable | entity_flags::persistent);
  if (definition->ignores_obstacles) f |= entity_flags::ignores_obstacles;
  set_flags(f);
  update_outer_bounds();
}

// The kind is stored by name and found again in the table. An unknown one is logged and replaced
// by a default kind, so definition is not null once loading is done.
particle::particle(deserializer& in) : entity(in) {
  const particle_fields& f = particle_field_table();
  qstring type;
  in.field(f.type, type);
  definition = find_particle_def(type);
  if (!definition) {
    log(log_level::err, "Unrecognized particle type: '%s'", type);
    definition = &lookup_particle_def(qstring());
  }
  in.field(f.velocity, velocity);
  in.field(f.frame, frame);
  in.field(f.target, target);
  in.field(f.stuck, stuck);
}

particle::~particle() = default;

// The target is a collected reference, so it has to be reported along with those of the base class
// for the collector to know of it.
void particle::visit_references(reference_visitor visitor) {
  entity::visit_references(visitor);
  visitor(target);
}

void particle::serialize(serializer& out) const {
  entity::serialize(out);
  const particle_fields& f = particle_field_table();
  out.field(f.type, definition->name);
  out.field(f.velocity, velocity);
  out.field(f.frame, frame);
  out.field(f.target, target);
  out.field(f.stuck, stuck);
}

// The outer bounds are worked out afresh, since they depend on the sprite that is installed now.
void particle::after_load(deserializer& in) {
  entity::after_load(in);
  update_outer_bounds();
}

// local_bounds mirrors the frame when the particle moves right, so the outer box covers both
// facings: x from -2 to 6 becomes -6 to 6.
void particle::update_outer_bounds() {
  const box<int, 2> s = particle_sprite(*definition).bounds;
  relative_outer_bounds = s | particle_mirrored(s);
}

// Fades linearly over the last fade_frames ticks. With frames 40 and fade_frames 10, age 30 still
// gives 255 and age 35 gives 5 * 255 / 10 = 127. The early return for 0 also keeps the division
// valid.
std::int32_t particle::opacity() const {
  if (definition->fade_frames == 0) return 255;
  const std::int64_t r = static_cast<std::int64_t>(definition->frames) - frame;
  if (r >= definition->fade_frames) return 255;
  // Without a lifetime the formula leaves 0..255; its low byte is used, as for any 8-bit opacity.
  return static_cast<std::int32_t>((r * 255 / definition->fade_frames) & 0xFF);
}

void particle::draw(const vector<int, 2>& position) {
  sprite_source* source = get_sprite_source();
  if (!source) return;
  world_sprite_draw request;
  request.sprite = definition->name;
  request.animation = qstring::predefined(pn::idle);
  request.frame_offset = 0;
  // The animation speed is already divided out by frame_counter_of, so one tick per frame avoids
  // applying it twice.
  request.ticks_per_frame = 1;
  request.position = position;
  request.layer = layer;
  request.frame_counter = frame_counter_of(*definition, frame);
  request.orientation = 0;
  request.opacity = opacity();
  source->draw_world_sprite_flipped(request);
}

void particle::update() {
  const particle_def& def = *definition;
  const std::int32_t age = frame;
  ++frame;
  // The age is raised first, so a kind with frames = 30 is removed in its 30th update; 0 or less
  // sets no limit. The test stands before the stuck check so that stuck particles expire too.
  if (def.frames > 0 && frame >= def.frames) {
    remove_from_world();
    return;
  }
  if (stuck) return;

  // Picks a new drift on the first update and every 8 ticks after it. With random(3) giving 0 to
  // 2, a noise of 4 makes drift.y -5, -1 or 3; the constant -1 is a slight upward pull. Wind acts
  // on x alone.
  if (age % 8 == 0 && (def.noise != 0 || def.wind != 0)) {
    const std::int32_t r1 = static_cast<std::int32_t>(random(3));
    drift.y = (r1 - 1) * def.noise - 1;
    const std::int32_t w = zone_wind_vector().x;
    const std::int32_t r2 = static_cast<std::int32_t>(random(3));
    drift.x = w * def.wind + (r2 - 1) * def.noise;
  }

  // Every fourth tick the velocity closes in on the drift, keeping (16 - friction) / 16 of the
  // difference. With velocity.x 40, drift.x 8 and friction 4 the result is 8 + 32 * 12 / 16 = 32.
  // In y, gravity is added before the scaling; on the other ticks it is simply added.
  if (frame % 4 == 0) {
    const std::int64_t keep = 16 - def.friction;
    velocity.x = drift.x + static_cast<std::int32_t>((static_cast<std::int64_t>(velocity.x) - drift.x) * keep / 16);
    velocity.y = drift.y + static_cast<std::int32_t>(
                               (static_cast<std::int64_t>(velocity.y) - drift.y + def.gravity) * keep / 16);
  } else {
    velocity.y += def.gravity;
  }

  // Scales both components by bounce / 8 and then reverses the blocked one: velocity (20, -5) with
  // bounce 4 against a wall becomes (-10, -3). A sticky particle keeps its velocity, so
  // local_bounds goes on mirroring it the same way.
  auto bounce = [&](bool horizontal) {
    if (def.sticky) {
      stuck = true;
      return;
    }
    velocity.x = particle_floor_div(static_cast<std::int64_t>(velocity.x) * def.bounce, 8);
    velocity.y = particle_floor_div(static_cast<std::int64_t>(velocity.y) * def.bounce, 8);
    if (horizontal) velocity.x = -velocity.x;
    else velocity.y = -velocity.y;
  };

  // A shortened step is still taken without a bounce. The bounce comes once the probe answers 0,
  // which is when the particle already touches the obstacle.
  if (velocity.x != 0) {
    const std::int32_t d = probe_axis(*this, 0, pos, velocity.x);
    if (d != 0) move_by(*this, {d, 0});
    else bounce(true);
  }
  // Uses the velocity left by the x step, which a bounce may have scaled. A particle that stuck in
  // the x step still makes this move, because stuck is tested at the start of the next update.
  if (velocity.y != 0) {
    if (move_y(*this, velocity.y) == 0) bounce(false);
  }
}

std::int32_t particle::draw_depth() const { return definition->z; }

// Takes the bounds of the idle frame shown at the current age. With first_frame 4, frame_step 2
// and frame_count 3, counter 7 wraps to 1 and selects frame 6. A number outside the sprite's
// frames, or a frame without extent, ends in the unit box.
box<int, 2> particle::local_bounds(const vector<int, 2>&) const {
  if (!definition) return particle_unit_box;
  const sprite_info& sprite = particle_sprite(*definition);
  // A predefined name: interning the text on each of the many calls a tick (bounds, probes, moves)
  // cost a tenth of a crowd of particles' update.
  const sprite_animation_info& a = sprite.find_animation(qstring::predefined(pn::idle));
  box<int, 2> b = sprite_frame_info::empty().bounds;
  if (a.frame_count > 0) {
    const std::int64_t i = particle_wrap(frame_counter_of(*definition, frame), a.frame_count);
    const std::int64_t number = a.first_frame + i * a.frame_step;
    if (number >= 0 && number < static_cast<std::int64_t>(sprite.frames.size()))
      b = sprite.frames[static_cast<std::size_t>(number)].bounds;
  }
  if (b.empty()) b = particle_unit_box;
  if (velocity.x >= 1) b = particle_mirrored(b);
  return b;
}

// A deactivated particle is dropped for good instead of waiting to become active again.
void particle::deactivate() { remove_from_world(); }

// The new particle is in no level yet; the caller has to enter it, as emitter::update does.
gc_ptr<particle> make_particle(const qstring& kind, const vector<int, 2>& position, std::int32_t layer,
                               const vector<int, 2>& velocity, const gc_ptr<entity>& target) {
  return gc_new<particle>(kind, position, layer, velocity, target);
}

// ---------------------------------------------------------------------------------------------
// Emitter

emitter::emitter(const qstring& kind, std::int32_t layer, std::int64_t flag_id)
    : entity(vector<int, 2>{0, 0}, layer, flag_id, entity_flags::effect_default),
      definition(&lookup_particle_def(kind)) {}

// The values are read by position, without field names, so the order must stay the same as in
// serialize: kind name, then countdown.
emitter::emitter(deserializer& in) : entity(in) {
  qstring kind;
  in.read(kind);
  definition = &lookup_particle_def(kind);
  in.read(countdown);
}

emitter::~emitter() = default;

void emitter::serialize(serializer& out) const {
  entity::serialize(out);
  out.write(definition->name);
  out.write(countdown);
}

void emitter::draw(const vector<int, 2>&) {}

// Emits when the countdown reaches 0 and then waits 32 ticks plus a random part, up to 159 in all
// if random(128) gives 0 to 127.
void emitter::update() {
  if (--countdown > 0) return;
  // Without a running level there is nowhere to emit to; the countdown still restarts.
  const gc_ptr<level_state> level = current_running_level();
  if (level) {
    // The particle starts at rest, so its movement comes from the kind's gravity, noise and wind.
    // The emitter passes itself as the target.
    auto p = gc_new<particle>(*definition, pos.floor_eighth(), layer, vector<int, 2>{0, 0}, gc_ptr<entity>(this));
    p->enter_world(level, p->pos, layer);
  }
  countdown = 32 + static_cast<std::int32_t>(random(128));
}

// The kind is the second word of the object's code, or failing that the first word of its
// parameter: code "pemitter spark" gives spark, as does code "pemitter" with parameter "spark 3".
// With neither, the emitter gets a kind with default values.
void spawn_emitter(const map_object& object) {
  qstring kind;
  std::istringstream code(object.code.text());
  std::string word;
  code >> word;
  if (code >> word) {
    kind = qstring(word.c_str());
  } else {
    std::istringstream parameter(object.parameter.text());
    if (parameter >> word) kind = qstring(word.c_str());
  }
  object.place(gc_new<emitter>(kind, object.layer, object.flag_id));
}

// ---------------------------------------------------------------------------------------------
// Air bubble

air_bubble::air_bubble(const vector<int, 2>& position, std::int32_t layer)
    : entity(position, layer, -1,
             entity_flags::effect_default & ~(entity_flags::collidable | entity_flags::splash)) {}

air_bubble::air_bubble(deserializer& in) : entity(in) {}

air_bubble::~air_bubble() = default;

void air_bubble::draw(const vector<int, 2>& position) {
  sprite_source* source = get_sprite_source();
  if (!source) return;
  world_sprite_draw request;
  request.sprite = qstring::predefined(pn::misc8x8);
  request.animation = qstring();
  request.position = position;
  request.layer = layer;
  // A bubble keeps no age of its own, so bubbles take their animation from the host's counter and
  // run in step with each other.
  request.frame_counter = host_frame_counter();
  source->draw_world_sprite_flipped(request);
}

// Rises by up to 8 units a tick, or one tile in 32 ticks when nothing is in the way. A shortened
// step is still taken; a bubble that cannot rise at all is removed. The water test follows the
// move, so a bubble vanishes in the tick in which it leaves the water.
void air_bubble::update() {
  // The horizontal part of the (0, -8) step is zero, so only the vertical one can move.
  const std::int32_t dy = probe_axis(*this, 1, pos, -8);
  if (dy == 0) {
    remove_from_world();
    return;
  }
  move_by(*this, {0, dy});
  if (!is_underwater(0)) remove_from_world();
}

std::int32_t air_bubble::draw_depth() const { return 24; }

box<int, 2> air_bubble::local_bounds(const vector<int, 2>&) const { return bubble_box; }

// ---------------------------------------------------------------------------------------------
// Splash

splash_effect::splash_effect(const vector<int, 2>& position, std::int32_t layer)
    : entity(position, layer, -1,
             entity_flags::effect_default & ~(entity_flags::collidable | entity_flags::splash)) {}

splash_effect::splash_effect(deserializer& in) : entity(in) { in.field(particle_field_table().frame, frame); }

splash_effect::~splash_effect() = default;

void splash_effect::serialize(serializer& out) const {
  entity::serialize(out);
  out.field(particle_field_table().frame, frame);
}

void splash_effect::draw(const vector<int, 2>& position) {
  sprite_source* source = get_sprite_source();
  if (!source) return;
  world_sprite_draw request;
  request.sprite = qstring::predefined(pn::splash32x32);
  request.animation = qstring::predefined(pn::idle);
  request.position = position;
  request.layer = layer;
  // Ages 0 to 31 give counters 0 to 3, each held for 8 ticks. Changing this divisor means changing
  // the limit in update as well.
  request.frame_counter = frame / 8;
  source->draw_world_sprite_flipped(request);
}

// The 32nd update raises the age to 32 and removes the splash.
void splash_effect::update() {
  ++frame;
  if (frame > 31) remove_from_world();
}

std::int32_t splash_effect::draw_depth() const { return 64; }

box<int, 2> splash_effect::local_bounds(const vector<int, 2>&) const { return bubble_box; }

gc_ptr<splash_effect> make_splash(const vector<int, 2>& position, std::int32_t layer) {
  return gc_new<splash_effect>(position, layer);
}

}  // namespace fenmoor::tallow
