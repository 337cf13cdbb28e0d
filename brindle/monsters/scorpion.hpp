#pragma once
// Four ground and water monsters, each with a small state machine.
//
//   scorpion      script class "scorpion" (speed, run_speed, damage read at each use): keeps its
//                 distance from the player, backing off when close, stinging from mid range,
//                 closing in from afar; runs when cornered; idles while the player is in another
//                 zone.
//   giant_spider  spawn code "mgspider": a stone statue until "dispel", then a cracking awakening
//                 of 256 ticks, after which it leaps at the player again and again.
//   rock_crab     script class "rock_crab": sits invulnerable (attacks on it are blocked) while
//                 the player faces it, creeps closer while the player's back is turned and jumps
//                 from close by.
//   snapper       spawn code "msnapper": swims to and fro and lunges every 256 ticks; no hit
//                 points, so any hit kills.
//
// None adds fields: each is saved as a character ("brindle::monsters::<name>").

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class scorpion : public quillon::has_metaclass<quillon::metaclass<scorpion, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class: walking at (speed, 0).
  explicit scorpion(const gc_ptr<quillon::class_object>& cls);
  explicit scorpion(deserializer& in);

  void update() override;
  bool handle_signal(const qstring& name) override;
  // "wood-chop-hit-01-edited", then the character's damage.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // 4 ticks per frame; "retreat" plays "walk" backwards, "run" plays "walk" at 2.
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class giant_spider : public character {
public:
  giant_spider(std::int32_t layer, std::int64_t flag_id);
  explicit giant_spider(deserializer& in);

  void update() override;
  // "dispel" wakes a petrified spider (and is taken in any state); others as the character.
  bool handle_signal(const qstring& name) override;
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // 4 ticks per frame; "unpetrify" 32; "land" plays "launch" backwards.
  void set_state(const qstring& name) override;
};

class rock_crab : public quillon::has_metaclass<quillon::metaclass<rock_crab, quillon::metaclass<prop>>, character> {
public:
  explicit rock_crab(const gc_ptr<quillon::class_object>& cls);
  explicit rock_crab(deserializer& in);

  void update() override;
  // Ignores every signal, "vanish" too.
  bool handle_signal(const qstring&) override { return false; }
  // Unhurt while idle.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // An idle crab blocks (2) what would hit it.
  int hit_check(const polygon& p, double dx, double dy) override;
  // 4 ticks per frame; the "pre_" states play "jump"; "jump" leaps (32 forward, -32); "walk" goes
  // 24 forward.
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class snapper : public character {
public:
  snapper(std::int32_t layer, std::int64_t flag_id);
  explicit snapper(deserializer& in);

  void update() override;
  bool handle_signal(const qstring&) override { return false; }
  // 4 ticks per frame; velocity 32 forward for "snap", else 8.
  void set_state(const qstring& name) override;
};

}  // namespace fenmoor::tallow::brindle::monsters
