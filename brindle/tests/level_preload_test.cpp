// Entering a level of the demo loads what its data names (the maps of its background and foreground
// layers, the sprites of what its map tags spawn, the music and ambiance of its zones) and the
// game's sound effects during the entry, so that walking through it loads none of them: a load in
// play stalls a frame. Seen as a maintainer sees it, in the log's "Loaded map", "Loaded sprite" and
// "Loaded sound" lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

// A device that plays nothing: the game's sounds load and start as on a real one.
class silent_stream final : public audio::stream {
public:
  explicit silent_stream(audio::source_ptr s) : stream(std::move(s)) {}
  void stop() override { finished = true; }
  void lock() override {}
  void unlock() override {}
};

class silent_device final : public audio::device_impl {
public:
  audio::stream_ptr play(audio::source_ptr& s) override { return audio::stream_ptr(new silent_stream(std::move(s))); }
  void set_paused(bool) override {}
};

class level_preload : public demo_game {
protected:
  void SetUp() override {
    demo_game::SetUp();
    reset_sound_state_for_testing();
    sound_device = std::make_unique<silent_device>();
  }
  void TearDown() override {
    reset_sound_state_for_testing();
    demo_game::TearDown();
  }

  // The "Loaded map", "Loaded sprite" and "Loaded sound" lines logged since the last call.
  std::vector<std::string> take_loads() {
    std::vector<std::string> out;
    for (const std::string& text : fenmoor::testing::message_texts(log))
      if (text.starts_with("Loaded map ") || text.starts_with("Loaded sprite ") || text.starts_with("Loaded sound "))
        out.push_back(text);
    log.clear();
    return out;
  }

  fenmoor::testing::recording_logger log;
};

// Whether any line starts with the text.
bool has_line(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.starts_with(start)) return true;
  return false;
}

// Every level entered in turn; the player is then put into each of its zones (left, middle and
// right) with an update and a frame drawn at each place: the zone's music and ambiance start and its
// layers are drawn, and nothing more is loaded.
TEST_F(level_preload, entering_a_level_loads_its_maps_and_sounds_and_walking_through_it_loads_none) {
  struct visit {
    const char* level;
    std::vector<const char*> loaded;      // must be among the entry's loads
    std::vector<const char*> not_loaded;  // named only by other levels
  };
  const visit visits[] = {
      {"demo",
       {"Loaded map hills", "Loaded map meadow_front", "Loaded sound 'main'", "Loaded sound 'wind'",
        "Loaded sound 'tunnels'", "Loaded sound 'sword_swing'", "Loaded sound 'open'",
        "Loaded sprite 'demo_person'", "Loaded sprite 'target'"},
       {"Loaded sound 'drips'", "Loaded sound 'guild'", "Loaded sprite 'train'"}},
      {"depths",
       {"Loaded sound 'drips'", "Loaded sound 'guild'", "Loaded sprite 'scorpion'"},
       {"Loaded map hills", "Loaded sound 'sword_swing'", "Loaded sprite 'demo_person'"}},
      {"curios", {}, {}},
      {"station", {"Loaded sprite 'train'", "Loaded sprite 'train_door'"}, {}},
      {"crypt", {}, {}},
      {"arena", {}, {}},
      {"vault0", {}, {}},
      {"vault1", {}, {}},
      {"vault2", {}, {}},
  };
  game::run_title_screen(qstring());
  for (const visit& v : visits) {
    SCOPED_TRACE(v.level);
    if (game::get_current_level()->name != qstring(v.level)) {
      log.clear();
      game::enter_level(qstring(v.level), qstring("e0"));
    }
    const std::vector<std::string> at_entry = take_loads();
    for (const char* line : v.loaded) EXPECT_TRUE(has_line(at_entry, line)) << line;
    for (const char* line : v.not_loaded) EXPECT_FALSE(has_line(at_entry, line)) << line;

    tick(2);
    game::draw(0);
    const gc_ptr<entity> p = game::get_player_character();
    ASSERT_TRUE(p);
    for (const auto& [name, zone] : game::get_current_level()->zones) {
      const box<int, 3> cells = get_game()->current_level_state->get_zone_info(name).bounds;
      if (cells.empty()) continue;
      for (const int column : {cells.min.x, (cells.min.x + cells.max.x) / 2, cells.max.x - 1}) {
        teleport(*p, {column * 256 + 128, (cells.min.y + cells.max.y) / 2 * 256}, true);
        get_game()->camera.focus_points.clear();  // the view goes to the player at once
        tick();
        game::draw(0);
      }
    }
    EXPECT_EQ(take_loads(), std::vector<std::string>{});

    // The effects the game's code plays while walking and fighting are loaded already.
    for (const char* effect : {"sword_swing", "sword_hit_impact_02", "whoosh_weapon_knife_swing_03",
                               "knife_unsheathe_03", "open", "locked", "switch_button_push_on_off_01"}) {
      const sound_ptr s = get_sound(qstring(effect));
      s->play_variant(255, qstring(), false);
      EXPECT_TRUE(s->clip) << effect;
    }
    EXPECT_EQ(take_loads(), std::vector<std::string>{});
  }
}

// Without a sound device the entry loads no sound (nothing could play it), and the maps still load.
TEST_F(level_preload, without_a_sound_device_only_the_maps_load) {
  sound_device.reset();
  game::run_title_screen(qstring());
  const std::vector<std::string> at_entry = take_loads();
  EXPECT_TRUE(has_line(at_entry, "Loaded map hills"));
  EXPECT_TRUE(has_line(at_entry, "Loaded sprite 'demo_person'"));
  EXPECT_FALSE(has_line(at_entry, "Loaded sound "));
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
