#pragma once
// Visual effects of the world: particles, the emitters that produce them, air bubbles and splashes.
//
// Particle kinds are data. Each kind is a particle_def in the process-wide table, keyed by name; the
// name is also the sprite the particle shows. Definitions are never removed, so a particle may keep
// a plain pointer to its kind for the rest of the run.
//
// The script loader hands each "particle" block of the script files to read_particle_block; code
// and tests can also fill the table directly with define_particle and set_particle_property.
//
// Saved forms (after the entity fields):
// - "particle": "type" (the kind's name), "velocity", "frame", "target", "stuck"; all required.
// - "emitter": the kind's name as a bare name value, then the countdown as a bare int.
// - "bubble": nothing more.
// - "tallow::splash_effect": "frame".

#include <cstdint>
#include <optional>

#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow {

struct map_object;
struct sprite_info;
}  // namespace fenmoor::tallow

namespace fenmoor {
class token_scanner;
}  // namespace fenmoor

namespace fenmoor::tallow {

struct particle_def {
  qstring name;                     // also the sprite's name
  std::int32_t frames = 0;          // lifetime in ticks; 0 is unlimited
  std::int32_t fade_frames = 0;     // fade-out at the end of the lifetime, in ticks
  std::int32_t animation_speed = 8; // ticks per sprite frame
  std::int32_t gravity = 0;         // added to the vertical velocity every tick
  std::int32_t friction = 0;        // sixteenths of the velocity (relative to the drift) lost every 4th tick
  std::int32_t bounce = 0;          // eighths of the velocity kept when a move is blocked
  std::int32_t wind = 0;            // factor on the zone's wind
  std::int32_t noise = 0;           // amplitude of the random drift
  std::int32_t z = 20;              // draw depth
  bool ignores_obstacles = false;
  bool sticky = false;              // a blocked particle stops for good

  // The sprite of `name` as last fetched, with the sprite source's generation then (0: none yet).
  // Bounds are asked many times a tick for every particle of the kind; fetching the sprite by name
  // each time cost a crowd of particles a sixteenth of its update.
  mutable const sprite_info* kept_sprite = nullptr;
  mutable std::uint64_t kept_sprite_generation = 0;
};

// The definition of that name, or null.
particle_def* find_particle_def(const qstring& name);
// The definition of that name; when there is none, a new one with the defaults and an EMPTY name
// (so it shows the empty sprite) is stored under the name and answered.
particle_def& lookup_particle_def(const qstring& name);
// The definition a script block of that name fills: the existing one reset to the defaults (a later
// block replaces an earlier one; pointers to it stay valid), or a new one carrying the name.
particle_def& define_particle(const qstring& name);
// One property of a block: the integer ones ("frames", "fade_frames", "animation_speed",
// "gravity", "friction", "bounce", "wind", "noise", "z") need a value, the flags
// ("ignores_obstacles", "sticky") take none. Any other name, or a missing or surplus value, fails
// with data_error "Unrecognized particle property: <name>" and changes nothing.
void set_particle_property(particle_def& def, const qstring& property, std::optional<std::int32_t> value);

// Reads one block after its "particle" keyword: name "{" then properties each ended by ";" and
// "}". Integer properties are written name "=" integer; the flags stand alone. Any other word is
// logged at level err ("Unrecognized particle property: <name>") and skipped; the ";" must follow
// it directly. The kind is stored (replacing an earlier one whole) only once its "}" is read;
// syntax errors are the scanner's parse errors.
particle_def& read_particle_block(token_scanner& s);

class particle : public entity {
public:
  // position in pixels; velocity in world units per tick. The flags are `splash` only, plus
  // `ignores_obstacles` when the kind asks for it. The caller puts the particle into a level.
  particle(const qstring& kind, const vector<int, 2>& position, std::int32_t layer, const vector<int, 2>& velocity,
           const gc_ptr<entity>& target);
  // The same with the kind itself (an entry of the table).
  particle(const particle_def& kind, const vector<int, 2>& position, std::int32_t layer,
           const vector<int, 2>& velocity, const gc_ptr<entity>& target);
  // A saved "type" that names no kind logs "Unrecognized particle type: '<name>'" at level err and
  // uses the kind of the empty name.
  explicit particle(deserializer& in);
  ~particle() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // The script-object step, then the outer bounds anew.
  void after_load(deserializer& in) override;
  void draw(const vector<int, 2>& position) override;
  // Age, lifetime, drift, friction and gravity, then one move per axis with bounce or stick.
  void update() override;
  std::int32_t draw_depth() const override;
  // The current "idle" frame's box, mirrored while moving right; [0, 1) x [0, 1) when empty.
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;
  // Particles are not kept outside the active area.
  void deactivate() override;

  // The opacity the particle is drawn with at its current age.
  std::int32_t opacity() const;
  // Recomputes relative_outer_bounds: the sprite's box united with its mirror image.
  void update_outer_bounds();

  const particle_def* definition = nullptr;  // never null after construction
  vector<int, 2> velocity;
  vector<int, 2> drift;  // the air velocity friction pulls towards; not saved
  std::int32_t frame = 0;
  gc_ptr<entity> target;  // held for the producer; no effect on the particle
  bool stuck = false;
};

// A new particle registered with the collector (not in any level).
gc_ptr<particle> make_particle(const qstring& kind, const vector<int, 2>& position, std::int32_t layer,
                               const vector<int, 2>& velocity, const gc_ptr<entity>& target = {});

// An invisible map object that emits a particle of its kind into the current level on its first
// update and then every 32 to 159 ticks. Spawn code "pemitter <kind>".
class emitter : public entity {
public:
  // At (0, 0); the map object places it.
  emitter(const qstring& kind, std::int32_t layer, std::int64_t flag_id);
  explicit emitter(deserializer& in);
  ~emitter() override;

  void serialize(serializer& out) const override;
  void draw(const vector<int, 2>& position) override;
  void update() override;

  const particle_def* definition = nullptr;
  std::int32_t countdown = 0;
};

// Builds the emitter of a "pemitter" map object and places it (the kind is the code's second word,
// or else the parameter's first word).
void spawn_emitter(const map_object& object);

// Rises one pixel per tick and pops when blocked or out of the water.
class air_bubble : public entity {
public:
  // position in pixels; the flags are `persistent` only.
  air_bubble(const vector<int, 2>& position, std::int32_t layer);
  explicit air_bubble(deserializer& in);
  ~air_bubble() override;

  void draw(const vector<int, 2>& position) override;
  void update() override;
  std::int32_t draw_depth() const override;
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;
};

// The splash where something crosses the water surface: a 32-tick animation.
class splash_effect : public entity {
public:
  // position in pixels; the flags are `persistent` only.
  splash_effect(const vector<int, 2>& position, std::int32_t layer);
  explicit splash_effect(deserializer& in);
  ~splash_effect() override;

  void serialize(serializer& out) const override;
  void draw(const vector<int, 2>& position) override;
  void update() override;
  std::int32_t draw_depth() const override;
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;

  std::int32_t frame = 0;
};

// A new splash registered with the collector (not in any level), for the world update step.
gc_ptr<splash_effect> make_splash(const vector<int, 2>& position, std::int32_t layer);

}  // namespace fenmoor::tallow
