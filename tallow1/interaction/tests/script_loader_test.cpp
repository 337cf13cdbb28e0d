// The scene-script files: the start-up loop over the "scripts" folder, the top-level definitions
// and the registries they fill, the demo scripts, and damaged scripts.

#include "tallow1/interaction/script_loader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/global_context.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/entity/missile.hpp"
#include "tallow1/game/entity/particle.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/project_path.hpp"
#include "tallow1/interaction/tests/test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/log.hpp"
#include "util/tests/failure_of.hpp"
#include "util_managed/persistent_data.hpp"

#include <boost/exception/get_error_info.hpp>

namespace fenmoor::tallow {
namespace {

using testing::log_lines;

using ::fenmoor::testing::failure_of;

// Runs script text through the tokenizer, the token scanner and the definition reader, then checks
// what reached the process-wide registries or which failure came out. Short cases go through
// read(), which turns a failure into its description; the start-up cases call load_all_scripts on
// real folders. The registries, settings, stored data and scripting environment outlive a single
// test, so SetUp empties or redirects them and TearDown undoes what the test added. Tests on the
// demo project set the project path first and create the environment before they read any script.
class script_loader_test : public ::testing::Test {
protected:
  // The collector exists once per process, so the general initialisation runs only while there is
  // none yet. The registries and tables are emptied here as well as in TearDown, because each test
  // counts entries and needs to start from zero.
  void SetUp() override {
    if (!garbage_collector::get()) auto_init::initialize_all();
    clear_script_registries();
    achievement_table::reset_for_testing();
    persistent_data::reset_for_testing();
    config::reset_for_testing();
    // The user folder has to exist before the settings are pointed at it; unlocks and other stored
    // data go one level higher, into the same temporary folder.
    std::filesystem::create_directories(store_.path() / "user");
    config::set_folder(fs::native_path(store_.path() / "user"));
    persistent_data::set_folder(fs::native_path(store_.path()));
    // Taken after the clearing above, so the set holds the levels that exist without the test's
    // scripts. TearDown keeps these names and erases the others.
    for (const auto& [name, l] : level_registry()) levels_before_.insert(name);
  }
  // Goes from the users of the environment to the environment itself: the handlers' environment,
  // the host's globals and the variables are let go before it is released. The full collection
  // comes last, when the registries have also been emptied, so that objects they kept alive until
  // then can be collected too.
  void TearDown() override {
    set_handler_environment(nullptr);
    default_script_host().globals = nullptr;
    default_script_host().vars.clear();
    scripting_environment::release();
    fs::set_project_path(fs::path());
    clear_script_registries();
    achievement_table::reset_for_testing();
    // The iterator moves by hand because erasing invalidates the current one: erase returns the
    // next entry, and only a kept level advances with ++it.
    for (auto it = level_registry().begin(); it != level_registry().end();) {
      if (levels_before_.count(it->first))
        ++it;
      else
        it = level_registry().erase(it);
    }
    fs::flush_all_archives();
    persistent_data::reset_for_testing();
    config::reset_for_testing();
    garbage_collector::get()->collect_full();
  }

  // Reads the definitions of the text; "" or the failure's description.
  static std::string read(const std::string& text) {
    // Everything from tokenizing to storing runs inside the lambda, so an error in any stage ends
    // up as the returned text. Definitions read before the failure stay in the registries.
    return failure_of([&] {
      // The list is declared before the scanner, so it outlives the scanner that works on it.
      const token_list tokens = tokenize(text, qstring("test.script"), lexer_options{true, true, false});
      token_scanner in(tokens);
      read_script_definitions(in);
    });
  }

