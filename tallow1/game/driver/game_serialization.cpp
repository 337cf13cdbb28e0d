/*
 * Turns the game in progress into a byte stream and back. encode_game and decode_game set up the
 * stream and its object tables, then call serialize and deserialize, which go through the fields
 * in one fixed order; a change to one side needs the matching change on the other. The data comes
 * partly from the current game_state and partly from the driver's global variables, and a game
 * must already exist before either direction runs. Reading overwrites that game in place, field by
 * field, and install_game makes it the running one at the end. Fields that some streams lack are
 * read as optional, and fields no longer written are skipped.
 */
#include "tallow1/game/driver/game_serialization.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "quillon/global_context.hpp"
#include "quillon/saved_value.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/text_messages.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/map_cell.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::game {


namespace {

// The stand-in player of a game without content (make_plain_player) is a plain character: it is
// saved with the game like any player.
const serializable_class_for<character> plain_character_class("::fenmoor::tallow::character");

// Upper end of the range deserialize clamps to: a stored 9 becomes 6 and a stored -1 becomes 0.
constexpr std::int32_t max_difficulty = 6;

// Writer and reader take their names from this one table, so they cannot drift apart in spelling.
// Some names, such as chaos_key and speech_bubbles, are used only by the reader, to skip fields
// that serialize does not write.
struct game_field_names {
  qstring player{"player"}, difficulty{"difficulty"}, current_inventory_item{"current_inventory_item"},
      global_context{"global_context"}, frame{"frame"}, camera{"camera"}, level_states{"level_states"},
      current_level_state{"current_level_state"}, game_vars{"game_vars"}, chaos_key{"chaos_key"},
      chaos_override_value{"chaos_override_value"}, player_character{"player_character"},
      active_zone{"active_zone"}, outer_active_zone{"outer_active_zone"}, area_name{"area_name"},
      speech_bubbles{"speech_bubbles"}, viewed_text{"viewed_text"}, text_id{"text_id"}, style{"style"},
      chained{"chained"}, scroll_pos{"scroll_pos"}, subscroll{"subscroll"}, water_level{"water_level"},
      combat_flag{"combat_flag"}, force_combat_flag{"force_combat_flag"}, combatants{"combatants"},
      combat_name{"combat_name"}, cutscene_depth{"cutscene_depth"}, cutscene_music{"cutscene_music"},
      brightness{"brightness"}, target_brightness{"target_brightness"}, delta_brightness{"delta_brightness"},
      loudness{"loudness"}, target_loudness{"target_loudness"}, delta_loudness{"delta_loudness"},
      base_ambient_light{"base_ambient_light"}, fade_action{"fade_action"},
      camera_scroll_action{"camera_scroll_action"}, max_sequential_entity_id{"max_sequential_entity_id"},
      slow_mode{"slow_mode"}, next_frame_actions{"next_frame_actions"};
};

const game_field_names& game_serialization_name_table() {
  // Built on first use, which avoids depending on the order in which static objects of different
  // source files are initialized.
  static const game_field_names n;
  return n;
}

// The local pointer ends with the call, so the returned reference is good only while the game
// itself stays in place.
game_state& require_state() {
  const gc_ptr<game_state> g = get_game();
  if (!g) FENMOOR_THROW(data_error("No game is running."));
  return *g;
}

template <class T>
void write_object_list(serializer& out, const std::vector<gc_ptr<T>>& list) {
  // No count is stored; read_object_list goes on until it meets the end of the array.
  out.encoder().begin_array();
  for (const gc_ptr<T>& o : list) out.write_object(o);
  out.encoder().end_array();
}

template <class T>
std::vector<gc_ptr<T>> read_object_list(deserializer& in) {
  // Fills a new list, so the caller's assignment replaces the old contents instead of adding to
  // them.
  std::vector<gc_ptr<T>> list;
  in.decoder().begin_array();
  while (!in.decoder().next_is_end()) list.push_back(in.read_object_as<T>());
  in.decoder().end_array();
  return list;
}

void write_viewed_text(serializer& out) {
  const game_field_names& n = game_serialization_name_table();
  const viewed_text& v = get_viewed_text();
  out.write_field_name(n.viewed_text);
  // The array around the fields is also what tells this layout from the older one, which
  // read_viewed_text recognizes by its missing array.
  out.encoder().begin_array();
  out.field(n.text_id, v.text_id);
  out.field(n.style, v.style);
  out.field(n.chained, v.chained);
  out.field(n.scroll_pos, v.scroll_pos);
  out.field(n.subscroll, v.subscroll);
  out.encoder().end_array();
}

void read_viewed_text(deserializer& in) {
  const game_field_names& n = game_serialization_name_table();
  viewed_text& v = get_viewed_text();
  in.expect_field(n.viewed_text);
  if (in.decoder().next_is_array()) {
    in.decoder().begin_array();
    in.field(n.text_id, v.text_id);
    in.field(n.style, v.style);
    in.field(n.chained, v.chained);
    in.optional_field(n.scroll_pos, v.scroll_pos);
    in.optional_field(n.subscroll, v.subscroll);
    in.decoder().end_array();
  } else {
    // Older layout: the text id and the continuation, bare.
    in.read(v.text_id);
    v.chained = in.read_object_as<action>();
  }
  // Has to come before load_book_text below, which works with this name.
  check_saved_name(v.text_id);
  // Loading the pages starts the screen at its top; the saved game goes on where it was.
  const std::int32_t scroll_pos = v.scroll_pos, subscroll = v.subscroll;
  // Kept for comparison, because loading may leave a different text id behind. The saved scroll
  // position is put back only if the same, non-empty text is still shown; for another text it
  // would mean nothing.
  const qstring text_id = v.text_id;
  load_book_text();
  if (v.text_id == text_id && !text_id.empty()) {
    v.scroll_pos = scroll_pos;
    v.subscroll = subscroll;
  }
}

void write_level_states(serializer& out, const game_state& g) {
  out.write_field_name(game_serialization_name_table().level_states);
  out.encoder().begin_array();
  // Going by key makes the order in the stream independent of the map's own order. Each entry is a
  // small array of its own, the level's name followed by its state.
  for (const auto* entry : sorted_by_key(g.level_states)) {
    out.encoder().begin_array();
    out.write(entry->first);
    out.write_object(entry->second);
    out.encoder().end_array();
  }
  out.encoder().end_array();
}

void read_level_states(deserializer& in, game_state& g) {
  // States of the game being replaced must go first, since try_emplace below would keep an old
  // entry in preference to the one read.
  g.level_states.clear();
  in.expect_field(game_serialization_name_table().level_states);
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    d.begin_array();
    qstring name;
    in.read(name);
    gc_ptr<level_state> state = in.read_object_as<level_state>();
    d.end_array();
    // A pair whose state comes back null is left out as well, so the map gains no null states
    // here.
    if (state) g.level_states.try_emplace(name, std::move(state));  // a name met again is dropped
  }
  d.end_array();
}

