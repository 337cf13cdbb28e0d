#pragma once
// The player character: the fighter the user plays. It adds the worn shirt and the sprite layers
// that show the player's equipment (shirt, sword kind with sheath, shield, crown, bandages), the
// commands only the player understands ("wear_shirt", "enable_player_control"), its making for a
// level entry from the game's variables and difficulty (hit points, abilities and a carry-over of
// the previous player's hearts, experience, inventory and shirt), the game over when it falls
// without hit points, the tutorial hints of its states, the "crouch" event into the map cell under
// it, and the tint through which the level view draws the world while it sleeps, wakes, is hit or
// is cursed. It wears a pony tail (props/pony_tail.hpp) and is steered by the player controller.
//
// Saved as "brindle::player_character": the humanoid's fields, then "shirt" (a save without it
// wears "orange_shirt").

#include <cstdint>

#include "brindle/humanoid.hpp"
#include "glasswing/color_matrix.hpp"

namespace fenmoor::tallow {
struct spawn_request;
}

namespace fenmoor::tallow::brindle {

class player_character : public fighter {
public:
  player_character(std::int32_t layer, const vector<int, 2>& pixels, std::int64_t flag_id, const qstring& name,
                   std::uint32_t caps);
  explicit player_character(deserializer& in);
  ~player_character() override;

  // A player at a position in pixels, with a new player controller, "friendly", a sword fighter,
  // z 24; registered with the collector.
  static gc_ptr<player_character> create(const vector<int, 2>& pixels, std::int32_t layer, std::int64_t flag_id,
                                         const qstring& name, std::uint32_t caps);
  // The player of a level entry: the sprite set from "player_char_id" ("ravo" unless a string),
  // abilities by entry state, chapter and difficulty, a pony tail, the carry-over from game::player,
  // hit points, and the entry state ("invisible", "hospital" in bed with bandages, "prone"). A
  // "chapter" that is no integer fails ("type error: not an integer") before anything is made.
  static gc_ptr<player_character> create_for_game(const vector<int, 2>& pixels, std::int32_t layer,
                                                  std::int64_t flag_id, const qstring& entry_state);

  // Shows exactly the shirt layer named by `shirt`.
  void update_shirt_layers();
  // The colour matrix the world is drawn through for the game's player: faded while it falls
  // asleep or wakes (with the sleep ability), reddened when hit, blued while cursed.
  static glasswing::color_matrix world_tint();

  void serialize(serializer& out) const override;
  quillon::value get_attribute(const qstring& name) const override;
  void update() override;
  bool command(const qstring& name, const quillon::argument_list& args, const gc_ptr<action>& continuation) override;
  void on_layer_changed() override;
  void set_state(const qstring& name) override;

  qstring shirt;  // the worn shirt's item name; not in the inventory

private:
  // The sword, shield and crown layers by the inventory.
  void update_equipment_layers();
  // Raises "crouch" into the tags of the map cell under the player.
  void raise_crouch();
  void game_over();
  void state_hints();
  // Whether the get-up hint is for this player: able to get up, and not beaten.
  bool may_get_up() const;
};

// Installs the player character as level entry's player creator and its tint as the level view's.
void install_player_character();

}  // namespace fenmoor::tallow::brindle
