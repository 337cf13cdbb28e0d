#pragma once
// Small creatures of ponds and caves, saved as characters ("brindle::critters::<name>"):
//
//   frog      script class "frog": hops away from friendly creatures within two tiles, turns
//             every 128 ticks when undisturbed.
//   glowfish  spawn code "cglowfish": swims to and fro, glowing yellow.
//   dopefish  spawn code "cdopefish": swims slowly to and fro; a script can make it lunge
//             ("snap"), biting what it sweeps through.
//   moth      spawn codes "cmoth" and "cmy": a small yellow light drifting with the wind and
//             darting away from friendly creatures.

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::critters {

class frog : public quillon::has_metaclass<quillon::metaclass<frog, quillon::metaclass<prop>>, character> {
public:
  explicit frog(const gc_ptr<quillon::class_object>& cls);
  explicit frog(deserializer& in);

  void update() override;
  // The class's "hit_sound" first, then the character's damage (which plays it again on a hit
  // that neither kills nor meets invincibility).
  void take_damage(const qstring& kind, std::int32_t amount) override;
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

// Glowfish and dopefish swim alike.
class swimmer : public character {
public:
  swimmer(std::int32_t layer, std::int64_t flag_id);
  explicit swimmer(deserializer& in);
  // Ignores every signal, "vanish" too.
  bool handle_signal(const qstring&) override { return false; }

protected:
  // Moves by what a probe along x allows; blocked, turns about. False when blocked.
  bool swim();
};

class glowfish : public swimmer {
public:
  using swimmer::swimmer;
  void update() override;
  bool emits_light() const override { return true; }
  std::uint32_t light_color() const override { return 0x00FFFF00; }
  std::int32_t light_radius() const override { return 64; }
  // 4 ticks per frame, 8 forward.
  void set_state(const qstring& name) override;
};

class dopefish : public swimmer {
public:
  using swimmer::swimmer;
  void update() override;
  // 64 ticks per frame; 32 forward for "snap", else 4.
  void set_state(const qstring& name) override;
};

class moth : public character {
public:
  moth(std::int32_t layer, std::int64_t flag_id);
  explicit moth(deserializer& in);

  void update() override;
  bool emits_light() const override { return true; }
  std::uint32_t light_color() const override { return 0x00FFFF00; }
  std::int32_t light_radius() const override { return 64; }
};

}  // namespace fenmoor::tallow::brindle::critters