// Whether the map cell is a whole block of ground: its tiles' edges run along its whole top and
// down a whole side (a slope or a ledge does not).
bool whole_block(const map_cell& c) {
  // Both bits must be set: a summary of 17 passes, while 1 or 16 alone does not. A cell that
  // depends on the phase is never taken for a whole block, whatever its summary says.
  constexpr std::uint8_t whole_top = 1, whole_side = 16;
  const std::uint8_t summary = c.edge_summary[0];
  return !c.phase_dependent && (summary & whole_top) && (summary & whole_side);
}

// A player saved inside the ground (by an older build, on a map whose ground lay elsewhere) cannot
// move: it is put in the first free cell above, where it stands or falls as in play.
void lift_player_out_of_the_ground(level_state& level, character& p) {
  vector<int, 2> cell = p.pos.floor_div256();
  // A player above the map's top row, or in a cell that is not a whole block, is left exactly
  // where the save put them.
  if (cell.y < 0 || !whole_block(level.get_map_cell(cell, p.layer))) return;
  while (cell.y > 0 && whole_block(level.get_map_cell(cell, p.layer))) --cell.y;
  // Logged before the change, so the message shows the saved position.
  log_warning("The saved player stood inside the ground at %s; put on the ground above it.", p.pos);
  // The middle of the cell found, 256 units being one cell; x stays as it was. A player at y 2600
  // is in row 10; if rows 10 and 9 are whole blocks and row 8 is not, y becomes 8 * 256 + 128 =
  // 2176. The climb ends at row 0 even if that is solid too.
  p.pos.y = cell.y * 256 + 128;
}

// Puts the game that was read in place: the level, the flags and the player's cell and zone.
void install_game(game_state& g) {
  // Both checks come before the first assignment, so a game that fails them leaves the current
  // level and the in_game flag untouched. What deserialize has already read stays changed.
  if (!g.current_level_state) FENMOOR_THROW(data_error("The saved game has no current level."));
  if (!player) FENMOOR_THROW(data_error("The saved game has no player character."));
  set_current_level(get_level(g.current_level_state->id));
  // Replaces the water level that deserialize took from the stream with the one the map gives.
  water_level = map_water_level();
  lift_player_out_of_the_ground(*g.current_level_state, *player);
  pending_level = qstring();
  in_game = true;
  // Taken after the lift, which may have moved the player to another row; the zone below is looked
  // up from this same cell.
  last_player_cell = player->pos.floor_div256();
  last_player_layer = player->layer;
  active_zone = g.current_level_state->get_map_cell(last_player_cell, last_player_layer).zone;
  in_play = true;
}

}  // namespace

