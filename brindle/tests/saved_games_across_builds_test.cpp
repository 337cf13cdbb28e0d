// Saved games of older builds of this game, kept as those builds wrote them (saved_games/), and the
// saved-game fuzz seeds, which stand for a save of this build: each loaded as the game loads a slot,
// into a world that works (its people there, its light up, the player's hearts, no script errors)
// or refused with the slot's file as it was.
//
// The seeds are written by this test when VELLORAN_WRITE_SAVED_GAME_SEEDS names a folder (the
// seeds' own, tallow1/game/driver/fuzz/seeds, to renew them): a new demo game as the game saves it,
// in both encodings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brindle/humanoid.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using fs::testing::slurp;

const std::filesystem::path fixtures = VELLORAN_SOURCE_DIR "/brindle/tests/saved_games";
const std::filesystem::path seeds = VELLORAN_SOURCE_DIR "/tallow1/game/driver/fuzz/seeds";

class saved_games_across_builds : public demo_game_with_slots {
protected:
  std::filesystem::path slot_file(int slot) const {
    return slots.path() / ("slot00" + std::to_string(slot) + ".tallow_saved_game");
  }

  // Puts the file in slot 0 and starts it as the game starts a slot.
  void start_from(const std::filesystem::path& file) {
    std::filesystem::copy_file(file, slot_file(0), std::filesystem::copy_options::overwrite_existing);
    game::start(saved_game::read_summary(0));
  }

  // The quit's save, as the game loop makes it when the game is left.
  static void quit_save() {
    if (game::get_player_character() && game::in_game && game::save_slot_active)
      game::autosave(game::current_slot, true);
    fs::flush_all_archives();
  }

  // Plays a few seconds and tells what does not work in the world: the people of the meadow
  // missing, the light not up, the player without hearts, errors logged.
  std::vector<std::string> faults_of_the_world(bool hearts = true) {
    std::vector<std::string> faults;
    ::fenmoor::testing::recording_logger log(::fenmoor::testing::recording_logger::collector_reports::left_out);
    tick(120);
    for (const auto& [level, text] : log.messages())
      if (level >= log_level::err) faults.push_back("logged: " + text);
    if (!game::is_playing()) faults.push_back("not in play");
    for (const char* name : {"elder", "smith", "villager", "blackie"}) {
      const quillon::value& v = game::get_game_var(qstring(name));
      if (!v.is_object() || !v.to_object_ptr()) faults.push_back(std::string("no ") + name);
    }
    if (game::brightness != 255) faults.push_back("brightness " + std::to_string(game::brightness));
    const auto* p = dynamic_cast<const humanoid*>(game::get_player_character().get());
    if (!p) faults.push_back("no player");
    if (hearts && p && (p->hp <= 0 || p->base_mhp < 2)) faults.push_back("no hearts");
    return faults;
  }
};

// A slot the build of eleven days before saved on quitting, after a few steps right on the meadow:
// the people and the horse the map gained since are there, the water line is the map's of today (the
// saved one darkened the ground), the player stands where they stood, on today's grass, and its next
// save loads as well. (That build's games ran at difficulty 0, without hearts: the
// save keeps its own.)
TEST_F(saved_games_across_builds, an_older_builds_save_goes_on_in_the_world_of_today) {
  game::start(saved_game::read_summary(1));
  const std::int32_t water_line = game::water_level;
  game::reset();

  start_from(fixtures / "older_build_walked.tallow_saved_game");
  EXPECT_EQ(game::water_level, water_line);
  ASSERT_TRUE(game::get_player_character());
  // Where the file has them, lifted out of the ground: the meadow's grass lies a row higher today.
  EXPECT_EQ(game::get_player_character()->pos, (vector<int, 2>{1010, 7 * 256 + 128}));
  EXPECT_EQ(game::difficulty, 0);
  EXPECT_EQ(faults_of_the_world(false), std::vector<std::string>{});

  const vector<int, 2> left_at = game::get_player_character()->pos;
  quit_save();
  game::reset();
  game::start(saved_game::read_summary(0));
  ASSERT_TRUE(game::get_player_character());
  EXPECT_EQ(game::get_player_character()->pos, left_at);
  EXPECT_EQ(faults_of_the_world(false), std::vector<std::string>{});
}

// A save whose player is the engine's stand-in character (written by a build without this game's
// player): refused before anything is saved, with the notice on the title, the slot's file as it
// was after the quit.
TEST_F(saved_games_across_builds, a_save_whose_player_cannot_be_played_is_refused_and_kept) {
  const std::filesystem::path file = fixtures / "older_build_plain_player.tallow_saved_game";
  ::fenmoor::testing::recording_logger log;
  start_from(file);
  EXPECT_EQ(game::get_current_level()->name, qstring("title"));
  EXPECT_FALSE(game::save_slot_active);
  bool notice = false;
  for (const gc_ptr<overlay>& o : overlays())
    if (const auto* t = dynamic_cast<const text_overlay*>(o.get()))
      notice |= t->text == istring(game::older_saved_game_notice);
  EXPECT_TRUE(notice);
  EXPECT_EQ(log.count(log_level::err, "The saved game in slot 0 was made by an older version of the game"), 1);
  tick(30);
  quit_save();
  EXPECT_EQ(slurp(slot_file(0)), slurp(file));
}

// The seeds of the saved-game fuzz target are saves of this build: a new game of the demo, which
// loads into the working world of a new game, in both encodings.
TEST_F(saved_games_across_builds, the_saved_game_seeds_load_into_a_working_game) {
  if (const char* folder = std::getenv("VELLORAN_WRITE_SAVED_GAME_SEEDS")) {
    game::start(saved_game::read_summary(0));
    tick(2);  // the level entered, its place named
    ASSERT_TRUE(game::is_playing());
    for (const auto& [mode, name] :
         {std::pair{serializer::binary_mode, "zopx"}, std::pair{serializer::text_mode, "text"}}) {
      std::string body;
      {
        serializer out(body, "savegame", mode);
        game::prepare_tables(out);
        game::serialize(out);
        out.write(game::state_snapshot);
        out.finish();
      }
      saved_game record = game::current_slot;
      record.thumbnail = game::make_thumbnail(glasswing::bitmap());
      record.summary_lines = {"2026-01-02 13:45:10 (Normal)", "Chapter 1", "The Meadow", ""};
      std::ofstream(std::filesystem::path(folder) / ("new_game." + std::string(name) + ".tallow_saved_game"),
                    std::ios::binary)
          << record.file_bytes(body);
    }
    game::reset();
  }
  for (const char* name : {"new_game.zopx.tallow_saved_game", "new_game.text.tallow_saved_game"}) {
    SCOPED_TRACE(name);
    start_from(seeds / name);
    EXPECT_EQ(faults_of_the_world(), std::vector<std::string>{});
    game::reset();
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
