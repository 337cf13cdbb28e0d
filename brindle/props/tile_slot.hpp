#pragma once
// A socket of a tile puzzle, spawn code "ptslot" (word 1: the tile it starts with). The tile it holds
// is its sprite set, named after the tile's item type; "tile_null" is empty. Interacting with a
// filled slot moves its tile into the player's inventory; the game command "use_tile" (run by a
// tile item's use) puts a tile from the inventory into an empty slot the player stands at. Every
// change sends the slot the event "trigger", so level scripts can check the puzzle through each
// slot's script attribute "tile". It shows "on" while its zone is phantasmal, else "off".
// Saved as the prop.

#include "tallow1/game/entity/prop.hpp"

namespace fenmoor::tallow::brindle::props {

class tile_slot : public prop {
public:
  tile_slot(std::int32_t layer, std::int64_t flag_id);
  explicit tile_slot(deserializer& in);

  void serialize(serializer& out) const override;
  // "tile": the held tile's name, "" when empty; anything else as the prop.
  quillon::value get_attribute(const qstring& name) const override;
  // "on" while the zone's phase is in 128..383. Does not run the prop's update.
  void update() override;
  // Empty: opens the player's inventory at item 0. Filled: the tile goes to the player (only when
  // the inventory takes it), the slot empties, "trigger", click.
  bool interact(const gc_ptr<character>& actor) override;
  std::int32_t draw_depth() const override { return 0; }

  bool empty() const;
  // Puts the tile in: the sprite set, "trigger", click.
  void hold(const qstring& tile);
};

// The game command "use_tile" with the tile's name: the first tile slot overlapping the player on
// its layer takes the tile from the inventory when it is empty; with no slot there the player says
// "I can't use that here.". The name is read only once a slot is found (a missing one then fails
// with the argument list's out-of-range error). Always done at once.
bool use_tile(const quillon::argument_list& args);

}  // namespace fenmoor::tallow::brindle::props
