#pragma once
// Scripted actions: controllers that scripts and humanoid commands put in front of a character's
// controller. Each writes only the character's input (input_vector, input_flags) or sends it
// signals and commands, as the player controller does for the player; the humanoid state machine
// turns that into movement and attacks. Each keeps the controller it replaced in `next` and the
// script's continuation in `callback`; finishing gives the character back to `next` and resumes the
// script.
//
//   fight_action   a small fighting AI against one opponent (humanoid command "fight")
//   guard_action   patrols by a list of instructions and starts a fight on seeing the player
//   dance_action   plays a list of instructions as states
//   ride_to_action, ride_along_action   steer a horse (critters/horse.hpp)
//
// The flame attack is the entity the humanoid command "launch_flame_attack" sends along the ground:
// a column of fire that rises and falls in place, spawns the next column one tile further after 12
// ticks and burns every entity of another alignment it overlaps.
//
// Saved forms (after the action controller's "next_sibling", "callback", "next"):
//   "brindle::fight_action"   "opponent", "reaction_time", "input_vector", "input_flags", "type",
//                             "spell_timer" (optional, 8), "jump_allowed" (optional, true)
//   "brindle::guard_action"   "reaction_time", then optional "instructions" (array of names),
//                             "next_instruction", "wait_counter"
//   "brindle::dance_action"   optional "instructions", "next_instruction", "wait_counter"
//   "brindle::ride_to_action"     "target", "target_velocity"
//   "brindle::ride_along_action"  "companion", "target_distance"
//   "brindle::flame_attack"   the entity's fields, then "height", "dh", "dir" (read masked to 0..7),
//                             "frame", "alignment"
//
// Units: positions in world units (8 per pixel, 256 per tile); time in ticks.

#include <cstdint>
#include <vector>

#include "tallow1/game/entity/character_controller.hpp"
#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow::brindle {

// The bits of input_flags the fight action writes: defend, and the walk's edge flag.
namespace fight_input {
inline constexpr std::uint8_t defend = 0x1;
inline constexpr std::uint8_t edge = 0x2;
}  // namespace fight_input

class fight_action : public action_controller {
public:
  fight_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next, const gc_ptr<entity>& opponent,
               std::int32_t reaction_time, const qstring& type, bool jump_allowed);
  explicit fight_action(deserializer& in);
  ~fight_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Ends when the opponent left its level or lies "fallen" at 0 hit points, or the fighter is down
  // without hit points (combatant cleared). Otherwise decides anew on one tick in `reaction_time`
  // on average and writes the decided input every tick.
  void update(const gc_ptr<character>& c) override;

  // The distances (world units) within which a weapon kind strikes: too close below `near`, too far
  // above `far`.
  struct reach {
    std::int32_t near, far;
  };
  static reach reach_of(const qstring& type);

  gc_ptr<entity> opponent;
  std::int32_t reaction_time = 1;
  vector<int, 2> input_vector;
  std::uint8_t input_flags = fight_input::edge;
  qstring type;
  std::int32_t spell_timer = 8;  // attacks left before a staff fighter's next spell
  bool jump_allowed = true;

private:
  void decide(const gc_ptr<character>& c);
};

// How far a character may walk by `dx` (world units, either sign) before its body meets the body of
// someone it fights or who fights it, or, for the player in a fight, the body of the fight's named
// foe standing on the ground (a boss): at most `dx`, 0 when they already touch that way. Nothing
// else stops one person walking into another; two fighters who passed through each other stood
// where neither one's blows reached, and a player walked into and through a boss.
std::int32_t walk_room_before_foe(const character& c, std::int32_t dx);

// The instruction list of a guard or a dance: "R"/"r" face right, "L"/"l" face left, a text
// starting with a digit waits that many ticks, any other text walks to that place (guard) or enters
// that state (dance).
class instruction_action : public action_controller {
public:
  instruction_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next,
                     std::vector<qstring> instructions);
  explicit instruction_action(deserializer& in);
  ~instruction_action() override;

  std::vector<qstring> instructions;
  std::int32_t next_instruction = 0;
  std::int32_t wait_counter = 0;

