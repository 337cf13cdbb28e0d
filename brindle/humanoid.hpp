#pragma once
// The humanoid: the person of the content library. The player character, the people spawned from
// map codes, fighters and the monsters built on them are humanoids. It is a character with a word
// of abilities (`caps`), a weapon kind, an emotion, a carried object, experience and a camera
// anchor (`jump_start_y`) that follows it but ignores its jumps.
//
// Its behaviour is split by concern over the files beside this one:
//   humanoid.cpp               fields, constructors, saved form, small virtual operations
//   humanoid_attributes.cpp    abilities and script attributes
//   humanoid_update.cpp        the frame step, locomotion and the exit step
//   humanoid_timed_states.cpp  attacks, drawing, potions, flute, dance, climbing, lying
//   humanoid_damage.cpp        take_damage, set_state, music, events and knockback
//   humanoid_commands.cpp      commands and signals
//   humanoid_carrying.cpp      pick-up, carrying, mounting and experience
//
// Units: positions in world units (8 per pixel, 256 per tile); constructors take pixels. Time in
// ticks (one update per tick).
//
// `variant` holds the weapon pose and the facing: 0 sheathed right, 1 sheathed left, 2 drawn
// right, 3 drawn left; 4 is the carrying pose.
//
// Saved as "brindle::humanoid" and "brindle::fighter": the character's fields, then "caps",
// "emotion", "interact_flag", "substate", "carried_object", "fighter_type", "reaction_time",
// "base_mhp", "heart_pieces", "xp", "z", "jump_start_y", "camera_y_dir", "regeneration_counter",
// "infravision_active", "damage_bonus" and "wet_items" (an array of names). The reader also takes
// older saves: most later fields are optional, and the legacy "status_effects" and
// "invincibility_frames" inside the humanoid's fields are read and dropped.

#include <cstdint>
#include <unordered_set>

#include "quillon/class.hpp"
#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle {

namespace props {
class portable;
}

// The ability bits of `caps`.
namespace abilities {
inline constexpr std::uint32_t get_up = 0x1;
inline constexpr std::uint32_t access_inventory = 0x2;
inline constexpr std::uint32_t sleep = 0x4;
inline constexpr std::uint32_t duck = 0x8;
inline constexpr std::uint32_t ledge_grab = 0x10;
inline constexpr std::uint32_t jump = 0x20;
inline constexpr std::uint32_t run = 0x40;
inline constexpr std::uint32_t game_over = 0x80;
inline constexpr std::uint32_t drink = 0x100;
inline constexpr std::uint32_t damage_immunity = 0x200;
inline constexpr std::uint32_t restrict_combat = 0x400;
inline constexpr std::uint32_t fidget = 0x800;
inline constexpr std::uint32_t regenerate = 0x1000;
inline constexpr std::uint32_t all = 0x1FFF;
}  // namespace abilities

// The bit of an ability name; 0 for any other name.
std::uint32_t ability_bit(const qstring& name);

class humanoid : public quillon::has_metaclass<quillon::metaclass<humanoid, quillon::metaclass<prop>>, character> {
public:
  // An instance of a script class derived from "humanoid": the character's defaults, then the
  // humanoid's (reaction time 16, z 16, everything else zero, false or empty).
  explicit humanoid(const gc_ptr<quillon::class_object>& cls);
  explicit humanoid(deserializer& in);
  ~humanoid() override;

  // --- object and script object ---

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  quillon::value get_attribute(const qstring& name) const override;
  void set_attribute(const qstring& name, const quillon::value& v) override;
  // The prop's set-up from the class and the call, then the game variable of the script id bound
  // to this humanoid, as for a person a map places.
  void init_from_arguments(const gc_ptr<quillon::execution_context>& context,
                           const quillon::argument_list& args) override;

  // --- entity operations ---

  void update() override;
  bool handle_signal(const qstring& name) override;
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  void take_damage(const qstring& kind, std::int32_t amount) override;
  void knockback() override;
  std::int32_t draw_depth() const override { return z; }
  qstring requested_music() const override;
  bool handle_event(const gc_ptr<event>& e) override;
  bool emits_light() const override { return infravision_active; }
  std::uint32_t light_color() const override;
  std::int32_t light_radius() const override;
  vector<int, 2> light_position() const override;
  void shift_position(const vector<int, 2>& v) override;
  void set_state(const qstring& name) override;
  void set_facing(bool right) override;
  // Entering a level puts the camera anchor at the humanoid (reset_anchor): the camera's first
  // focus and the light are not taken from where it stood before.
  void on_enter_world() override { reset_anchor(); }

