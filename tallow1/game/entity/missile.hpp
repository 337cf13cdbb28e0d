#pragma once
// Missiles: projectiles that fly by their velocity through tile collision, optionally fall or float,
// attack what their movement sweeps over and end on impact (a blocked move, a hit, a fire cell).
//
// Missile kinds are data. Each kind is a missile_def in the process-wide table, keyed by name; the
// name is also the sprite the missile shows. Definitions are never removed.
//
// The script loader hands each "missile" block of the script files to read_missile_block; code
// and tests can also fill the table directly with define_missile and set_missile_property.
//
// Saved as "missile" after the entity fields: "type", "velocity", "alignment", "damage", "variant";
// all required.

#include <cstdint>
#include <string>
#include <vector>

#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/sprite_source.hpp"

namespace fenmoor {
class token_scanner;
}  // namespace fenmoor

namespace fenmoor::tallow {

namespace missile_flags {
inline constexpr std::uint8_t gravity = 0x1;
inline constexpr std::uint8_t float_up = 0x2;  // "float": rises under water
inline constexpr std::uint8_t underwater = 0x4;
inline constexpr std::uint8_t diagonal = 0x8;
inline constexpr std::uint8_t rotate_sprite = 0x10;
}  // namespace missile_flags

struct missile_def {
  qstring name;  // also the sprite's name
  std::int32_t damage = 0;  // used when the launcher gives 0
  qstring damage_kind;      // the attack name
  std::uint8_t flags = 0;   // missile_flags
  std::uint32_t light_color = 0;
  std::int32_t light_radius = 0;
  qstring impact_sound;

  bool has(std::uint8_t f) const noexcept { return (flags & f) != 0; }
};

// The definition of that name, or null.
missile_def* find_missile_def(const qstring& name);
// The definition of that name, created with the defaults (and the name) when there is none.
missile_def& lookup_missile_def(const qstring& name);
// The definition a script block of that name fills: reset to the defaults (a later block replaces
// an earlier one; pointers to it stay valid), carrying the name.
missile_def& define_missile(const qstring& name);
// One property of a block with its value words: "damage" (integer, word), "impact_sound" (the
// string's text), "light" (colour, radius as integers), and the flags "gravity", "float",
// "underwater", "diagonal", "rotate_sprite" (no words). An unknown name fails with data_error
// "Unrecognized missile property: <name>"; wrong value words fail with data_error
// "Bad value for missile property: <name>". A failure changes nothing.
void set_missile_property(missile_def& def, const qstring& property, const std::vector<std::string>& values);

// Reads one block after its "missile" keyword: name "{" then properties each ended by ";" and "}":
// "damage" "=" integer word, "impact_sound" "=" single-quoted string, "light" "=" integer integer,
// and the flags standing alone. Any other word is logged at level err ("Unrecognized missile
// property: <name>") and skipped; the ";" must follow it directly. The kind is stored (replacing
// an earlier one whole) once its "}" is read; syntax errors are the scanner's parse errors.
missile_def& read_missile_block(token_scanner& s);

// The launcher's direction code of a velocity: for diagonal kinds bit 0 is "moving left" and bit 1
// "moving up"; otherwise 0 right, 1 left when |x| >= |y|, else 2 up, 3 down.
std::int32_t missile_direction_code(const vector<int, 2>& velocity, bool diagonal);

class missile : public entity {
public:
  // position in pixels; no entity flags. The launcher then sets the members and calls
  // update_outer_bounds (make_missile does all of it).
  missile(const vector<int, 2>& position, std::int32_t layer);
  explicit missile(deserializer& in);
  ~missile() override;

  void serialize(serializer& out) const override;
  // The script-object step, then update_outer_bounds.
  void after_load(deserializer& in) override;
  void draw(const vector<int, 2>& position) override;
  // Gravity or floating, then the move along x and y, then the swept attack and the fire test.
  void update() override;
  std::int32_t draw_depth() const override;
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;
  qstring get_alignment() const override;
  std::uint32_t light_color() const override;
  std::int32_t light_radius() const override;

  // variant = the flight angle in 1/1024 turns (0 right, 256 down), logged at level dbg.
  void aim();
  // Plays the kind's impact sound (when it has one) and leaves the world.
  void impact();
  // relative_outer_bounds: the sprite's box with its mirror image and the light's square.
  void update_outer_bounds();
  const missile_def& definition() const;

  vector<int, 2> velocity;
  qstring type;       // the kind; empty for none
  qstring alignment;  // the launcher's
  std::int32_t damage = 0;
  std::int32_t variant = 0;  // direction code, or the angle for rotate_sprite kinds

private:
  // The kind's definition (definitions live as long as the program), and its sprite with the
  // sprite's "idle" animation: looked up by name again only when the kind or the installed sprite
  // source changes, since a missile's definition and bounds are asked many times a tick.
  struct kept_lookups {
    qstring def_type;
    const missile_def* def = nullptr;
    qstring sprite_type;
    std::uint64_t sprite_generation = 0;
    const sprite_info* sprite = nullptr;
    sprite_animation_info idle;  // a copy: a few numbers
  };
  mutable kept_lookups kept_;
};

// What the launcher does: a missile at a pixel position and layer with the velocity, kind and
// alignment; damage is the kind's when 0; variant is the direction code, or for rotate_sprite kinds
// the aim of a non-zero velocity. Registered with the collector; the caller puts it into a level.
gc_ptr<missile> make_missile(const qstring& type, const vector<int, 2>& position, std::int32_t layer,
                             const vector<int, 2>& velocity, const qstring& alignment, std::int32_t damage);

}  // namespace fenmoor::tallow