protected:
  // The list's fields: "instructions", "next_instruction", "wait_counter" (each optional when read).
  void write_instructions(serializer& out) const;
  void read_instructions(deserializer& in);
  // The instruction at next_instruction (restarting at 0 past the end), which then advances.
  // Applies facings and waits; answers the instruction when it is none of those (a place or a
  // state). A wait that is no whole number is logged and skipped.
  const qstring* take_instruction(const gc_ptr<character>& c);
  // Whether the character is knocked out: 0 hit points, below its maximum.
  static bool knocked_out(const character& c);
};

class guard_action : public instruction_action {
public:
  guard_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next, std::int32_t reaction_time,
               std::vector<qstring> instructions);
  explicit guard_action(deserializer& in);
  ~guard_action() override;

  void serialize(serializer& out) const override;
  // Runs a walk it started (next_sibling) or the next instruction, counts a wait down, and on one
  // tick in `reaction_time` looks out for the player: an unhurt guard outside a fight sees it only
  // in the box in front of it, a hurt one or one in a fight anywhere within 7 tiles vertically in
  // its zone and layer. On seeing it: the event "sees_target", else the command "fight".
  void update(const gc_ptr<character>& c) override;

  // Whether a candidate is what a guard looks out for: friendly, lit, not hidden, not "fallen", and
  // the game's player character.
  static bool is_target(const gc_ptr<entity>& candidate);

  std::int32_t reaction_time = 16;

private:
  void look_out(const gc_ptr<character>& c);
};

class dance_action : public instruction_action {
public:
  dance_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next,
               std::vector<qstring> instructions);
  explicit dance_action(deserializer& in);
  ~dance_action() override;

  void serialize(serializer& out) const override;

  // A sub-controller runs alone; a wait counts down; otherwise the next instruction is applied
  // (a state name is entered with set_state).
  void update(const gc_ptr<character>& c) override;
};

class ride_to_action : public action_controller {
public:
  ride_to_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next, const qstring& target,
                 std::int32_t target_velocity);
  explicit ride_to_action(deserializer& in);
  ~ride_to_action() override;

  void serialize(serializer& out) const override;
  // Outside a jump: finishes on a map cell tagged `target`, else pushes the horse toward
  // target_velocity (and finishes when horse and target are both at rest).
  void update(const gc_ptr<character>& c) override;

  qstring target;
  std::int32_t target_velocity = -24;
};

class ride_along_action : public action_controller {
public:
  ride_along_action(const gc_ptr<action>& callback, const gc_ptr<character_controller>& next,
                    const gc_ptr<character>& companion, std::int32_t target_distance);
  explicit ride_along_action(deserializer& in);
  ~ride_along_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Outside a jump: a "wjump" cell within 16 cells ahead (leftward) slows the horse to 48, and one
  // under it makes it jump; otherwise it keeps target_distance from the companion (or rides at 56
  // without one), never faster than 64 nor backward. Never finishes by itself.
  void update(const gc_ptr<character>& c) override;

  gc_ptr<character> companion;
  std::int32_t target_distance = -1024;
};

class flame_attack : public entity {
public:
  // A column of height 1 at a position in pixels, persistent and splash but not collidable, flag
  // id -1, travelling in direction index `direction` (0..7, as direction_vectors).
  flame_attack(const vector<int, 2>& pixels, std::int32_t layer, std::uint8_t direction, const qstring& alignment);
  explicit flame_attack(deserializer& in);
  ~flame_attack() override;

  // A new column at the pixel position, put into the current level and moved one tile in the
  // direction: it stays (with a rumble) only when it moved the whole tile and stands on the
  // ground; otherwise it leaves the world at once. Answers the column.
  static gc_ptr<flame_attack> launch(const vector<int, 2>& pixels, std::int32_t layer, std::uint8_t direction,
                                     const qstring& alignment);

  void serialize(serializer& out) const override;
  void draw(const vector<int, 2>& position) override;
  void update() override;
  std::int32_t draw_depth() const override { return 19; }
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;

  std::int32_t height = 1;
  std::int32_t dh = 1;
  std::uint8_t dir = 0;
  std::int32_t frame = 0;
  qstring alignment;

private:
  // The height step of an even tick; false when the column left the world.
  bool grow();
};

}  // namespace fenmoor::tallow::brindle
