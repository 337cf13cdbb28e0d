#pragma once
// Passages whose opening follows a condition.
//
//   grate  spawn codes "phgrate" (lying flat, slides along x), "pvgrate" (upright, along y) and
//          "ptvgrate" (upright and tall): a solid grate that slides open (two tiles in 64 ticks,
//          three in 96 when tall, towards negative x or y) while a game variable is true, or false
//          when the map word starts with "~", and slides shut otherwise. A slide always finishes
//          before the variable is looked at again. Saved as the prop, then the variable name and the
//          axis (unnamed), "tall" and "negated" (both false when absent).
//   hole   spawn code "dh": an opening in the back wall the player steps into (use, from the layer in
//          front) and out of (interact, from inside). It closes, over 40 ticks, while its condition
//          ("!in_combat()" from the map) is false, and reopens when it turns true. Saved as the
//          prop, then the condition's expression tree (unnamed), validated on reading.

#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/script/expression.hpp"

namespace fenmoor::tallow {
struct map_object;
}

namespace fenmoor::tallow::brindle::props {

class grate : public prop {
public:
  grate(std::int32_t layer, std::int64_t flag_id);
  explicit grate(deserializer& in);

  // Builds a grate from a map object's text ("~name" negated), places it at the offset (pixels)
  // and answers it.
  static gc_ptr<grate> create(const map_object& object, const vector<int, 2>& offset, const qstring& text,
                              std::int32_t axis, bool tall);
  // The variable name and negation a map text stands for.
  static std::pair<qstring, bool> parse_text(const qstring& text);

  void serialize(serializer& out) const override;
  void update() override;
  // Always restarts the state clock; the animation stays "idle".
  void set_state(const qstring& name) override;

  // Whether the grate is wanted open now.
  bool wanted_open() const;

  qstring var_name;
  std::int32_t axis = 0;
  bool tall = false;
  bool negated = false;
};

class hole : public prop {
public:
  hole(std::int32_t layer, std::int64_t flag_id);
  explicit hole(deserializer& in);

  void serialize(serializer& out) const override;
  void update() override;
  // From inside: when "opened" and on layer 1 or more, the player steps out to layer - 1.
  bool interact(const gc_ptr<character>& actor) override;
  // From the front: the player steps onto the hole's layer and the hole is "opened" at once,
  // whatever it was.
  bool try_use() override;
  std::int32_t draw_depth() const override { return 0; }
  // Always restarts the state clock; the animation name is left alone.
  void set_state(const qstring& name) override;

  expression condition;
};

}  // namespace fenmoor::tallow::brindle::props