const char* const older_saved_game_notice =
    "This saved game was made by an older version of the game and cannot be continued.";

std::uint32_t base_ambient_light() {
  static const qstring name("base_ambient_light");
  const gc_ptr<game_state> g = get_game();
  if (!g) return 0;
  const auto found = g->game_vars.find(name);
  // No game, no such variable or a variable of another type all give 0. The variable is a signed
  // integer, so a colour with its top bit set is held as a negative number: 4278190080 is stored
  // as -16777216 and comes back unchanged through this cast.
  return found != g->game_vars.end() && found->second.is_int() ? static_cast<std::uint32_t>(found->second.to_int()) : 0;
}

void check_saved_name(const qstring& name) {
  // An empty name means that there is none, so only a name that is present goes to the check.
  if (!name.empty()) fs::check_data_name(name.text());
}

// encode_game and decode_game both call this before the first field, so that writing and reading
// start from the same named objects.
void prepare_tables(object_tables& tables) { get_scripting_environment()->export_named_objects(tables); }

void serialize(serializer& out) {
  const game_field_names& n = game_serialization_name_table();
  // Throws a data_error when there is no game, before any field has been written.
  game_state& g = require_state();
  // The order of the calls from here on is the format itself: deserialize expects the required
  // fields at exactly these places.
  out.field(n.player, gc_ptr<character>(player));
  out.field(n.difficulty, difficulty);
  out.field(n.current_inventory_item, current_inventory_item);
  write_item_stash(out);
  out.field(n.global_context, gc_ptr<quillon::global_context>(global_context));
  out.field(n.frame, g.frame);
  out.write_field_name(n.camera);
  g.camera.serialize(out);
  write_level_states(out, g);
  out.field(n.current_level_state, g.current_level_state);
  out.field(n.game_vars, g.game_vars);
  out.field(n.player_character, g.player_character);
  write_overlays(out);
  out.field(n.area_name, area_name);
  write_viewed_text(out);
  out.field(n.water_level, water_level);
  out.field(n.combat_flag, g.combat_flag);
  out.field(n.force_combat_flag, g.force_combat_flag);
  out.write_field_name(n.combatants);
  write_object_list(out, g.combatants);
  out.field(n.combat_name, g.combat_name);
  out.field(n.cutscene_depth, cutscene_depth);
  out.field(n.cutscene_music, cutscene_music);
  out.field(n.brightness, brightness);
  out.field(n.target_brightness, target_brightness);
  out.field(n.delta_brightness, delta_brightness);
  out.field(n.loudness, loudness);
  out.field(n.target_loudness, target_loudness);
  out.field(n.delta_loudness, delta_loudness);
  // The same value also sits in game_vars when it is set there; this field repeats it as a plain
  // unsigned number, with 0 for none.
  out.field(n.base_ambient_light, base_ambient_light());
  out.field(n.fade_action, gc_ptr<action>(fade_action));
  out.field(n.camera_scroll_action, gc_ptr<action>(camera_scroll_action));
  out.field(n.max_sequential_entity_id, entity::max_sequential_id());
  out.field(n.slow_mode, slow_mode);
  out.write_field_name(n.next_frame_actions);
  write_object_list(out, next_frame_actions);
  write_phone_messages(out);
  write_seen_hints(out);
}

