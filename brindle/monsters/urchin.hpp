#pragma once
// Three small monsters:
//
//   urchin   script class "urchin" (speed read at each use): walks slowly within its zone, puffs
//            up ("big", hurting what touches it) when a friendly creature comes within two tiles,
//            shrinks back when none is within four. Each attack of the player on it costs the
//            player favour: the game variable "prayer_favor_warrior" drops by one.
//   spitter  script class "spitter": stands, turns to the player now and then and spits a missile
//            of its class's "missile_type" ("seed").
//   spore    spawn code "mspore": a floating gas spore drifting toward the player (away from one
//            lying down) and bursting into a gas cloud on touching the player.
//
// None adds fields ("brindle::monsters::<name>", saved as a character or, the spore, a prop).

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class urchin : public quillon::has_metaclass<quillon::metaclass<urchin, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class: walking at (speed, 0).
  explicit urchin(const gc_ptr<quillon::class_object>& cls);
  explicit urchin(deserializer& in);

  void update() override;
  bool handle_signal(const qstring& name) override;
  // The player's "attack" costs favour; then the prop's handling; either answer counts.
  bool handle_event(const gc_ptr<event>& e) override;
  // 4 ticks per frame; "shrink" plays "grow".
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

// The urchin's behaviour, for any creature built like it.
template <class C>
void behave_urchin_grow(C& self);

class spitter : public quillon::has_metaclass<quillon::metaclass<spitter, quillon::metaclass<prop>>, character> {
public:
  explicit spitter(const gc_ptr<quillon::class_object>& cls);
  explicit spitter(deserializer& in);

  void update() override;
  bool handle_signal(const qstring&) override { return false; }
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class spore : public prop {
public:
  spore(std::int32_t layer, std::int64_t flag_id);
  explicit spore(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // An idle spore bursts; nothing else.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  std::int32_t draw_depth() const override { return 0; }
};

}  // namespace fenmoor::tallow::brindle::monsters
