// Entering a level of the demo loads what its data names (the maps of its background and foreground
// layers, the sprites of what its map tags spawn and of what these pick in code, the music and
// ambiance of its zones), the sprites that any level may show (the borders of hint and speech
// bubbles, splashes, gibs) and, in a game, the game's sound effects during the entry, so that
// walking through it, and what happens on the way (a hint, a speech bubble, monsters and traps
// firing), loads none of them: a load in play stalls a frame. The title screen, shown at start,
// decodes no effect. Seen as a maintainer sees it, in the log's "Loaded map", "Loaded sprite" and
// "Loaded sound" lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound.hpp"
#include "brindle/tests/demo_game_fixture.hpp"
#include "brindle/tests/silent_sound_device.hpp"
#include "tallow1/game/driver/hint.hpp"
#include "tallow1/game/driver/speech_bubble.hpp"
#include "tallow1/game/entity/movement.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/level_view.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class level_preload : public demo_game {
protected:
  void SetUp() override {
    // The game's speech bubbles, before the scripts load (their speeches use the game's action).
    install_speech_bubbles();
    demo_game::SetUp();
    // The curios' classes derived from the content classes, as the game imports them after main.
    get_scripting_environment()->import_module(qstring("curios"));
    reset_sound_state_for_testing();
    sound_device = std::make_unique<silent_device>();
  }
  void TearDown() override {
    reset_sound_state_for_testing();
    demo_game::TearDown();
    set_bubble_opener(nullptr);
    set_speech_bubble_drawer(nullptr);
    set_speak_action_factory(nullptr);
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

// Every level entered in turn. The level then plays for a while where the player arrives (drips
// drip, volcanoes and monsters fire), a hint and a speech bubble open and are drawn as they type;
// the player is then put into each of its zones (left, middle and right) with an update and a frame
// drawn at each place: the zone's music (every zone has some) and ambiance start and its layers
// are drawn, and nothing more is loaded.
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
        "Loaded sprite 'demo_person'", "Loaded sprite 'target'",
        // Any level may show these: the first entry loads them.
        "Loaded sprite 'border_hint'", "Loaded sprite 'border_speech'", "Loaded sprite 'splash32x32'",
        "Loaded sprite 'green_gib'"},
       {"Loaded sound 'drips'", "Loaded sound 'guild'", "Loaded sprite 'train'", "Loaded sprite 'seed'"}},
      {"depths",
       {"Loaded sound 'drips'", "Loaded sound 'guild'", "Loaded sprite 'scorpion'",
        // An urchin's seeds (its class names no missile) and a worm's acid.
        "Loaded sprite 'seed'", "Loaded sprite 'purple_acid_chunk'"},
       {"Loaded map hills", "Loaded sound 'sword_swing'", "Loaded sprite 'demo_person'",
        "Loaded sprite 'border_hint'"}},
      // A drip's drop by its class (native, and overridden by a class of a module that main does
      // not import), a volcano's lava and a gargoyle's fireballs.
      {"curios",
       {"Loaded sprite 'slime_drop'", "Loaded sprite 'green_drop'", "Loaded sprite 'lava_chunk'",
        "Loaded sprite 'fireball'"},
       {}},
      {"station", {"Loaded sprite 'train'", "Loaded sprite 'train_door'"}, {}},
      {"crypt", {"Loaded sprite 'bone_shard'", "Loaded sprite 'lightning_ball'"}, {}},
      {"arena", {"Loaded sprite 'fire'"}, {}},
      {"vault0", {}, {}},
      {"vault1", {}, {}},
      {"vault2", {"Loaded sprite 'stone_shard'"}, {}},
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

    // A while of play where the player arrived, with a hint and a speech bubble typing.
    close_hint_bubbles(qstring());
    game::seen_hints.clear();
    show_hint(qstring("walk"));
    bubble_request said;
    said.speaker = p;
    said.text = istring("Somewhere a drip, somewhere a seed.");
    get_game()->current_level_state->open_speech_bubble(said);
    for (int i = 0; i < 50; ++i) {
      tick(4);
      game::draw(0);
    }
    close_hint_bubbles(qstring());
    EXPECT_EQ(take_loads(), std::vector<std::string>{}) << "while playing where the player arrived";
    for (const auto& [name, zone] : game::get_current_level()->zones) {
      const box<int, 3> cells = get_game()->current_level_state->get_zone_info(name).bounds;
      if (cells.empty()) continue;
      for (const int column : {cells.min.x, (cells.min.x + cells.max.x) / 2, cells.max.x - 1}) {
        teleport(*p, {column * 256 + 128, (cells.min.y + cells.max.y) / 2 * 256}, true);
        get_game()->camera.focus_points.clear();  // the view goes to the player at once
        tick();
        game::draw(0);
        // Every place plays music (the curios' hall and yard were silent).
        EXPECT_TRUE(current_music) << "no music in " << name.text();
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

// The title screen shows before the game's sound effects are decoded (they took several times the
// rest of the game's start): its entry loads its map, sprites and music but no effect. The first
// level of a new game decodes them all, and the first effect of play plays without loading.
TEST_F(level_preload, the_title_decodes_no_effect_and_a_new_games_first_level_decodes_them_all) {
  const char* const effects[] = {"sword_swing", "open", "ui_button_simple_click_01"};
  game::go_to_title();
  const std::vector<std::string> at_title = take_loads();
  EXPECT_TRUE(has_line(at_title, "Loaded map ")) << "the title's own data still loads at its entry";
  for (const char* effect : effects) {
    EXPECT_FALSE(has_line(at_title, std::string("Loaded sound '") + effect + "'")) << effect;
    EXPECT_FALSE(get_sound(qstring(effect))->clip) << effect;
  }

  game::run_title_screen(qstring());  // what "Play Game" on an empty slot starts
  const std::vector<std::string> at_entry = take_loads();
  for (const char* effect : effects) EXPECT_TRUE(has_line(at_entry, std::string("Loaded sound '") + effect + "'")) << effect;
  tick(2);
  take_loads();
  const sound_ptr swing = get_sound(qstring("sword_swing"));
  swing->play_variant(255, qstring(), true);
  EXPECT_TRUE(exclusive_sound_stream) << "the first effect of play plays";
  EXPECT_EQ(take_loads(), std::vector<std::string>{});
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
