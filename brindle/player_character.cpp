/*
 * Creates the player's character for a level entry and adds what sets it apart from other
 * fighters: shirts, equipment layers, hints, the game over and the tint of the world. On entry the
 * new character copies its stats and inventory from the one still held as the current player, then
 * gets its starting points and state. Later, changes of state drive the crouch event, the game
 * over and the hints, while the update keeps the visible equipment in step with the inventory. The
 * last function hands the entry points to the driver and has to run before they are needed.
 */
#include "brindle/player_character.hpp"

#include <algorithm>
#include <array>

#include "brindle/humanoid_names.hpp"
#include "brindle/player_controller.hpp"
#include "brindle/props/pony_tail.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::brindle {

namespace {

const serializable_class_for<player_character> player_character_class("brindle::player_character");

struct player_names {
  qstring shirt{"shirt"};
  qstring orange_shirt{"orange_shirt"};
  qstring wear_shirt{"wear_shirt"};
  qstring enable_player_control{"enable_player_control"};
  qstring chapter{"chapter"};
  qstring player_char_id{"player_char_id"};
  qstring quest_state{"quest_state"};
  qstring player{"player"};
  qstring hospital{"hospital"};
  qstring prelude{"prelude"};
  qstring invisible{"invisible"};
  qstring prone{"prone"};
  qstring bed{"bed"};
  qstring bandages{"bandages"};
  qstring crouch{"crouch"};
  qstring entity{"entity"};
  qstring friendly{"friendly"};
  qstring crown{"crown"};
  // Also the list of layers that update_shirt_layers switches: a shirt missing here would get no
  // layer of its own turned on or off.
  std::array<qstring, 5> shirts{qstring("orange_shirt"), qstring("black_shirt"), qstring("white_shirt"),
                                qstring("black_crop_top"), qstring("blue_crop_top")};
  // Sword items in order of precedence and the layer suffix of each kind.
  std::array<qstring, 5> swords{qstring("holy_sword"), qstring("cursed_sword"), qstring("magic_sword"),
                                qstring("sword"), qstring("zurud_sword")};
  // Runs parallel to swords: row i belongs to item i, so a change to the order of one needs the
  // same change in the other.
  std::array<std::array<qstring, 3>, 5> sword_layers{
      std::array<qstring, 3>{qstring("back_hsword"), qstring("mid_hsword"), qstring("front_hsword")},
      std::array<qstring, 3>{qstring("back_csword"), qstring("mid_csword"), qstring("front_csword")},
      std::array<qstring, 3>{qstring("back_msword"), qstring("mid_msword"), qstring("front_msword")},
      std::array<qstring, 3>{qstring("back_sword"), qstring("mid_sword"), qstring("front_sword")},
      std::array<qstring, 3>{qstring("back_asword"), qstring("mid_asword"), qstring("front_asword")}};
  std::array<qstring, 2> sheath_layers{qstring("sheath"), qstring("back_scabbard")};
  std::array<qstring, 3> shield_layers{qstring("shield"), qstring("mid_shield"), qstring("rear_shield")};
};
const player_names& pnames() {
  static const player_names n;
  return n;
}

using detail::names;

// The abilities a level entry gives, by entry state, chapter and difficulty.
std::uint32_t entry_abilities(const qstring& entry_state, std::int32_t chapter, std::int32_t difficulty) {
  const player_names& p = pnames();
  if (entry_state != p.hospital && entry_state != p.prelude) {
    // Difficulty 1 has to be tested first, or the next line would take it in. Difficulties 0 and 2
    // share the second mask, and 3 upward get the third.
    if (difficulty == 1) return 0x117F;
    if (difficulty <= 2) return 0x17F;
    return 0x1FF;
  }
  bool early = chapter == 1;
  // Chapter 5 counts as early until "quest_state" is the integer 2; a variable of another type
  // counts as early too.
  if (chapter == 5) {
    const quillon::value& q = game::get_game_var(p.quest_state);
    early = !(q.is_int() && q.to_int() == 2);
  }
  // The early masks are those of the line below with the lowest bit cleared, for example 0x11E
  // against 0x11F.
  if (early) return difficulty == 6 ? 0x19E : difficulty == 1 ? 0x111E : 0x11E;
  return difficulty == 6 ? 0x19F : difficulty == 1 ? 0x111F : 0x11F;
}

gc_ptr<character> create_player_for_entry(const spawn_request& spawn) {
  return player_character::create_for_game(spawn.pixels, spawn.layer, spawn.flag_id, spawn.entry_state);
}

glasswing::color_matrix tint() { return player_character::world_tint(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// making

player_character::player_character(std::int32_t layer_, const vector<int, 2>& pixels, std::int64_t flag_id_,
                                   const qstring& name_, std::uint32_t caps_)
    : fighter(nullptr, layer_, pixels, flag_id_, name_, caps_) {}

player_character::player_character(deserializer& in) : fighter(in) {
  // Set before reading, so a save without the field loads with the orange shirt. A newly created
  // player starts with none.
  shirt = pnames().orange_shirt;
  in.optional_field(pnames().shirt, shirt);
}

player_character::~player_character() = default;

gc_ptr<player_character> player_character::create(const vector<int, 2>& pixels, std::int32_t layer_,
                                                  std::int64_t flag_id_, const qstring& name_, std::uint32_t caps_) {
  const gc_ptr<player_character> p = gc_new<player_character>(layer_, pixels, flag_id_, name_, caps_);
  p->shirt = qstring();
  // A sprite shows every layer until told otherwise: without this a new player wears all shirts.
  p->update_shirt_layers();
  p->controller = player_controller::create();
  p->alignment = pnames().friendly;
  p->fighter_type = names().sword;
  p->z = 24;
  return p;
}

gc_ptr<player_character> player_character::create_for_game(const vector<int, 2>& pixels, std::int32_t layer_,
                                                           std::int64_t flag_id_, const qstring& entry_state) {
  const player_names& pn = pnames();
  const std::int32_t chapter = game::get_game_var(pn.chapter).to_int();
  const quillon::value& id = game::get_game_var(pn.player_char_id);
  const qstring sprite_set = id.is_qstring() ? id.to_qstring() : names().ravo;
  // Only this copy is held to 0 to 6; game_over and may_get_up read the global value as it is.
  const std::int32_t difficulty = std::clamp(game::difficulty, 0, 6);
  const bool normal_entry = entry_state != pn.hospital && entry_state != pn.prelude;

  const gc_ptr<player_character> p =
      create(pixels, layer_, flag_id_, sprite_set, entry_abilities(entry_state, chapter, difficulty));
  p->add_child(props::pony_tail_piece::create_chain({floor_div(p->pos.x, 8), floor_div(p->pos.y, 8)}, p->layer, 8));

  // The global still holds the character from before this entry. With none, or one that is not a
  // humanoid, the cast gives null and nothing is carried over.
  if (const auto* before = dynamic_cast<const humanoid*>(game::player.get())) {
    p->mhp = before->mhp;
    p->base_mhp = before->base_mhp;
    // Up to difficulty 2 a new entry heals fully; above that, wounds are carried along.
    p->hp = difficulty > 2 ? before->hp : before->mhp;
    p->xp = before->xp;
    p->heart_pieces = before->heart_pieces;
    p->inventory = before->inventory;
    if (const auto* earlier = dynamic_cast<const player_character*>(before)) p->shirt = earlier->shirt;
    p->update_shirt_layers();
  }

  // Read before the next line stores the new player in the same variable; afterwards it would be
  // true on every entry.
  const bool had_player = detail::truthy(game::get_game_var(pn.player));
  game::get_game_var(pn.player) = quillon::value(gc_ptr<humanoid>(p));
  p->disable_sprite_layer(pn.bandages);

  // Also taken when a player was carried over with maximum hit points of 0 or less, so those who
  // got -1 or 0 below pass through here again at each entry.
  if (!had_player || p->mhp <= 0) {
    if (difficulty >= 1 && difficulty <= 3) {
      // Chapter 1 gives 6 hit points, chapter 3 gives 10.
      p->hp = p->mhp = p->base_mhp = 2 * chapter + 4;
      p->bp = p->mbp = 2048;
    } else {
      // The condition covers the whole "or": -1 for difficulty 0 and for the hospital and prelude
      // entries at any difficulty that gets here, 0 for a normal entry from difficulty 4 up.
      p->hp = p->mhp = p->base_mhp = difficulty == 0 || !normal_entry ? -1 : 0;
      if (difficulty > 0) p->bp = p->mbp = 2048;
    }
  } else if (difficulty > 0) {
    p->bp = p->mbp = 2048;
  }

  if (entry_state == pn.invisible) {
    p->set_state(pn.invisible);
  } else if (entry_state == pn.hospital) {
    // The bandages were switched off above for every entry, so this one has to switch them on
    // again.
    p->enable_sprite_layer(pn.bandages, true);
    p->set_state(pn.bed);
  } else if (entry_state == pn.prone) {
    p->set_state(pn.prone);
    // Follows set_state, so that the phase chosen here is the one that stays after the change of
    // state.
    p->phase = 4;
  }
  p->z += 1;
  return p;
}

// ---------------------------------------------------------------------------------------------
// saved form and attributes

void player_character::serialize(serializer& out) const {
  fighter::serialize(out);
  out.field(pnames().shirt, shirt);
}

quillon::value player_character::get_attribute(const qstring& name) const {
  if (name == pnames().shirt) return quillon::value(shirt);
  return fighter::get_attribute(name);
}

// ---------------------------------------------------------------------------------------------
// layers

void player_character::update_shirt_layers() {
  for (const qstring& s : pnames().shirts) enable_sprite_layer(s, s == shirt);
}

void player_character::update_equipment_layers() {
  const player_names& pn = pnames();
  // The size of the list stands for "no sword": no row matches 5, so all sword layers go off, and
  // the sheath test below fails as well. The first item found wins: with both "magic_sword" and
  // "sword" carried, kind is 2 and only the third row shows.
  std::size_t kind = pn.swords.size();
  for (std::size_t i = 0; i < pn.swords.size(); ++i) {
    if (item_count(pn.swords[i]) != 0) {
      kind = i;
      break;
    }
  }
  for (std::size_t i = 0; i < pn.sword_layers.size(); ++i)
    for (const qstring& l : pn.sword_layers[i]) enable_sprite_layer(l, i == kind);
  for (const qstring& l : pn.sheath_layers) enable_sprite_layer(l, kind < pn.swords.size());
  const bool shield = item_count(names().shield) != 0;
  for (const qstring& l : pn.shield_layers) enable_sprite_layer(l, shield);
  enable_sprite_layer(pn.crown, item_count(pn.crown) != 0);
}

void player_character::update() {
  const gc_ptr<player_character> self(this);
  fighter::update();
  // Done on every update rather than when items change, so whatever alters the inventory needs no
  // call of its own to keep the sprite right.
  update_equipment_layers();
  // Knocked down, the world fades out as the player dozes off: the way up stays on screen for as
  // long as the player lies there, past a hint's usual time and in a game loaded in that state,
  // where no change of state opens it.
  if (game::player.get() == this && state == names().fallen && may_get_up()) hold_hint(qstring("get_up"));
}

void player_character::on_layer_changed() {
  fighter::on_layer_changed();
  invincibility_frames = 64;
}

// ---------------------------------------------------------------------------------------------
// commands

bool player_character::command(const qstring& name, const quillon::argument_list& args,
                               const gc_ptr<action>& continuation) {
  const player_names& pn = pnames();
  if (name == pn.wear_shirt) {
    const qstring next = args.positional().at(0).to_qstring();
    // The old shirt goes back before the new one is taken, so putting on the shirt already worn
    // adds one and removes one, leaving the count as it was. An empty name just takes the shirt
    // off.
    if (!shirt.empty()) gain_item(shirt, 1);
    shirt = next;
    if (!shirt.empty()) lose_item(shirt, 1);
    update_shirt_layers();
    return true;
  }
  if (name == pn.enable_player_control) {
    controller = player_controller::create();
    return true;
  }
  return fighter::command(name, args, continuation);
}

// ---------------------------------------------------------------------------------------------
// states

void player_character::set_state(const qstring& name) {
  const detail::humanoid_names& n = names();
  // Asking for the current state does nothing, so repeated requests neither raise the crouch event
  // again nor open a second game over.
  if (name == state) return;
  const gc_ptr<player_character> self(this);
  fighter::set_state(name);
  if (name == n.duck) raise_crouch();
  if ((name == n.fallen || name == n.dead_and_gone) && hp <= 0 && (caps & abilities::game_over) != 0) game_over();
  // Comes last, because the hints look at the state now in force. Other characters of this class
  // must not touch the player's hints.
  if (game::player.get() == this) state_hints();
}

// Tells the level's scripts that the player crouched, through the event table of each tag on the
// player's last known cell. Without a level or a tile map nothing happens.
void player_character::raise_crouch() {
  const player_names& pn = pnames();
  const gc_ptr<level> l = game::get_current_level();
  if (!l || !game::current_tile_map) return;
  const gc_ptr<event> e = make_event(pn.crouch);
  e->set_argument(pn.entity, quillon::value(gc_ptr<humanoid>(this)));
  const map_cell cell = game::current_tile_map.lock()->get_cell(game::last_player_cell, game::last_player_layer);
  for (const auto& tag : cell.tags) {
    // The tags are filled from the front, so the first empty name ends the list.
    if (tag[0].empty()) break;
    l->get_tag_event_table(tag[0]).handle(e);
  }
}

// The border lies between 4 and 5: up to 4 the snapshot is marked for restoring, above it the
// saved game is removed. If the removal fails, the error is logged and the slot is still made
// inactive, so the game over goes ahead.
void player_character::game_over() {
  const std::int32_t difficulty = game::difficulty;
  if (difficulty > 4) {
    try {
      game::current_slot.remove();
    } catch (const std::exception&) {
      log_error("Could not remove the saved game after the game over.");
    }
    game::save_slot_active = false;
  }
  game::in_play = false;
  // The game-over plate stands alone: a hint showing as the game ended goes (one at the way in of a
  // level stayed over the plate); the scripts show none to a player lying beaten.
  close_hint_bubbles(qstring());
  game::restore_snapshot_on_game_over = difficulty <= 4;
  const gc_ptr<image_overlay> overlay = image_overlay::create("game_over.2", {0, 0}, {0, 0}, 131072);
  overlay->scale /= 2;
  overlays().push_back(overlay);
}

// Difficulty 0 skips the hit point test, since a player made there starts at -1 and could
// otherwise never rise.
bool player_character::may_get_up() const {
  return (caps & abilities::get_up) != 0 && (game::difficulty == 0 || hp > 0);
}

void player_character::state_hints() {
  const detail::humanoid_names& n = names();
  const qstring attack("attack"), draw("draw"), climb("climb"), get_up("get_up");
  if (state == n.fallen) {
    if (may_get_up()) show_hint(get_up);
  } else if (state == n.attack || state == n.jump_attack) {
    dismiss_hint(attack);
  } else if (state == n.draw) {
    dismiss_hint(draw);
    // Drawing the weapon leads on to the next lesson: the attack hint opens here and is dismissed
    // by the first attack.
    show_hint(attack);
  } else if (state == n.climb) {
    dismiss_hint(climb);
  } else if (state == n.hang) {
    show_hint(climb);
  }
  // Runs for every state but hanging, so the climb hint also goes when the player lets go instead
  // of climbing.
  if (state != n.hang) close_hint_bubbles(climb);
}

// ---------------------------------------------------------------------------------------------
// the world tint

glasswing::color_matrix player_character::world_tint() {
  const detail::humanoid_names& n = names();
  glasswing::color_matrix m = glasswing::color_matrix::identity();
  const auto* p = dynamic_cast<const humanoid*>(game::player.get());
  if (!p) return m;
  if (p->is_lying_down() && (p->caps & abilities::sleep) != 0) {
    // Prone brightens with the frame, the other lying states darken: frame 100 gives 100 when
    // prone and 155 otherwise. The clamp holds the result once the frame passes 255.
    const std::int32_t v = std::clamp(p->state == n.prone ? p->frame : 255 - p->frame, 0, 255);
    m = glasswing::color_matrix::diagonal(v, v, v);
  }
  const auto cursed = p->status_effects.find(n.cursed);
  // Multiplied onto the dimming, so both show together. A hit takes precedence over the curse, and
  // a curse entry that has run down to 0 no longer tints.
  if (p->state == n.hit)
    m = m * glasswing::color_matrix::diagonal(255, 128, 128);
  else if (cursed != p->status_effects.end() && cursed->second != 0)
    m = m * glasswing::color_matrix::diagonal(128, 32, 255);
  return m;
}

void install_player_character() {
  set_player_creator(&create_player_for_entry);
  // A save whose player is another kind of character (the stand-in of a build without this
  // player) cannot go on: the scripts speak to the player as this class.
  set_saved_player_check([](const character& c) { return dynamic_cast<const player_character*>(&c) != nullptr; });
  set_world_tint(&tint);
}

}  // namespace fenmoor::tallow::brindle
