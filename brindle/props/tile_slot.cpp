/*
 * Lets the player move puzzle tiles between the inventory and a slot in the level, in both
 * directions. The first sprite's id is the only record of the held tile, so empty(), the "tile"
 * attribute, interact() and use_tile() all read or change that one value. Both directions end in
 * hold(), which swaps the sprite and announces the change. The spawn function fills in the sprite
 * before it places the slot.
 */
#include "brindle/props/tile_slot.hpp"

#include "brindle/game_link.hpp"
#include "brindle/props/device_names.hpp"
#include "brindle/props/switches.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/system_commands.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor::tallow::brindle::props {
namespace {

using detail::names;

const serializable_class_for<tile_slot> tile_slot_class("brindle::props::tile_slot");

class spawn_tile_slot : public spawn_function {
public:
  spawn_tile_slot() : spawn_function(qstring("ptslot")) {}
  void spawn(const map_object& object) override {
    const gc_ptr<tile_slot> s = gc_new<tile_slot>(object.layer, object.flag_id);
    s->remove_flags(entity_flags::pushable);
    // empty() compares against "tile_null", so a map object without a parameter gets that id, not
    // an empty string.
    s->sprites.front().sprite_id = object.parameter.empty() ? names().tile_null : object.parameter;
    s->update_bounds();
    s->set_state(names().idle);
    object.place(s);
  }
};
const spawn_tile_slot ptslot_spawner;

struct use_tile_registration {
  use_tile_registration() {
    game::register_command_extension(qstring("use_tile"), [](const quillon::argument_list& args, const gc_ptr<action>&) {
      return use_tile(args);
    });
  }
};
const use_tile_registration use_tile_command;

}  // namespace

tile_slot::tile_slot(std::int32_t layer_, std::int64_t flag_id_) : prop(vector<int, 2>{0, 0}, layer_, flag_id_) {}

tile_slot::tile_slot(deserializer& in) : prop(in) {}

void tile_slot::serialize(serializer& out) const { prop::serialize(out); }

bool tile_slot::empty() const { return sprites.front().sprite_id == names().tile_null; }

quillon::value tile_slot::get_attribute(const qstring& name) const {
  if (name == names().tile) return quillon::value(empty() ? qstring() : sprites.front().sprite_id);
  return prop::get_attribute(name);
}

void tile_slot::update() { set_state(is_phantasmal_phase(zone_phase_under(*this)) ? names().on : names().off); }

// Also empties the slot when given "tile_null". The sprite changes before the event goes out, so a
// script that handles "trigger" and reads "tile" sees the new content.
void tile_slot::hold(const qstring& tile) {
  sprites.front().sprite_id = tile;
  update_bounds();
  send_event(names().trigger);
  play_sound(names().tile_click);
}

bool tile_slot::interact(const gc_ptr<character>&) {
  // Holds a reference for the whole call, so the slot outlives anything the item gain or the
  // "trigger" event sets off.
  const gc_ptr<tile_slot> self(this);
  if (empty()) {
    game::current_inventory_item = 0;
    return true;
  }
  const gc_ptr<character> player = game_link::player();
  // A tile the inventory refuses (no such item type) stays in the slot.
  if (!player || player->gain_item(sprites.front().sprite_id, 1) <= 0) return true;
  // Comes after gain_item, which still needs the tile's name from the sprite.
  hold(names().tile_null);
  return true;
}

bool use_tile(const quillon::argument_list& args) {
  const gc_ptr<character> player = game_link::player();
  if (!player) return true;
  for (const gc_ptr<entity>& e : player->find_overlapping(player->layer)) {
    const gc_ptr<tile_slot> slot = dynamic_pointer_cast<tile_slot>(e);
    if (!slot) continue;
    const qstring tile = args.positional().at(0).to_qstring();
    // The first slot found settles the command: if it is filled, the player keeps the tile and no
    // other overlapping slot is tried.
    if (slot->empty()) {
      player->lose_item(tile, 1);
      slot->hold(tile);
    }
    return true;
  }
  static const qstring speak("speak");
  player->command(speak, quillon::argument_list(quillon::value(istring("I can't use that here."))), nullptr);
  return true;
}

}  // namespace fenmoor::tallow::brindle::props
