// Saving a game (or a running demo) mid-run and loading it back; damaged saves.

#include <random>
#include <regex>
#include <tuple>
#include <typeinfo>

#include <boost/exception/all.hpp>

#include "game_specific/pexil/tests/pexil_fixture.hpp"

namespace fenmoor::tallow::pexil {
namespace {

using namespace testing;

class pexil_save : public pexil_test {};

using state = std::tuple<std::vector<std::tuple<std::string, int, int, int>>, int, int, int, int, int, bool,
                         std::vector<std::vector<std::uint8_t>>, int>;

// Everything a saved game must bring back.
state whole_state(const pexil_app& g) {
  // Empty slots get a row of their own, with no type name and zeros, so a state also compares how
  // many slots there are and which of them are empty.
  std::vector<std::tuple<std::string, int, int, int>> objects;
  for (const auto& o : g.objects)
    if (o)
      objects.emplace_back(typeid(*o).name(), o->x, o->y, o->dir);
    else
      objects.emplace_back("", 0, 0, 0);
  return {objects, g.score, g.lives, g.count_dots(), g.window, g.power_frames, g.game_paused, g.demos, g.demo_pos};
}

// The scripted player's input at tick t: a tour of the four directions.
std::uint32_t input_tour(int t) {
  // Each direction lasts 29 ticks: t = 0 to 28 gives right, 29 to 57 down, 58 to 86 left, 87 to
  // 115 up, and 116 starts again with right.
  static constexpr int pattern[] = {action::right, action::down, action::left, action::up};
  return bit(pattern[(t / 29) % 4]);
}

// EXPECT and not ASSERT, because ASSERT macros return without a value and so need a void function.
// The callers stop on a null result themselves.
gc_ptr<pexil_app> reload(const gc_ptr<pexil_app>& g, int mode) {
  const gc_ptr<serializable> back = read_stream(write_stream(g, mode));
  const gc_ptr<pexil_app> loaded(back);
  EXPECT_TRUE(loaded);
  return loaded;
}

TEST_F(pexil_save, GameAndDemoSavedMidRunGoOnAlike) {
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    // A game in progress, recording.
    const auto g = make_game();
    start_game(*g);
    g->power_frames = 300;
    // Only tick 0 carries the yes press. The save therefore falls at t = 60, two ticks into the
    // left leg of the tour.
    for (int t = 0; t < 60; ++t) g->update(input_tour(t), t == 0 ? yes_bit : 0);
    const auto loaded = reload(g, mode);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(whole_state(*loaded), whole_state(*g));
    // The menu and the bitmaps are not part of whole_state, so they are checked apart.
    EXPECT_EQ(loaded->title_menu.count, 3);
    EXPECT_FALSE(loaded->bitmaps.empty());
    // Both go on from the same random state (the generator is the process's).
    std::vector<state> original;
    // The whole original run comes first and the generator is then seeded again for the copy.
    // Updating both in one loop would make them take turns at the same random sequence and drift
    // apart.
    fenmoor::seed_random(99);
    for (int t = 60; t < 400; ++t) {
      g->update(input_tour(t), 0);
      original.push_back(whole_state(*g));
    }
    fenmoor::seed_random(99);
    for (int t = 60; t < 400; ++t) {
      loaded->update(input_tour(t), 0);
      // ASSERT ends the test at the first tick that differs, since every later state builds on it.
      ASSERT_EQ(whole_state(*loaded), original[static_cast<std::size_t>(t - 60)]) << "mode " << mode << " tick " << t;
    }

    // A shipped demo playing in attract mode.
    const auto d = make_game(pexil_app::read_demo_files());
    d->start_demo(1);
    for (int t = 0; t < 40; ++t) d->update(0, 0);
    const auto dl = reload(d, mode);
    ASSERT_TRUE(dl);
    std::vector<state> played;
    fenmoor::seed_random(7);
    for (int t = 0; t < 300; ++t) {
      d->update(0, 0);
      played.push_back(whole_state(*d));
    }
    fenmoor::seed_random(7);
    for (int t = 0; t < 300; ++t) {
      dl->update(0, 0);
      ASSERT_EQ(whole_state(*dl), played[static_cast<std::size_t>(t)]) << "mode " << mode << " demo tick " << t;
    }
  }
}

// Returns the message of the exception that reading raised, or the empty string when the stream
// was read. boost::exception does not derive from std::exception, so it needs its own handler.
std::string read_failure(const std::string& stream) {
  try {
    read_stream(stream);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const boost::exception& e) {
    return boost::diagnostic_information(e);
  }
  return "";
}

TEST_F(pexil_save, OutOfRangeFieldsAreRefused) {
  const auto g = make_game();
  start_game(*g);
  const std::string text = write_stream(g, serializer::text_mode);
  struct row {
    const char* field;
    const char* value;
  };
  const row rows[] = {{"window", "9"},       {"level", "50"},    {"level", "-1"},
                      {"current_demo", "6"}, {"demo_pos", "-1"}, {"current_highscore_pos", "21"}};
  for (const row& r : rows) {
    const std::regex field(std::string(":") + r.field + " -?[0-9]+");
    // Without this check a field missing from the text would leave the replacement without effect,
    // and the row would test an undamaged save.
    ASSERT_TRUE(std::regex_search(text, field)) << r.field;
    const std::string bad = std::regex_replace(text, field, std::string(":") + r.field + " " + r.value,
                                               std::regex_constants::format_first_only);
    EXPECT_NE(read_failure(bad), "") << r.field << " " << r.value;
  }
  // The unedited text must still load, which shows that the refusals above come from the changed
  // values.
  EXPECT_EQ(read_failure(text), "");
}

TEST_F(pexil_save, DamagedSavesNeverFault) {
  const auto g = make_game();
  start_game(*g);
  for (int t = 0; t < 30; ++t) g->update(input_tour(t), t == 0 ? yes_bit : 0);
  // The fixed seed repeats the same damage in every run, so a failing trial can be reproduced.
  std::mt19937 rng(47);
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    const std::string good = write_stream(g, mode);
    for (int trial = 0; trial < 150; ++trial) {
      std::string b = good;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = rng() % b.size();
        // In text mode about half of the edits pick one of 14 digits and punctuation marks, which
        // keeps more streams readable enough to get past the parser. The rest write an arbitrary
        // byte.
        if (rng() % 2 && mode == serializer::text_mode)
          b[at] = "0123456789-[]:"[rng() % 14];
        else
          b[at] = static_cast<char>(rng());
      }
      gc_ptr<pexil_app> loaded;
      try {
        loaded = gc_ptr<pexil_app>(read_stream(b));
      } catch (...) {
        // Any exception counts as a proper refusal of the damaged stream.
        continue;
      }
      if (!loaded) continue;
      // Nothing is compared here: a save that still loads only has to survive 40 ticks. The loop
      // stands outside the try block, so an exception from update fails the test.
      for (int t = 0; t < 40; ++t) loaded->update(input_tour(t), t % 7 == 0 ? yes_bit : 0);
    }
  }
}

}  // namespace
}  // namespace fenmoor::tallow::pexil
