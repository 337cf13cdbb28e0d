/*
 * Checks that a running game can be written to a byte stream and read back as the same game. A
 * demo game goes through serialized_game into a string, as text or binary, and
 * read_into_fresh_game drops the running game and decodes that string into a new record. Some
 * tests edit the text form between these two steps, or plant a value that has to be clamped or
 * refused. Much of the state lives in globals of the driver, so whatever a test wants to compare
 * later has to be copied before the read replaces it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/serialization/serializer.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/driver/book.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/game_commands.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/item_stash.hpp"
#include "tallow1/game/driver/level_entry.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/text_messages.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/interaction/overlay.hpp"

namespace fenmoor::tallow::test {
namespace {

// Writing and reading both take the id from here, so the id in a stream and the one given to the
// decoder cannot drift apart.
const qstring& snapshot_stream_id() {
  static const qstring id("state_snapshot");
  return id;
}

// Writes whatever game is current. The tables are prepared on the same serializer before the graph
// is written, and finish has to come before the string is returned.
std::string serialized_game(int mode) {
  std::string bytes;
  serializer out(bytes, snapshot_stream_id().text(), mode);
  game::prepare_tables(out);
  game::serialize(out);
  out.finish();
  return bytes;
}

// Reads a stream into a fresh game, as a load does.
void read_into_fresh_game(const std::string& bytes) {
  game::reset();
  game::current_game_state = make_game_state();
  game::decode_game(bytes, snapshot_stream_id(), nullptr);
}

// Turns a failed read into text that a test can search. The description attached to the exception
// is preferred, with what() as the fallback. A read that succeeds gives "no failure", which
// matches none of the messages looked for, so the test fails.
std::string game_read_failure(const std::string& bytes) {
  try {
    read_into_fresh_game(bytes);
  } catch (const std::exception& e) {
    const std::string* d = boost::get_error_info<error_description_info>(e);
    return d ? *d : e.what();
  }
  return "no failure";
}

// Text streams are one item a line: a field of the top level starts with two spaces and a colon.
std::string without_field(std::string text, const std::string& field) {
  // The match takes in the colon before the name and the space after it, so "loudness" does not
  // hit "target_loudness".
  const std::size_t at = text.find("\n  :" + field + " ");
  if (at == std::string::npos) return text;
  // Erases from the line feed before the field up to, but not including, the one that ends its
  // line: "\n  :loudness 100,\n  :x" becomes "\n  :x". This fits only a field whose value sits on
  // one line.
  return text.erase(at, text.find('\n', at + 1) - at);
}
std::string with_before(std::string text, const std::string& field, const std::string& lines) {
  // The lines go in just past the line feed, so they must end with a line feed of their own.
  // Without the field the text comes back unchanged.
  const std::size_t at = text.find("\n  :" + field + " ");
  return at == std::string::npos ? text : text.insert(at + 1, lines);
}

class game_serialization : public demo_game_fixture {
protected:
  // A new game in "demo" with something in every part of the saved graph.
  void fill_game() {
    game::run_title_screen(qstring());
    clear_overlays();  // the demo may announce an achievement (once per run)
    const gc_ptr<game_state> g = get_game();
    game::difficulty = 3;
    game::current_inventory_item = 2;
    game::item_stash[quillon::value(qstring("chest"))][qstring("apple")] = 2;
    g->frame = 77;
    g->camera.set_override_zoom(2);
    game::get_game_var(qstring("answer")) = quillon::value(42);
    add_overlay(image_overlay::create("title.2", {0, 0}, {0, 0}, 500));
    add_overlay(make_text_overlay(istring("Hello"), {-1, 1}, {4, 5}, 600));
    game::area_name = istring("Meadow");
    gc_ptr<action> none;
    open_book(qstring("demo"), none, book_style_page);
    get_viewed_text().scroll_pos = 40;
    // Not expected to survive a load, unlike its neighbours: the round trip wants the map's own
    // water line back.
    game::water_level = 900;
    g->combat_flag = g->force_combat_flag = true;
    g->combatants = {gc_ptr<entity>(game::player)};
    g->combat_name = istring("Duel");
    game::cutscene_depth = 1;
    game::cutscene_music = qstring("calm");
    game::brightness = 200, game::target_brightness = 255, game::delta_brightness = 3;
    game::loudness = 100, game::target_loudness = 110, game::delta_loudness = 4;
    // 0x123 is 291 in decimal, the number that the text stream is searched for.
    game::get_game_var(qstring("base_ambient_light")) = quillon::value(0x123);  // as a script sets it
    game::fade_action = gc_new<null_action>();
    game::next_frame_actions = {gc_new<null_action>()};
    game::slow_mode = true;
    add_text_message(quillon::value(qstring("Ada")), quillon::value(qstring("Hi")));
    // Kept as the message stores it, so the round trip compares with that text and not with the
    // literal passed in.
    sent_text = phone_messages().back().text;
    game::seen_hints.insert(qstring("jump"));
    game::hint_timer = 9;
  }
  istring sent_text;

  void TearDown() override {
    clear_phone_messages();
    demo_game_fixture::TearDown();
  }
};

// Rebuilds a hash table with the same entries, inserted again in the order it walked them into
// more buckets: it then walks them in another order.
template <class Map>
void refill_table(Map& map) {
  // The entries are copied out in walk order before the table is cleared. A table of 16 buckets
  // then asks for at least 16 * 8 + 64 = 192; the added 64 forces real growth even from a tiny
  // table.
  std::vector<typename Map::value_type> entries(map.begin(), map.end());
  map.clear();
  map.rehash(map.bucket_count() * 8 + 64);
  for (const auto& entry : entries) map.insert(entry);
}

// The same game writes the same bytes, however its tables came to be filled: a game late in its
// story with many items, effects and variables, saved as filled, read back and written again, and
// with every table refilled so that it walks its entries in another order.
TEST_F(game_serialization, the_same_game_always_writes_the_same_bytes) {
  fill_game();
  const char* items[] = {"sword", "shield", "lantern", "rope", "key_gold", "key_iron", "potion_health",
                         "potion_breath", "gem", "map", "apple", "feather", "coin", "bone", "flute"};
  int count = 1;
  // One counter runs through both loops: the 15 items get the amounts 1 to 15, and the variables
  // further down get 16 to 30.
  for (const char* item : items) game::player->inventory[qstring(item)] = count++;
  game::player->status_effects = {{qstring("cursed"), 30}, {qstring("potion_breath"), 400}, {qstring("haste"), 2}};
  for (const char* tag : items) game::player->tags.insert(qstring(tag));
  for (const char* name : items) game::get_game_var(qstring(std::string("seen_") + name)) = quillon::value(count++);
  // Assigning the whole inner table replaces the apples that fill_game put in the chest.
  game::item_stash[quillon::value(qstring("chest"))] = {{qstring("pear"), 1}, {qstring("plum"), 2}, {qstring("fig"), 3}};
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    SCOPED_TRACE(mode);
    // In the second turn the tables are still in the order that the first turn's refill left, and
    // they are refilled once more before the comparison.
    const std::string first = serialized_game(mode);
    refill_table(game::player->inventory);
    refill_table(game::player->status_effects);
    refill_table(game::player->tags);
    refill_table(get_game()->game_vars);
    refill_table(game::item_stash[quillon::value(qstring("chest"))]);
    EXPECT_EQ(serialized_game(mode), first);
  }
  // A loaded game (whose tables were filled in the saved order) writes what it read.
  read_into_fresh_game(serialized_game(serializer::binary_mode));
  // The 15 names are distinct, so this also requires that the demo gives the player no item
  // outside the list.
  EXPECT_EQ(game::player->inventory.size(), std::size(items));
  const std::string loaded = serialized_game(serializer::binary_mode);
  read_into_fresh_game(loaded);
  EXPECT_EQ(serialized_game(serializer::binary_mode), loaded);
}

// The level view draws with the game variable "base_ambient_light"; the saved field of that name
// holds the same value, and a saved field gives the variable its value back.
TEST_F(game_serialization, the_base_ambient_light_is_the_game_variable_the_level_view_reads) {
  fill_game();
  const std::string text = serialized_game(serializer::text_mode);
  EXPECT_NE(text.find("\n  :base_ambient_light 291"), std::string::npos) << text;
  std::string edited = text;
  // The 26 characters replaced are the line feed, two spaces, the colon, the 18 characters of the
  // name, a space and "291"; the comma after them stays. 4660 is 0x1234.
  edited.replace(edited.find("\n  :base_ambient_light 291"), 26, "\n  :base_ambient_light 4660");
  read_into_fresh_game(edited);
  EXPECT_EQ(game::get_game_var(qstring("base_ambient_light")).to_int(), 0x1234);
}

TEST_F(game_serialization, a_full_game_round_trips_in_both_encodings) {
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    SCOPED_TRACE(mode);
    // Filled anew for each encoding, since the reads of the previous turn have replaced the game.
    fill_game();
    const vector<int, 2> player_pos = game::player->pos;
    const std::uint32_t max_id = entity::max_sequential_id();
    read_into_fresh_game(serialized_game(mode));
    // Written again, the game reads back into the same game.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      // Pass 0 checks the game just loaded. Pass 1 first writes that loaded game and reads it
      // again, which catches a value that loads well but is not written back.
      if (pass == 1) read_into_fresh_game(serialized_game(mode));
      // Fetched inside the loop because each read makes a new record; a pointer kept from before
      // would show the old game.
      const gc_ptr<game_state> g = get_game();
      ASSERT_TRUE(g && game::player);
      // Pointers are compared here, not contents: the record and the driver must share one player
      // after a load, not hold two equal copies. The same goes for the current level state and its
      // table entry below.
      EXPECT_EQ(g->player_character.get(), game::player.get());
      EXPECT_EQ(game::player->pos, player_pos);
      EXPECT_EQ(game::difficulty, 3);
      EXPECT_EQ(game::current_inventory_item, 2);
      EXPECT_EQ((game::item_stash[quillon::value(qstring("chest"))][qstring("apple")]), 2);
      EXPECT_TRUE(game::global_context);
      EXPECT_EQ(g->frame, 77);
      EXPECT_EQ(g->camera.override_zoom, std::optional<std::int32_t>(2));
      ASSERT_EQ(g->level_states.size(), 1u);
      EXPECT_EQ(g->level_states.at(qstring("demo")).get(), g->current_level_state.get());
      EXPECT_EQ(game::get_game_var(qstring("answer")).to_int(), 42);
      // fill_game does not set this variable itself; it comes from starting the demo.
      EXPECT_EQ(game::get_game_var(qstring("greeted")).to_int(), 1);
      ASSERT_EQ(overlays().size(), 2u);
      EXPECT_EQ(dynamic_pointer_cast<image_overlay>(overlays()[0])->name, qstring("title.2"));
      EXPECT_EQ(dynamic_pointer_cast<text_overlay>(overlays()[1])->text, istring("Hello"));
      EXPECT_EQ(game::area_name, istring("Meadow"));
      EXPECT_EQ(get_viewed_text().text_id, qstring("demo"));
      EXPECT_EQ(get_viewed_text().scroll_pos, 40);
      EXPECT_FALSE(get_viewed_text().panels.empty());  // the pages were loaded again
      // The water line is the running map's, whatever the save held (an older map's line darkened the ground).
      EXPECT_EQ(game::water_level, game::map_water_level());
      EXPECT_NE(game::water_level, 900);
      EXPECT_TRUE(g->combat_flag && g->force_combat_flag);
      ASSERT_EQ(g->combatants.size(), 1u);
      EXPECT_EQ(g->combatants[0].get(), game::player.get());
      EXPECT_EQ(g->combat_name, istring("Duel"));
      EXPECT_EQ(game::cutscene_depth, 1);
      EXPECT_EQ(game::cutscene_music, qstring("calm"));
      EXPECT_EQ((std::vector<int>{game::brightness, game::target_brightness, game::delta_brightness, game::loudness,
                                  game::target_loudness, game::delta_loudness}),
                (std::vector<int>{200, 255, 3, 100, 110, 4}));
      EXPECT_EQ(game::get_game_var(qstring("base_ambient_light")).to_int(), 0x123);
      EXPECT_TRUE(dynamic_pointer_cast<null_action>(gc_ptr<action>(game::fade_action)));
      // fill_game leaves this action unset, so a null reference has to come back as null.
      EXPECT_FALSE(game::camera_scroll_action);
      ASSERT_EQ(game::next_frame_actions.size(), 1u);
      EXPECT_EQ(entity::max_sequential_id(), max_id);
      EXPECT_TRUE(game::slow_mode);
      ASSERT_EQ(phone_messages().size(), 1u);
      EXPECT_EQ(phone_messages()[0].text, sent_text);
      EXPECT_EQ(game::seen_hints, (std::unordered_set<qstring>{qstring("jump")}));
      EXPECT_EQ(game::hint_timer, 9);
      // Installed: the level, the flags, the player's cell and zone.
      EXPECT_EQ(game::get_current_level()->name, qstring("demo"));
      EXPECT_TRUE(game::in_game && game::in_play);
      EXPECT_TRUE(game::pending_level.empty());
      // The cell comes from the position by floor division by 256: an x of 600 gives 2, and -1
      // gives -1.
      EXPECT_EQ(game::last_player_cell, player_pos.floor_div256());
      EXPECT_EQ(game::active_zone, qstring("outside"));
    }
    // fill_game adds one message per call, and the next encoding expects to find exactly one.
    clear_phone_messages();
  }
}

TEST_F(game_serialization, an_empty_game_writes_empty_lists_and_reads_back) {
  game::run_title_screen(qstring());
  clear_overlays();
  const std::string text = serialized_game(serializer::text_mode);
  for (const char* field : {"item_stash", "overlays", "combatants", "next_frame_actions", "text_messages", "seen_hints"})
    EXPECT_NE(text.find(std::string("\n  :") + field + " [\n  ],\n"), std::string::npos) << field;
  // The zoom belongs to the camera inside the record, so it is searched for without the top
  // level's indent.
  EXPECT_NE(text.find(":override_zoom null"), std::string::npos);
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    // In the second turn the game being written is the one the first turn loaded, so writing an
    // empty game after a load is covered too.
    read_into_fresh_game(serialized_game(mode));
    EXPECT_TRUE(overlays().empty() && game::item_stash.empty() && get_game()->combatants.empty());
    EXPECT_NE(serialized_game(serializer::text_mode).find("\n  :seen_hints [\n  ],\n"), std::string::npos);
  }
}

// Streams of older builds: no sound fades, fields that are no longer read, the bare text screen.
TEST_F(game_serialization, older_streams_read_with_their_defaults) {
  fill_game();
  std::string text = serialized_game(serializer::text_mode);
  for (const char* field : {"delta_brightness", "loudness", "target_loudness", "delta_loudness"})
    text = without_field(text, field);
  // The added fields hold a number, lists and nulls, so the reader has to step over values of
  // several shapes without losing its place.
  text = with_before(text, "player_character", "  :chaos_key 5,\n  :chaos_override_value [\n    1,\n  ],\n");
  text = with_before(text, "overlays", "  :active_zone [\n    1,\n  ],\n  :outer_active_zone null,\n");
  text = with_before(text, "viewed_text", "  :speech_bubbles [\n    null,\n  ],\n");
  const std::size_t viewed = text.find("\n  :viewed_text ");
  // Replaces everything from the start of the viewed_text line through the line feed before
  // water_level, which is why the new text ends with its own. With matches at 100 and 180, the 80
  // characters from 101 to 180 go. It relies on water_level being written after the text screen.
  text.replace(viewed + 1, text.find("\n  :water_level ") - viewed, "  :viewed_text 'demo',\n  null,\n");
  ASSERT_EQ(text.find(":delta_loudness"), std::string::npos);

  // The steps of read_into_fresh_game are spelled out because the scroll position has to be set
  // after the reset and before the decode.
  game::reset();
  game::current_game_state = make_game_state();
  get_viewed_text().scroll_pos = 40;
  game::decode_game(text, snapshot_stream_id(), nullptr);
  EXPECT_EQ(game::delta_brightness, 1);
  // fill_game had set 100 and 110. With those lines cut, loudness and its target come out equal to
  // the brightness and target brightness still in the stream, 200 and 255.
  EXPECT_EQ(game::loudness, 200);
  EXPECT_EQ(game::target_loudness, 255);
  EXPECT_EQ(game::delta_loudness, 1);
  EXPECT_EQ(get_viewed_text().text_id, qstring("demo"));
  EXPECT_EQ(get_viewed_text().scroll_pos, 40);  // kept from before the read
  EXPECT_FALSE(get_viewed_text().chained);
  EXPECT_EQ(overlays().size(), 2u);
  EXPECT_EQ(game::get_game_var(qstring("answer")).to_int(), 42);
}

TEST_F(game_serialization, objects_of_the_wrong_class_are_refused) {
  std::string bytes;
  {
    serializer out(bytes, snapshot_stream_id().text(), serializer::text_mode);
    // The stream holds this single field, an overlay where the player belongs.
    out.field(qstring("player"), gc_ptr<overlay>(image_overlay::create("x", {0, 0}, {0, 0}, 1)));
    out.finish();
  }
  EXPECT_NE(game_read_failure(bytes).find("Object of class 'fenmoor::tallow::image_overlay' where"), std::string::npos)
      << game_read_failure(bytes);
  EXPECT_FALSE(game::player);
}

TEST_F(game_serialization, names_that_become_paths_stay_in_their_folders) {
  struct row {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing and act on the driver's
    // globals.
    void (*set)();
  };
  const row rows[] = {
      {"the text screen", [] { get_viewed_text().text_id = qstring("../secret"); }},
      {"an overlay picture", [] { add_overlay(image_overlay::create("ROOT/etc/x", {0, 0}, {0, 0}, 1)); }},
      {"the cutscene music", [] { game::cutscene_music = qstring("/etc/passwd"); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    game::run_title_screen(qstring());
    r.set();
    // The game is written outside the helper's try block, so writing such a name must succeed and
    // the refusal has to come from the read.
    EXPECT_NE(game_read_failure(serialized_game(serializer::binary_mode)).find("File name leaves its folder"),
              std::string::npos);
  }
}

TEST_F(game_serialization, the_difficulty_read_is_kept_within_0_to_6) {
  // 9 lies above the range and comes back as 6, -2 lies below it and comes back as 0, and 4 is
  // left as it is.
  for (const auto& [stored, read] : {std::pair{9, 6}, std::pair{-2, 0}, std::pair{4, 4}}) {
    game::run_title_screen(qstring());
    game::difficulty = stored;
    read_into_fresh_game(serialized_game(serializer::binary_mode));
    EXPECT_EQ(game::difficulty, read) << stored;
  }
}

}  // namespace
}  // namespace fenmoor::tallow::test