  // The camera anchor follows the humanoid's y at once.
  void reset_anchor() { jump_start_y = pos.y; }
  // Binds the game variable named by the script id (when it is not empty) to this humanoid; nothing
  // without a game.
  void bind_game_var();

  // --- support operations (humanoid_update.cpp) ---

  // Whether a weapon is in hand: any weapon kind but "sword", or a drawn sword.
  bool is_armed() const;
  // In "fallen", "prone", "bed" or "dead_and_gone": on the ground, where only getting up works.
  bool is_lying_down() const;
  // Whether the humanoid may fight here and now.
  bool in_combat_mode() const;
  // The current image's extent in world units: x the width (negated facing left), y minus the height.
  vector<int, 2> frame_extent() const;
  // Puts the carried object down at the humanoid's position.
  void drop_carried_object(bool splash);
  // Picks up the first portable prop that overlaps the humanoid, when carrying nothing.
  void pick_up_loose_object();
  // 8 for the sprite set "ravo", else 4.
  std::int32_t ascend_frame_count() const;
  // Whether the inventory holds any sword.
  bool has_sword() const;

  // --- carrying, mounting, experience (humanoid_carrying.cpp) ---

  // Only the player picks up, one object at a time, from its own level. True when now carried.
  bool pick_up(const gc_ptr<props::portable>& object);
  // Holds the carried object at the carrying point (tile collision stops it at walls).
  void move_carried_object();
  // Plays the chime; at difficulty 1 to 3 adds the points one at a time, levelling up.
  void gain_xp(std::int32_t points);
  void mount(const gc_ptr<entity>& mount);
  void dismount();

  // The humanoid's members (the character's, then its own attributes) for a class object.
  static void define_class_members(quillon::class_object& cls);
  // The class object of "humanoid".
  static gc_ptr<quillon::class_object> make_class();

  // --- fields ---

  std::uint32_t caps = 0;  // ability bits, 13 used
  qstring emotion;
  qstring substate;
  bool interact_flag = false;
  gc_ptr<props::portable> carried_object;
  qstring fighter_type;
  std::int32_t reaction_time = 16;
  std::int32_t base_mhp = 0;
  std::int32_t xp = 0;
  std::int32_t heart_pieces = 0;
  std::int32_t z = 16;
  std::int32_t jump_start_y = 0;
  std::int32_t camera_y_dir = 0;
  std::int32_t regeneration_counter = 0;
  std::int32_t damage_bonus = 0;
  bool infravision_active = false;
  std::unordered_set<qstring> wet_items;

protected:
  // What the exit step of update does: wet items, the camera anchor, the carried object.
  void finish_update();

private:
  // Parts of update (humanoid_update.cpp, humanoid_timed_states.cpp).
  void run_state();
  bool fidget_check();
  void locomotion();
  void hold_ledge();
  void in_the_air(std::int32_t previous_vy, bool may_run);
  void on_the_ground(std::int32_t previous_vy, bool may_run, bool defending, bool lighter_lit);
  void stand_still(bool defending, bool lighter_lit);
  bool step_is_free(std::int32_t direction) const;
  void timed_state();
  void attack_state();
  void draw_state();
  void consume();
  void play_flute_state();
  void dance_state();
  void ascend_state();
  void climb_state();
  bool jump_signal();
  bool attack_signal(bool override_combat);
  // The commands that start actions (humanoid_commands.cpp).
  bool fight_command(const quillon::argument_list& args, const gc_ptr<action>& continuation);
  // The reaction time argument 1 (at least 1), else the humanoid's own.
  std::int32_t reaction_argument(const quillon::argument_list& args) const;
};

class fighter : public quillon::has_metaclass<quillon::metaclass<fighter, humanoid::metaclass_type>, humanoid> {
public:
  // The fighter of a class (null: a native fighter without script class) at a position in pixels, named `name` (its
  // script id, sprite set and game variable), with the abilities plus restrict_combat and fidget;
  // "friendly", 12 hit points, z 24, in "idle".
  fighter(const gc_ptr<quillon::class_object>& cls, std::int32_t layer, const vector<int, 2>& pixels,
          std::int64_t flag_id, const qstring& name, std::uint32_t caps);
  explicit fighter(const gc_ptr<quillon::class_object>& cls);
  explicit fighter(deserializer& in);
  ~fighter() override;

  static gc_ptr<quillon::class_object> make_class();
};

}  // namespace fenmoor::tallow::brindle
