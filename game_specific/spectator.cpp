/*
 * Places arena spectators and drives their animation from an excitement counter that runs down.
 * Static registrations connect two map spawn names and two scene commands to this code. A scene
 * command goes through rouse_crowd, which plays the roar, finds the spectators of the active zone
 * and passes the command to them. Their command method raises the counter or throws a coin, and
 * update spends the counter tick by tick. Before a throw, the coins of earlier throws are swept
 * from the player's layer.
 */
#include "game_specific/spectator.hpp"

#include <string>

#include "audio/sound.hpp"
#include "core/serialization/serializable_class.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/system_commands.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/entity/pickup.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow::wendlark::npcs {
namespace {

struct crowd_names {
  qstring idle{"idle"}, cheer{"cheer"}, cheer_wild{"cheer_wild"}, throw_coin{"throw_coin"}, coin{"coin"},
      side{"side"}, excitement{"excitement"}, spectator{"spectator"}, chapter{"chapter"},
      skeleton_spectator{"skeleton_spectator"}, roar{"crowd-cheering-outside-01"};
};
// Built on first call, so code that runs during static initialisation can use the names whatever
// the order of the objects.
const crowd_names& crowd() {
  static const crowd_names n;
  return n;
}

const serializable_class_for<spectator> spectator_class("wendlark::npcs::spectator");

}  // namespace

namespace spectator_detail {
namespace {

void spawn_spectator(const map_object& object, std::int32_t side) {
  const crowd_names& n = crowd();
  const gc_ptr<spectator> s = gc_new<spectator>(object.layer, object.flag_id, side);
  // The sprite is chosen before update_bounds and place, so the spectator enters the map already
  // dressed.
  s->sprites.front().sprite_id = game::get_game_var(n.chapter) == quillon::value(7)
                                     ? n.skeleton_spectator
                                     : qstring(("arena_spectator" + std::to_string(fenmoor::random(4))).c_str());
  s->update_bounds();
  s->script_id = n.spectator;
  s->humanoid::set_state(n.idle);
  object.place(s);
}

class spawn_xspecl final : public spawn_function {
public:
  spawn_xspecl() : spawn_function(qstring("xspecl")) {}
  void spawn(const map_object& object) override { spawn_spectator(object, 0); }
};
class spawn_xspecr final : public spawn_function {
public:
  spawn_xspecr() : spawn_function(qstring("xspecr")) {}
  void spawn(const map_object& object) override { spawn_spectator(object, 1); }
};
const spawn_xspecl xspecl_spawner;
const spawn_xspecr xspecr_spawner;
// The crowd throws coins when a scene tells it to.
const sprite_declaration xspecl_sprites("xspecl", {qstring("coin")});
const sprite_declaration xspecr_sprites("xspecr", {qstring("coin")});

struct crowd_commands {
  crowd_commands() {
    game::register_command_extension(qstring("spectators_throw_coins"),
                                     [](const quillon::argument_list&, const gc_ptr<action>&) {
                                       // throw_coin reads no arguments, so the scene's are
                                       // dropped; cheer below needs them for the side.
                                       rouse_crowd(crowd().throw_coin, quillon::argument_list());
                                       return true;
                                     });
    game::register_command_extension(qstring("spectators_cheer"),
                                     [](const quillon::argument_list& args, const gc_ptr<action>&) {
                                       rouse_crowd(crowd().cheer, args);
                                       return true;
                                     });
  }
};
const crowd_commands crowd_commands_registration;

}  // namespace
}  // namespace spectator_detail

spectator::spectator(std::int32_t layer_, std::int64_t flag_id_, std::int32_t side_) : humanoid(nullptr), side(side_) {
  layer = layer_;
  flag_id = flag_id_;
}

spectator::spectator(deserializer& in) : humanoid(in) {
  in.field(crowd().side, side);
  in.optional_field(crowd().excitement, excitement);
}

spectator::~spectator() = default;

void spectator::serialize(serializer& out) const {
  humanoid::serialize(out);
  out.field(crowd().side, side);
  out.field(crowd().excitement, excitement);
}

