#pragma once
// Four small monsters, each made by its script class of the same name; none adds fields (saved as
// a character, "brindle::monsters::<name>", the lurker under
// "::fenmoor::tallow::brindle::monsters::lurker").
//
//   fly            drifts at random; chases and stings the player within four tiles in its zone,
//                  flees a player lying down, under water or protected by "potion_fly_repellant".
//   lurker         hides until a friendly creature comes within a tile, rises, strikes every
//                  8 ticks while one stays within two tiles, then sinks.
//   shroom_hopper  hops in place; bursts into a gas cloud when a friendly creature comes within a
//                  tile or when hit while resting.
//   mini_slime     hangs until an armed player passes below it in the active zone (or combat
//                  starts), drops, then hops at the player. Poison gas never hurts it.

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class fly : public quillon::has_metaclass<quillon::metaclass<fly, quillon::metaclass<prop>>, character> {
public:
  explicit fly(const gc_ptr<quillon::class_object>& cls);
  explicit fly(deserializer& in);

  void update() override;
  // Ignores every signal, "vanish" too.
  bool handle_signal(const qstring&) override { return false; }
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class lurker : public quillon::has_metaclass<quillon::metaclass<lurker, quillon::metaclass<prop>>, character> {
public:
  explicit lurker(const gc_ptr<quillon::class_object>& cls);
  explicit lurker(deserializer& in);

  void update() override;
  bool handle_signal(const qstring& name) override;
  // The class's "hit_sound", then the character's damage.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class shroom_hopper
    : public quillon::has_metaclass<quillon::metaclass<shroom_hopper, quillon::metaclass<prop>>, character> {
public:
  explicit shroom_hopper(const gc_ptr<quillon::class_object>& cls);
  explicit shroom_hopper(deserializer& in);

  void update() override;
  // A resting hopper bursts; hit points never drop.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class mini_slime : public quillon::has_metaclass<quillon::metaclass<mini_slime, quillon::metaclass<prop>>, character> {
public:
  explicit mini_slime(const gc_ptr<quillon::class_object>& cls);
  explicit mini_slime(deserializer& in);

  void update() override;
  // Poison gas does nothing; anything else plays "hit_sound" and hurts.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // Any state but "hang" makes it a combatant.
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

// The steps of a creature bursting into gas ("explode"): a pop at one animation frame, a gas
// cloud at its pixel position at two, gone at four. Shared by the shroom hopper and the spore.
void burst_into_gas(prop& p);

}  // namespace fenmoor::tallow::brindle::monsters
