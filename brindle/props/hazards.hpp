#pragma once
// Hazards and obstacles of the levels.
//
//   gargoyle       "pgargoyle", "pgargoyle_offset" (8 pixels lower): after 129 idle ticks it looks
//                  half a tile behind to eight and a half tiles in front for anything friendly,
//                  glows for 16 ticks (light radius 8 x frame) and spits a fireball.
//   volcano        script class "volcano": erupts every 129 ticks, four lava chunks 20 ticks later.
//   sinking_sand   "pssand" and script class "sinking_sand": a solid block; the signal "sink"
//                  lowers it one unit per tick, shaking, and removes it after 256 ticks; "vanish"
//                  removes it at once. It always shows "idle".
//   slime_drip     script class "slime_drip": drips its class's `missile_type` every 65 to 128
//                  ticks, 32 ticks after starting to drip.
//   slime_barrier  "bs", "psbarrier": a solid wall that any hit removes.
//
// Gargoyles and volcanoes restart their clock on every state change, the current state included.
// Class ids: "brindle::props::gargoyle", "::fenmoor::tallow::brindle::props::volcano",
// "brindle::props::sinking_sand", "brindle::props::slime_drip", "brindle::props::slime_barrier".

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class gargoyle : public prop {
public:
  gargoyle(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit gargoyle(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  std::uint32_t light_color() const override;
  std::int32_t light_radius() const override;
  void set_state(const qstring& name) override;
};

class volcano : public quillon::has_metaclass<quillon::metaclass<volcano, quillon::metaclass<prop>>, prop> {
public:
  // Built by the script class: a random start of the clock below 96.
  explicit volcano(const gc_ptr<quillon::class_object>& cls);
  explicit volcano(deserializer& in);

  void serialize(serializer& out) const override;
  // The class's members are set as for any prop, and the clock keeps its random start.
  void init_from_arguments(const gc_ptr<quillon::execution_context>& context, const quillon::argument_list& args) override;
  void update() override;
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class sinking_sand : public quillon::has_metaclass<quillon::metaclass<sinking_sand, quillon::metaclass<prop>>, prop> {
public:
  sinking_sand(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit sinking_sand(const gc_ptr<quillon::class_object>& cls);
  explicit sinking_sand(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  bool handle_signal(const qstring& name) override;
  void set_state(const qstring& name) override;

  static gc_ptr<quillon::class_object> make_class();
};

class slime_drip : public quillon::has_metaclass<quillon::metaclass<slime_drip, quillon::metaclass<prop>>, prop> {
public:
  // Built by the script class: a random start of the clock below 128, 8 ticks per frame.
  explicit slime_drip(const gc_ptr<quillon::class_object>& cls);
  explicit slime_drip(deserializer& in);

  void init_from_arguments(const gc_ptr<quillon::execution_context>& context, const quillon::argument_list& args) override;
  void update() override;
  // The class's `missile_type` ("slime_drop" without a class).
  qstring missile_type() const;

  static gc_ptr<quillon::class_object> make_class();
};

class slime_barrier : public prop {
public:
  slime_barrier(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id);
  explicit slime_barrier(deserializer& in);

  void take_damage(const qstring& kind, std::int32_t amount) override;
};

}  // namespace fenmoor::tallow::brindle::props
