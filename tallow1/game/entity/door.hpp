#pragma once
// Doors join a map layer and the layer behind it. The player who uses a door steps through into
// the door's layer; the player standing in the door's layer who interacts with it steps back out to
// the layer in front, which needs the door's key item when it has one (the key is kept). Doors are
// plain entities (no script class, animation or hit zones), placed by the spawn code "dd" whose
// parameter text holds "k=<key>" and "s=<sprite>" assignments separated by '&'.
//
// Saved as "door": the entity fields, then sprite, keep_visible, key, hide_ticks and no_sprite
// without names.

#include <cstdint>
#include <string_view>

#include "tallow1/game/entity/entity.hpp"

namespace fenmoor::tallow {

class door : public entity {
public:
  // A door at (0, 0) pixels on a layer with a map-object id: collidable, persistent, splash.
  door(std::int32_t layer, std::int64_t flag_id, const qstring& key, const qstring& sprite);
  explicit door(deserializer& in);
  ~door() override;

  void serialize(serializer& out) const override;
  // The sprite's "closed" animation; nothing without a sprite or while hidden.
  void draw(const vector<int, 2>& position) override;
  // Counts hide_ticks down.
  void update() override;
  bool interaction_priority() const override { return true; }
  // Out to the layer in front (key checked; "locked" when missing).
  bool interact(const gc_ptr<character>& actor) override;
  // In to the door's layer (never checks the key).
  bool try_use() override;
  std::int32_t draw_depth() const override { return 0; }
  // 32 x 64 pixels, the position 16 pixels below the top.
  box<int, 2> local_bounds(const vector<int, 2>& position) const override;

  qstring sprite;
  bool keep_visible = false;
  qstring key;
  std::int32_t hide_ticks = 0;
  bool no_sprite = true;
};

// The key and the sprite of a "dd" parameter text.
struct door_parameters {
  qstring key;
  qstring sprite;
};
door_parameters parse_door_parameters(std::string_view text);

}  // namespace fenmoor::tallow