  // Stands in for a project's "scripts" folder; filled only by the test that calls the start-up
  // loop on its own files.
  fs::testing::temp_folder scripts_;
  fs::testing::temp_folder store_;
  // Names of the levels present before the test, compared with the registry in TearDown.
  std::set<qstring> levels_before_;
};

// Five files lie in the folder and all five are counted and listed, but only names ending in
// ".script" are loaded. Byte order puts "A.SCRIPT" before "a.script" because capitals have smaller
// codes, and "a.script" before "a.script.bak" because a prefix sorts first.
TEST_F(script_loader_test, start_up_loop_lists_logs_and_loads_in_byte_order) {
  scripts_.put("b.script", "particle ld_dust { z = 2; }\n");
  scripts_.put("a.script", "particle ld_dust { z = 1; frames = 9; }\n");
  scripts_.put("A.SCRIPT", "this is not loaded\n");
  scripts_.put("a.script.bak", "nor is this\n");
  scripts_.put("notes.txt", "nor this\n");
  log_lines log;
  ASSERT_EQ(failure_of([&] { load_all_scripts(fs::native_path(scripts_.path())); }), "");
  // Only messages of these kinds are compared, in their order, so each "Loading script" line must
  // directly follow the "==>" line of its file.
  EXPECT_EQ(log.ending_with_any(log_level::nfo, {"Found ", "==> ", "Loading script: ", "Scripts loaded."}),
            (std::vector<std::string>{"Found 5 potential script files", "==> A.SCRIPT", "==> a.script",
                                      "Loading script: a.script", "==> a.script.bak", "==> b.script",
                                      "Loading script: b.script", "==> notes.txt", "Scripts loaded."}));
  // The file sorted last wins, whole: "b.script" replaced the frames of "a.script".
  const particle_def* dust = find_particle_def(qstring("ld_dust"));
  // Asserted rather than expected, as the next lines dereference the pointer.
  ASSERT_NE(dust, nullptr);
  EXPECT_EQ(dust->z, 2);
  // "a.script" had set 9; the 0 shows that a second particle definition starts from the defaults
  // and does not add to the first.
  EXPECT_EQ(dust->frames, 0);

  // A failing file stops the loop; what was stored before stays.
  scripts_.put("c.script", "hint ld_kept { keys = up; }\nfoo\n");
  // Sorts after the failing "c.script", so its hint must never be stored.
  scripts_.put("d.script", "hint ld_never { }\n");
  EXPECT_EQ(failure_of([&] { load_all_scripts(fs::native_path(scripts_.path())); }),
            "Unexpected token at top level of script file: foo");
  // The hint stands before the bad word foo in the same file, so it was stored by the time the
  // failure came. The key word up alone gives 4.
  EXPECT_EQ(find_hint(qstring("ld_kept")).keys, 4);
  // An unknown hint is answered with an entry whose name is empty, not with a null pointer or a
  // failure.
  EXPECT_TRUE(find_hint(qstring("ld_never")).name.empty());
  // A file that cannot be read fails like a damaged one.
  EXPECT_EQ(failure_of([&] { load_scripts(fs::native_path(scripts_.path()), "missing.script"); }), "file not found");

  // Names: ".script" itself is a script file; other extensions and capitals are not.
  for (const char* name : {".script", "a.script", "sub/b.script"}) EXPECT_TRUE(is_script_file_name(name)) << name;
  for (const char* name : {"A.SCRIPT", "a.script.bak", "script", "a.scrip", ""})
    EXPECT_FALSE(is_script_file_name(name)) << name;
}

// Each text breaks one rule, and the message must match exactly. Some pairs show a limit of the
// syntax: a missile's damage takes a word and not the number 5, and a hint's text takes one
// string, so the second one is met where ';' is due. Single quotes do not make a string that a
// title accepts. The texts that simply end inside a block must report the missing '}' instead of
// reading past the last token.
TEST_F(script_loader_test, failures_name_their_cause) {
  const std::pair<const char*, const char*> cases[] = {
      {"foo", "Unexpected token at top level of script file: foo"},
      {"missile m { damage = 5; }", "expected word"},
      {"particle p { speed = 3; }", "expected symbol ';'"},
      {"hint h { text = \"a\" \"b\"; }", "expected symbol ';'"},
      {"hint h { shout = 1; }", "Parse error in hint"},
      {"hint h { hide when x; }", "expected keyword 'if'"},
      {"extra_scene s { title = \"T\"; }", "Parse error in extra scene"},
      {"achievement a { goal = 2 3; }", "expected symbol ';'"},
      {"book b 'title';", "expected string"},
      {"ringtone r \"a\" 'b';", "expected symbol ';'"},
      {"song s \"S\" { verse; }", "expected string"},
      {"hint h { text = \"cut off\";", "expected symbol '}'"},
      {"item i { weight = 2;", "expected symbol '}'"},
      {"song s \"S\" {", "expected symbol '}'"},
      {"level l { zone z; ", "expected symbol '}'"},
      {"on", "expected word"},
  };
  // The script text is printed with a mismatch, since all cases share this one line.
  for (const auto& [text, message] : cases) EXPECT_EQ(read(text), message) << text;
}

// One text defines something of nearly every kind, with unknown words mixed in. Those words are
// logged as errors but do not stop the reading, so the expected result of the whole text is "".
TEST_F(script_loader_test, definitions_fill_the_registries) {
  log_lines log;
  ASSERT_EQ(read("hint ld_keys { keys = left jump any; }\n"
                 "hint ld_none { keys = ; text = \"Hi\"; }\n"
                 "hint ld_odd { keys = up sideways; clear if done; hide if 1; }\n"
                 "ringtone ld_ring \"Morning \" \"Bell\";\n"
                 "book ld_open \"Open\" unlocked;\nbook ld_shut \"Shut\";\n"
                 "song ld_song \"Song\" { a \"one\"; b \"two\"; }\n"
                 "achievement ld_best { progress = best; }\nachievement ld_keep { progress = cumulative; progress = "
                 "sideways; }\n"
                 "particle ld_p { sparkle; z = 4; }\nmissile ld_m { glow; float; gravity; }\n"
                 "on ld_global { g = 1; }\n"),
            "");
  // Three key words give three bits: 0x2011 is 0x2000 + 0x10 + 0x1. The hint has no clear clause,
  // so its clear condition is a constant false and dismiss_on_keys stays on.
  EXPECT_EQ(find_hint(qstring("ld_keys")).keys, 0x2011);
  EXPECT_TRUE(find_hint(qstring("ld_keys")).dismiss_on_keys);
  EXPECT_TRUE(find_hint(qstring("ld_keys")).clear.is_constant());
  EXPECT_FALSE(find_hint(qstring("ld_keys")).clear.evaluate().to_bool());
  // An empty key list is valid and gives no bits.
  EXPECT_EQ(find_hint(qstring("ld_none")).keys, 0);
  EXPECT_EQ(find_hint(qstring("ld_none")).text.key(), qstring("Hi"));
  EXPECT_TRUE(find_hint(qstring("ld_none")).text.translate_flag());
  // The unknown word sideways adds no bit, so only the 4 of up remains. This hint has its own
  // clear condition, and here dismiss_on_keys is off.
  EXPECT_EQ(find_hint(qstring("ld_odd")).keys, 4);
  EXPECT_FALSE(find_hint(qstring("ld_odd")).dismiss_on_keys);
  EXPECT_EQ(log.count(log_level::err, "Unrecognized abstract key name: sideways"), 1);
  EXPECT_EQ(log.count(log_level::err, "Unrecognized particle property: sparkle"), 1);
  EXPECT_EQ(log.count(log_level::err, "Unrecognized missile property: glow"), 1);
  EXPECT_TRUE(find_hint(qstring("ld_missing")).name.empty());

  ASSERT_EQ(ringtone_list().size(), 1u);
  // Adjacent strings in a ringtone title are joined without a separator; the space comes from the
  // first string.
  EXPECT_EQ(ringtone_list()[0].title.key(), qstring("Morning Bell"));
  ASSERT_EQ(book_list().size(), 2u);
  // The fallback passed in is false, so the true for ld_open can only come from a value stored
  // while the book's definition was read. The key is "library_unlock_" followed by the book's
  // name.
  EXPECT_EQ(persistent_data::get(qstring("library_unlock_ld_open"), quillon::value(false)).to_bool(), true);
  EXPECT_EQ(persistent_data::get(qstring("library_unlock_ld_shut"), quillon::value(false)).to_bool(), false);
  ASSERT_EQ(song_list().size(), 1u);
  ASSERT_EQ(song_list()[0].lines.size(), 2u);
  EXPECT_EQ(song_list()[0].lines[1].key, qstring("b"));
  EXPECT_EQ(song_list()[0].lines[1].text.key(), qstring("two"));
  EXPECT_EQ(achievement_table::find(qstring("ld_best")).kind, achievement_best);
  // The second progress line holds an unknown word, which leaves the kind set by the first one in
  // place.
  EXPECT_EQ(achievement_table::find(qstring("ld_keep")).kind, achievement_cumulative);
  EXPECT_EQ(find_particle_def(qstring("ld_p"))->z, 4);
  // The flags add up as bits, and the unknown word glow before them does not disturb the two that
  // follow.
  EXPECT_EQ(find_missile_def(qstring("ld_m"))->flags, missile_flags::float_up | missile_flags::gravity);

  // Reading an "on" block only stores the handler. The variable g appears when the event is
  // raised, not before.
  EXPECT_EQ(default_script_host().vars.count(qstring("g")), 0u);
  raise_event(qstring("ld_global"));
  EXPECT_EQ(get_game_var(qstring("g")).to_int(), 1);
  raise_event(qstring("ld_unheard"));  // nothing, and no message
}

// Hints and particles are replaced whole by a second definition, while achievements, items and
// extra scenes keep what the second one does not mention.
TEST_F(script_loader_test, repeated_definitions_replace_merge_or_extend) {
  ASSERT_EQ(read("hint ld_h { keys = up; text = \"First\"; }\nhint ld_h { text = \"Second\"; }\n"
                 "achievement ld_a { goal = 3; name = \"A\"; }\nachievement ld_a { description = \"D\"; }\n"
                 "item ld_i { weight = 2; colour = 1; on use { used = 1; } }\nitem ld_j { }\n"
                 "item ld_i { colour = 5; on drop { dropped = 1; } }\n"
                 "extra_scene ld_s { name = \"One\"; on play { p = 1; } }\nextra_scene ld_s { on stop { s = 1; } }\n"
                 "particle ld_q { z = 3; frames = 5; }\nparticle ld_q { z = 8; }\n"),
            "");
  // The second definition names no keys, so the 4 from up in the first one is gone.
  EXPECT_EQ(find_hint(qstring("ld_h")).keys, 0);
  EXPECT_EQ(find_hint(qstring("ld_h")).text.key(), qstring("Second"));

  const achievement_definition& a = achievement_table::find(qstring("ld_a"));
  EXPECT_EQ(a.goal, 3);
  EXPECT_EQ(a.title.key(), qstring("A"));
  EXPECT_EQ(a.description.key(), qstring("D"));

  const item_type& i = get_item_type(qstring("ld_i"));
  // The weight comes from the first definition and the colour from the second, which overwrites
  // the earlier 1. The handlers of both are present.
  EXPECT_EQ(i.properties.at(qstring("weight")).evaluate().to_int(), 2);
  EXPECT_EQ(i.properties.at(qstring("colour")).evaluate().to_int(), 5);
  EXPECT_TRUE(i.handlers.find(qstring("use")));
  EXPECT_TRUE(i.handlers.find(qstring("drop")));
  // A name keeps its place in the inventory order; unknown names answer the empty entry.
  EXPECT_EQ(item_type_order(), (std::vector<qstring>{qstring("ld_i"), qstring("ld_j")}));
  // An item's number is its position in the order. The second ld_i block comes after ld_j, yet
  // ld_i keeps 0 and ld_j keeps 1.
  EXPECT_EQ(i.number, 0);
  EXPECT_EQ(get_item_type(qstring("ld_j")).number, 1);
  EXPECT_EQ(get_item_type_at(1).name, qstring("ld_j"));
  // Two items occupy the positions 0 and 1, so 2 is the first position past the end.
  EXPECT_TRUE(get_item_type_at(2).name.empty());
  EXPECT_TRUE(get_item_type(qstring("ld_nothing")).name.empty());

  const extra_scene_definition& s = get_extra_scene(qstring("ld_s"));
  EXPECT_EQ(s.title.key(), qstring("One"));
  EXPECT_TRUE(s.handlers.find(qstring("play")) && s.handlers.find(qstring("stop")));
  EXPECT_EQ(find_particle_def(qstring("ld_q"))->frames, 0);
  EXPECT_EQ(find_particle_def(qstring("ld_q"))->z, 8);
}

// The demo data as the game starts it: the environment first (importing "main"), then every
// script file.
TEST_F(script_loader_test, demo_scripts_load) {
  // Must come before the environment is created, because importing "main" looks in the project.
  fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
  log_lines log;
  ASSERT_EQ(failure_of([] {
              get_scripting_environment();
              load_all_scripts();
            }),
            "");
  EXPECT_EQ(log.count(log_level::nfo, "Scripts loaded."), 1);
  // Nothing in the scripts is refused or skipped.
  EXPECT_EQ(log.count(log_level::err, "Unrecognized"), 0);
  // Without its first letter the fragment is contained in both "Error" and "error".
  EXPECT_EQ(log.count(log_level::err, "rror"), 0);

  // Checked first, since at() throws for a missing key and would end the test with a less clear
  // message.
  ASSERT_TRUE(level_registry().count(qstring("title")));
  EXPECT_EQ(level_registry().at(qstring("title"))->map_name, qstring("title"));
  level& demo = *level_registry().at(qstring("demo"));
  EXPECT_EQ(demo.zones.at(qstring("outside")).backgrounds.size(), 1u);
  EXPECT_EQ(demo.zones.at(qstring("outside")).foregrounds.size(), 1u);
  // The dotted name is one flat key in the zone table, and the zone itself carries the full name
  // too.
  EXPECT_EQ(demo.zones.at(qstring("cave.deep")).name, qstring("cave.deep"));
  EXPECT_TRUE(demo.tag_event_tables.at(qstring("door")).find(qstring("interact")));
  // The level-view demo: its zones' lighting and the valley's two layers.
  ASSERT_TRUE(level_registry().count(qstring("view_demo")));
  level& view = *level_registry().at(qstring("view_demo"));
  EXPECT_EQ(view.map_name, qstring("view_demo"));
  EXPECT_EQ(view.zones.at(qstring("valley")).backgrounds.size(), 1u);
  EXPECT_EQ(view.zones.at(qstring("valley")).foregrounds.size(), 1u);
  // Zone properties are stored as expressions, so the colour appears only after evaluate().
  EXPECT_EQ(view.zones.at(qstring("cave")).properties.at(qstring("lighting")).evaluate().to_int(), 0x303848);
  EXPECT_EQ(find_hint(qstring("walk")).keys, 3);
  // The whole list is compared in order, so an item added to, moved in or removed from the demo
  // scripts needs the same change here.
  EXPECT_EQ(item_type_order(),
            (std::vector<qstring>{qstring("coin"), qstring("egg"), qstring("zurud_sword"), qstring("hive"),
                                  qstring("apple"), qstring("lantern"), qstring("gem"), qstring("key_red"),
                                  qstring("tile_sun"), qstring("tile_moon"), qstring("sword"), qstring("shield"),
                                  qstring("crown"), qstring("orange_shirt"), qstring("black_shirt")}));
  EXPECT_EQ(find_particle_def(qstring("leaf"))->frames, 120);
  EXPECT_EQ(find_missile_def(qstring("pebble"))->damage_kind, qstring("physical"));
  EXPECT_EQ(achievement_table::find(qstring("first_steps")).title.key(), qstring("First Steps"));
  EXPECT_FALSE(achievement_table::find(qstring("first_steps")).icon.empty());
  // Every achievement that the game's code reports has a title to announce: an undefined one shows
  // as an empty box.
  for (const char* name : {"underwater_time", "casual_gamer", "hardcore_gamer"})
    EXPECT_FALSE(achievement_table::find(qstring(name)).title.key().empty()) << name;
  // The meadow guide, the cave notes, the old diary of the curios level, the notes on the vaults.
  EXPECT_EQ(book_list().size(), 4u);
  EXPECT_EQ(ringtone_list().at(0).title.key(), qstring("Morning Chime"));
  EXPECT_EQ(song_list().at(0).lines.size(), 2u);
  EXPECT_EQ(get_extra_scene(qstring("credits")).title.key(), qstring("Credits"));
  EXPECT_TRUE(global_event_table().find(qstring("new_game")));

  // The level's function handler runs in the game's environment with the event.
  EXPECT_TRUE(demo.event_table.handle(make_event(qstring("snapshot_loaded"))));
  // The handler counts its runs, so 1 also shows that it ran just once; the event's name reached
  // it through the event object.
  EXPECT_EQ(get_game_var(qstring("snapshots")).to_int(), 1);
  EXPECT_EQ(get_game_var(qstring("last_event")).to_qstring(), qstring("snapshot_loaded"));
}

// Damaged copies of the demo scripts fail cleanly or load: a bounded, repeatable mutation run.
TEST_F(script_loader_test, damaged_scripts_fail_cleanly) {
  fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
  // Created once for all rounds; the damaged texts are read on top of the same environment.
  ASSERT_EQ(failure_of([] { get_scripting_environment(); }), "");
  const fs::path folder = fs::project_path() / "scripts";
  std::vector<std::string> sources;
  for (const std::string& name : folder.list()) sources.push_back(fs::read(folder, name));
  // The loop below takes the round number modulo the number of sources, so an empty list would
  // divide by zero.
  ASSERT_FALSE(sources.empty());

  // Mostly characters with a meaning in the syntax, plus a zero byte and a byte outside ASCII. The
  // array is built from single characters and has no terminator, so sizeof is exactly the 18
  // choices.
  const char replacements[] = {'{', '}', ';', '=', '"', '\'', '?', ',',  ':',
                               '.', '(', ')', '9', '/', ' ',  'x', '\0', '\xff'};
  std::uint32_t seed = 2029;
  // The comma first advances the seed, with wrap-around in 32 bits, and then yields its bits 16 to
  // 30, a number from 0 to 32767. The seed 2029 becomes 1354483234 and yields 20667, so the first
  // round makes 1 + 20667 % 4 = 4 edits.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = sources[static_cast<std::size_t>(round) % sources.size()];
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = next() % text.size();
      switch (next() % 4) {
        case 0:
          // Removes one to eight characters; erase stops at the end of the text by itself.
          text.erase(at, 1 + next() % 8);
          break;
        case 1:
          text.insert(at, text.substr(next() % text.size(), 1 + next() % 16));
          break;
        default:
          // Reached for 2 and 3, so about half of the edits replace one character.
          text[at] = replacements[next() % sizeof replacements];
          break;
      }
      // The next edit takes a position modulo the size, so the text must never be empty.
      if (text.empty()) text.push_back('x');
    }
    try {
      const token_list tokens = tokenize(text, qstring("mutated.script"), lexer_options{true, true, false});
      token_scanner in(tokens);
      // Nothing is cleared between rounds, so each text also meets the definitions that earlier
      // rounds left behind.
      read_script_definitions(in);
      ++loaded;
    } catch (const std::exception&) {
      // A clear failure is the expected outcome for most mutations.
    }
  }
  // At least one damaged text must be refused; the exact number is left open.
  EXPECT_LT(loaded, 400);
}

}  // namespace
}  // namespace fenmoor::tallow
