#pragma once
// The character: the prop that lives. It has hit points, breath, an inventory of items, an
// alignment, timed status effects and a chain of controllers that steers it each tick. The player
// character and every creature of the content library derive from it; the class itself has no
// script class, spawn code or reading factory of its own: only subclasses are made by name.
//
// Each tick (update) the controller chain writes the input, breath rises while the character could
// breathe at its previous update and runs out under water or in a hot zone, fire cells kill, and the
// prop part animates. Scripts give characters tasks through commands ("walk_to", "sleep", ...):
// the command hands the script's continuation to a controller (or a speech bubble) and answers
// "not done"; the task resumes the script when it ends.
//
// Saved after the prop's fields: two unnamed integers (0, 0), then "hp", "mhp", "bp", "mbp", the
// optional "sp" and "msp", "invincibility_frames", "controller", "input_vector", "input_flags",
// "inventory", "alignment" and the optional "status_effects".

#include <cstdint>
#include <unordered_map>

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow {

class character_controller;

class character : public prop {
public:
  // The prop's spawn constructor (position in pixels), then the character fields at their defaults.
  character(const vector<int, 2>& position, std::int32_t layer, std::int64_t flag_id);
  // An instance of a script class derived from a character class.
  explicit character(const gc_ptr<quillon::class_object>& cls);
  // The reading constructor.
  explicit character(deserializer& in);
  ~character() override;

  // The prop's references, then the controller.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // "gain_item", "lose_item", "has_item", "take_damage"; others as the entity.
  quillon::value call_method(const gc_ptr<quillon::execution_context>& context, const qstring& name,
                             const quillon::argument_list& args) override;
  // "hp", "mhp", "bp", "mbp", "sp", "msp", "invincibility_frames", "alignment"; others as the prop.
  quillon::value get_attribute(const qstring& name) const override;
  void set_attribute(const qstring& name, const quillon::value& v) override;

  // The tick: controller, breath, fire, hot zones, invincibility, then the prop's update. Throws
  // terminate_update_exception when the character left its level during the tick.
  void update() override;
  // "vanish" leaves the world; anything else answers false.
  bool handle_signal(const qstring& name) override;
  // The speech and task commands (character.cpp); others as the prop.
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  // Ignored while invincible; a hit that leaves hit points plays "hit_sound" and grants 64 ticks of
  // invincibility; one that does not calls die.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  qstring get_alignment() const override { return alignment; }

  // The event "die", the splatter sound, then the character bursts into "green_gib" particles and
  // leaves the world.
  virtual void die(const qstring& kind, std::int32_t hit_points);
  // The colour of the character's speech and thought bubbles (0xRRGGBB).
  virtual std::uint32_t speech_color() const { return 0x00FFFFFF; }

  // The inventory count of an item type; 0 when absent.
  std::int32_t item_count(const qstring& item) const;
  // Adds n (may be negative) of a registered item type; the new count, 0 when the entry went or the
  // type is unregistered (logged, nothing changes).
  std::int32_t gain_item(const qstring& item, std::int32_t n);
  std::int32_t lose_item(const qstring& item, std::int32_t n) { return gain_item(item, -n); }
  // Turns to face the other entity (left when at the same x); nothing for null.
  void face_toward(const gc_ptr<entity>& other);
  // Offers the player's use (true) or interact (false) action to what is in reach; true when
  // something took it. Only the player character reaches anything.
  bool find_interaction_target(bool use);

  // The prop's members, then the character attributes and the sounds "splatter_sound" and
  // "hit_sound". Content classes call it from their own member definition.
  static void define_class_members(quillon::class_object& cls);

  std::int32_t hp = 0;
  std::int32_t mhp = 0;
  std::int32_t bp = 0;
  std::int32_t mbp = 0;  // 0: never suffocates
  std::int32_t sp = 0;
  std::int32_t msp = 0;
  bool breathing = true;  // whether the character could breathe at its last update; not saved
  std::int32_t invincibility_frames = 0;
  gc_ptr<character_controller> controller;  // head of the controller chain; may be null
  vector<int, 2> input_vector;              // this tick's movement input, each -1, 0 or +1
  std::uint8_t input_flags = 0;             // 1 walking pace, 2 and 4 jumping allowed
  std::unordered_map<qstring, std::int32_t> inventory;
  qstring alignment;
  std::unordered_map<qstring, std::int32_t> status_effects;
};

// The default splatter and hit sound of characters.
const qstring& default_splatter_sound();

}  // namespace fenmoor::tallow
