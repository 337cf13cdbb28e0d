#pragma once
// The hive hangs from a ceiling. Hit, it drops, lands and releases its creatures one every 64 ticks
// (by default four wasps, "@spawn:wasp()"); then it lies empty, and the player who touches it
// gains the item "hive".
//
// The wasp hovers and turns about every 128 ticks until it sees the player in front of it within
// eight tiles, on its layer and in its zone; then it darts for 32 ticks toward where the player
// stood, stinging what it touches.
//
// Script classes "hive" and "wasp". Saved as "brindle::monsters::hive" (the prop's fields, then
// "spawn_tag", "num_spawns") and "brindle::monsters::wasp" (the character's fields).

#include "tallow1/game/entity/character.hpp"

namespace fenmoor::tallow::brindle::monsters {

class hive : public quillon::has_metaclass<quillon::metaclass<hive, quillon::metaclass<prop>>, prop> {
public:
  // Built by the script class: no spawn tag, no spawns; a script call then sets the class's
  // defaults.
  explicit hive(const gc_ptr<quillon::class_object>& cls);
  explicit hive(deserializer& in);

  void serialize(serializer& out) const override;
  // "spawn_tag" and "num_spawns"; others as the prop.
  quillon::value get_attribute(const qstring& name) const override;
  void set_attribute(const qstring& name, const quillon::value& v) override;
  void update() override;
  // A hanging hive falls; otherwise nothing.
  void take_damage(const qstring& kind, std::int32_t amount) override;
  // 4 ticks per frame; "closed" while hanging or falling, else "idle".
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();

  qstring spawn_tag;
  std::int32_t num_spawns = 0;
};

class wasp : public quillon::has_metaclass<quillon::metaclass<wasp, quillon::metaclass<prop>>, character> {
public:
  // Built by the script class: idle, flying, its first look 24 ticks away, facing the player.
  explicit wasp(const gc_ptr<quillon::class_object>& cls);
  explicit wasp(deserializer& in);

  void update() override;
  // 4 ticks per frame; the animation is always "fly".
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

}  // namespace fenmoor::tallow::brindle::monsters