void deserialize(deserializer& in) {
  const game_field_names& n = game_serialization_name_table();
  // Values go straight into the running game and the driver's globals. An exception part way
  // leaves a mixture of old and new, since nothing is rolled back here.
  game_state& g = require_state();

  in.expect_field(n.player);
  player = in.read_object_as<character>();
  in.field(n.difficulty, difficulty);
  difficulty = std::clamp(difficulty, 0, max_difficulty);
  in.field(n.current_inventory_item, current_inventory_item);
  read_item_stash(in);
  // Cleared first, so that a stream without this field does not keep the context of the game
  // before it.
  global_context = nullptr;
  if (gc_ptr<quillon::global_context> context; in.optional_field(n.global_context, context))
    global_context = context;
  in.field(n.frame, g.frame);
  in.expect_field(n.camera);
  g.camera.deserialize(in);
  read_level_states(in, g);
  in.field(n.current_level_state, g.current_level_state);
  in.field(n.game_vars, g.game_vars);
  // Accepted and dropped: streams may hold these two fields, but nothing here uses them.
  in.skip_optional_field(n.chaos_key);
  in.skip_optional_field(n.chaos_override_value);
  in.field(n.player_character, g.player_character);
  // Not needed from the stream, because install_game works out the active zone from the player's
  // cell.
  in.skip_optional_field(n.active_zone);
  in.skip_optional_field(n.outer_active_zone);
  read_overlays(in);
  // Image overlays carry a picture name from the stream, so each one is checked here, before
  // anything later draws it.
  for (const gc_ptr<overlay>& o : overlays())
    if (const auto* picture = dynamic_cast<const image_overlay*>(o.get())) check_saved_name(picture->name);
  in.field(n.area_name, area_name);
  in.skip_optional_field(n.speech_bubbles);
  read_viewed_text(in);
  in.field(n.water_level, water_level);
  in.field(n.combat_flag, g.combat_flag);
  in.optional_field(n.force_combat_flag, g.force_combat_flag);
  in.expect_field(n.combatants);
  g.combatants = read_object_list<entity>(in);
  in.field(n.combat_name, g.combat_name);
  in.field(n.cutscene_depth, cutscene_depth);
  // The empty default comes before the optional read; otherwise the previous game's music would
  // remain when the field is absent.
  cutscene_music = qstring();
  in.optional_field(n.cutscene_music, cutscene_music);
  check_saved_name(cutscene_music);
  in.field(n.brightness, brightness);
  in.field(n.target_brightness, target_brightness);
  // Streams older than the sound fades: the volume follows the brightness.
  delta_brightness = 1;
  in.optional_field(n.delta_brightness, delta_brightness);
  // Each sound default copies its brightness partner, which must therefore have been read already.
  // A stream with brightness 40, target 100 and none of the later fields ends with loudness 40,
  // target 100 and both deltas 1.
  loudness = brightness;
  in.optional_field(n.loudness, loudness);
  target_loudness = target_brightness;
  in.optional_field(n.target_loudness, target_loudness);
  delta_loudness = delta_brightness;
  in.optional_field(n.delta_loudness, delta_loudness);
  // Comes after game_vars has been read, so a value other than 0 overrides the variable there. A 0
  // means that nothing was set and creates no variable.
  if (std::uint32_t ambient = 0; in.optional_field(n.base_ambient_light, ambient) && ambient != 0)
    get_game_var(n.base_ambient_light) = quillon::value(static_cast<std::int32_t>(ambient));
  {
    gc_ptr<action> fade;
    in.field(n.fade_action, fade);
    fade_action = fade;
  }
  if (gc_ptr<action> scroll; in.optional_field(n.camera_scroll_action, scroll)) camera_scroll_action = scroll;
  std::uint32_t max_id = 0;
  in.optional_field(n.max_sequential_entity_id, max_id);
  // The entity class and the driver each hold this number, and both are set from the one value
  // read so that they agree; without the field both become 0.
  entity::set_max_sequential_id(max_id);
  max_sequential_entity_id = static_cast<std::int32_t>(max_id);
  slow_mode = false;
  in.optional_field(n.slow_mode, slow_mode);
  // The name is only peeked at, and only once it is certain that a field name comes next: in a
  // stream without this list, something else may follow here. An absent list leaves
  // next_frame_actions as it was.
  if (in.decoder().next_is_field_name() && in.decoder().peek_field_name() == n.next_frame_actions) {
    in.expect_field(n.next_frame_actions);
    next_frame_actions = read_object_list<action>(in);
  }
  read_optional_phone_messages(in);
  read_seen_hints(in);

  // Last, because it needs the player, the current level state and the player's position, all of
  // which come from the fields above.
  install_game(g);
}

std::string encode_game(const qstring& serialization_id, const std::string* tail) {
  std::string bytes;
  // With cheats enabled the stream is written as text, otherwise as binary. decode_game passes no
  // mode when it reads.
  serializer out(bytes, serialization_id.text(), cheats_enabled() ? serializer::text_mode : serializer::binary_mode);
  prepare_tables(out);
  serialize(out);
  // The tail lies behind all of the game's fields and carries no name, so decode_game must be
  // given a tail pointer exactly when the stream was encoded with one.
  if (tail) out.write(*tail);
  out.finish();
  return bytes;
}

void decode_game(const std::string& bytes, const qstring& serialization_id, std::string* tail) {
  try {
    deserializer in(bytes, serialization_id, std::string());
    prepare_tables(in);
    deserialize(in);
    if (tail) in.read(*tail);
    in.finish();
  } catch (const std::out_of_range& e) {
    // The deserializer reports a reference to an object not read yet this way; for a saved game
    // that is damaged data like any other, and its callers handle data errors.
    FENMOOR_THROW(data_error(e.what()));
  }
  // By now deserialize has already installed the game, so a caller that catches older_saved_game
  // still has the refused game in place and must deal with it.
  if (player && !saved_player_playable(*player)) FENMOOR_THROW(older_saved_game(older_saved_game_notice));
  // Done only after the player has been accepted, and only here: calling deserialize alone does
  // not spawn the map objects that are still missing.
  if (const gc_ptr<game_state> g = get_game(); g && g->current_level_state)
    g->current_level_state->spawn_unspawned_map_objects();
}

}  // namespace fenmoor::tallow::game