void spectator::update() {
  // Holds a reference for the whole method, because fields are still used after character::update
  // returns.
  const gc_ptr<spectator> self(this);
  const crowd_names& n = crowd();
  // Runs first, so that the animation chosen from the excitement below is the one that stands.
  character::update();
  // From 2048 the wild phase takes 512 updates down to 1024, then the plain cheer takes 1024 more
  // to reach 0: 1536 in all.
  if (excitement > 1024) {
    animation = n.cheer_wild;
    excitement -= 2;
  } else if (excitement != 0) {
    animation = n.cheer;
    excitement -= 1;
  } else {
    animation = n.idle;
  }
}

bool spectator::command(const qstring& name_, const quillon::argument_list& args, const gc_ptr<action>& continuation) {
  const crowd_names& n = crowd();
  if (name_ == n.cheer) {
    // Cheers add up: two for the spectator's own side give 1024, still a plain cheer, and a third
    // before it calms turns it wild.
    excitement += args.get(0).to_int() == side ? 512 : 256;
    return true;
  }
  if (name_ == n.throw_coin) {
    // Set, not added, so repeated throws restart the same 1536 updates instead of prolonging them.
    excitement = 2048;
    // rouse_crowd picks spectators one layer behind the player, so layer + 1 is the player's own
    // layer, the one that is swept. The flag id of -1 is the mark by which the sweep knows a
    // thrown coin.
    const gc_ptr<pickup> coin = make_pickup(pos.floor_eighth(), layer + 1, -1, n.coin);
    coin->enter_current_level();
    coin->update_chunk_bounds();
    return true;
  }
  return humanoid::command(name_, args, continuation);
}

namespace {

// The coins an earlier throw left lying on the layer (the crowd's coins belong to no map object):
// the level keeps them, and so does the saved game, so without this every visit that ends in a
// throw would add a crowdful of coins to both for good. A coin the player picked up is in the
// inventory and stays there.
void sweep_thrown_coins(level_state& level, std::int32_t layer) {
  const vector<int, 2> size = level.map_size() * 256;
  // Reaches a whole map size beyond each edge, so coins thrown past the border are found too: for
  // a size of 2560 the range is -2560 to 5120.
  const box<int, 2> whole{{-size.x, -size.y}, {2 * size.x, 2 * size.y}};
  const std::vector<gc_ptr<entity>> lying = level.entities_in_box(layer, whole, [](const gc_ptr<entity>& e) {
    const auto* coin = dynamic_cast<const pickup*>(e.get());
    // All three conditions are needed: a coin with a flag id of 0 or more belongs to the map and
    // stays.
    return coin && coin->flag_id < 0 && coin->type == crowd().coin;
  });
  // Removal waits until the search has returned its list, so the level is not changed while it is
  // being searched.
  for (const gc_ptr<entity>& coin : lying) coin->remove_from_world();
}

}  // namespace

void rouse_crowd(const qstring& command, const quillon::argument_list& args) {
  // Comes before the checks, so the roar is heard even when there is no level, player or
  // spectator.
  if (const sound_ptr roar = get_sound(crowd().roar)) roar->play_variant(255, qstring(), false);
  const gc_ptr<game_state> g = get_game();
  const gc_ptr<level_state> level = g ? g->current_level_state : nullptr;
  const gc_ptr<character> player = game::get_player_character();
  if (!level || !player) return;
  // Zone bounds are in cells, 256 units each; the depth range is dropped because the layer is
  // given separately in the search.
  const box<int, 3> cells = level->get_zone_info(game::get_active_zone()).bounds;
  const box<int, 2> area = box<int, 2>{{cells.min.x, cells.min.y}, {cells.max.x, cells.max.y}} * 256;
  const std::vector<gc_ptr<entity>> crowd_found = level->entities_in_box(
      player->layer - 1, area, [](const gc_ptr<entity>& e) { return dynamic_cast<const spectator*>(e.get()) != nullptr; });
  // Must precede the loop below, or the new coins would be swept along with the old. Skipped when
  // no spectator will throw, so the old coins then stay.
  if (command == crowd().throw_coin && !crowd_found.empty()) sweep_thrown_coins(*level, player->layer);
  // Walks the list found earlier, so coins entering the level meanwhile do not disturb the loop.
  // Both crowd commands finish at once, hence no continuation.
  for (const gc_ptr<entity>& e : crowd_found) e->command(command, args, nullptr);
}

}  // namespace fenmoor::tallow::wendlark::npcs
