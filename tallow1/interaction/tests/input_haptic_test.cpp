/*
 * Checks haptic effects in three stages: text is parsed into a list of SDL effects plus a rumble,
 * files are loaded by name and kept, and an effect is played on the player's device. A fake haptic
 * takes the place of hardware and records its calls as strings, which tests compare. Playing
 * depends on shared state, namely the device table, the first player slot and the switch for
 * haptics, so a test sets these up before it expects anything to play.
 */
#include "tallow1/interaction/input_haptic.hpp"

#include <boost/exception/get_error_info.hpp>
#include <boost/make_shared.hpp>

#include <random>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using namespace testing;

class input_haptic : public input_test {
protected:
  // Nothing is kept when the parse fails: the exception loses the half-filled effect. The file
  // name given here only serves the error info, which expect_parse_error compares.
  haptic_effect parse(const std::string& text) {
    haptic_effect e;
    parse_haptic_effect(e, text, qstring("test.txt"));
    return e;
  }

  // Expects a parse error with the message at the line and column.
  void expect_parse_error(const std::string& text, const std::string& message, int line, int column) {
    try {
      parse(text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const parse_error& e) {
      const std::string* description = boost::get_error_info<error_description_info>(e);
      ASSERT_TRUE(description);
      EXPECT_EQ(*description, message) << text;
      EXPECT_EQ(*boost::get_error_info<file_name_info>(e), "test.txt");
      EXPECT_EQ(*boost::get_error_info<line_info>(e), line) << text;
      EXPECT_EQ(*boost::get_error_info<column_info>(e), column) << text;
    }
  }

  // The player's device: a fake haptic that supports the given SDL effect types.
  boost::shared_ptr<keyboard> player_with_haptic(std::uint32_t supported, bool rumble = true) {
    // Installing starts a new record of calls and the device object is new too, so a test can call
    // this repeatedly and each case begins with nothing uploaded.
    fake_haptics::install(supported);
    auto d = boost::make_shared<keyboard>();
    d->id = 7;
    d->haptic = fake_haptic_handle();
    d->rumble = rumble;
    devices[7] = d;
    player_devices[0] = 7;
    return d;
  }

  std::vector<std::string>& calls() { return fake_haptics::get().calls; }
};

// ---- The file format ----

TEST_F(input_haptic, EmptyFileHasNothingToPlay) {
  const haptic_effect e = parse("# nothing here\n/* at all */");
  EXPECT_TRUE(e.effects.empty());
  EXPECT_EQ(e.rumble_length, 0u);
  EXPECT_EQ(e.rumble_strength, 0.0f);
}

TEST_F(input_haptic, BlocksFillTheirSdlEffects) {
  const haptic_effect e = parse(R"(
        effect sine {
            direction = polar 9000;
            length = 300; delay = 5; button = 1; interval = 2;
            period = 60; magnitude = 40000; offset = -3; phase = 4;
            attack_length = 10; attack_level = 11; fade_length = 12; fade_level = 13;
            magnitude = 20000;   // the last assignment counts
        }
        effect triangle : sine { magnitude = 7; }
        effect left_right { length = inf; large_magnitude = 65535; small_magnitude = 1; }
        effect constant { direction = cartesian 1, -2; level = -100; }
        effect spring { right_sat = 1, 2, 3,; left_coeff = -4; center = 5, 6; deadband = 70000; }
        effect ramp { direction = spherical 3, 4; start = -7; end = 8; }
        rumble { strength = 0.5; length = inf; }
    )");
  ASSERT_EQ(e.effects.size(), 6u);
  const SDL_HapticPeriodic& sine = e.effects[0].periodic;
  EXPECT_EQ(sine.type, SDL_HAPTIC_SINE);
  EXPECT_EQ(sine.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(sine.direction.dir[0], 9000);
  EXPECT_EQ(sine.direction.dir[1], 0);
  EXPECT_EQ(sine.length, 300u);
  EXPECT_EQ(sine.delay, 5);
  EXPECT_EQ(sine.button, 1);
  EXPECT_EQ(sine.interval, 2);
  EXPECT_EQ(sine.period, 60);
  EXPECT_EQ(sine.magnitude, 20000);
  EXPECT_EQ(sine.offset, -3);
  EXPECT_EQ(sine.phase, 4);
  EXPECT_EQ(sine.attack_length, 10);
  EXPECT_EQ(sine.fade_level, 13);

  // Inherits every field of the sine block, keeps its own type.
  const SDL_HapticPeriodic& triangle = e.effects[1].periodic;
  EXPECT_EQ(triangle.type, SDL_HAPTIC_TRIANGLE);
  EXPECT_EQ(triangle.direction.dir[0], 9000);
  EXPECT_EQ(triangle.length, 300u);
  EXPECT_EQ(triangle.period, 60);
  // The block first takes over the sine's magnitude of 20000, and its own assignment then replaces
  // it.
  EXPECT_EQ(triangle.magnitude, 7);
  EXPECT_EQ(triangle.fade_length, 12);

  const SDL_HapticLeftRight& lr = e.effects[2].leftright;
  EXPECT_EQ(lr.type, SDL_HAPTIC_LEFTRIGHT);
  EXPECT_EQ(lr.length, SDL_HAPTIC_INFINITY);
  EXPECT_EQ(lr.large_magnitude, 65535);
  EXPECT_EQ(lr.small_magnitude, 1);

  const SDL_HapticConstant& constant = e.effects[3].constant;
  EXPECT_EQ(constant.direction.type, SDL_HAPTIC_CARTESIAN);
  EXPECT_EQ(constant.direction.dir[0], 1);
  EXPECT_EQ(constant.direction.dir[1], -2);
  EXPECT_EQ(constant.direction.dir[2], 0);
  EXPECT_EQ(constant.level, -100);

  const SDL_HapticCondition& spring = e.effects[4].condition;
  EXPECT_EQ(spring.type, SDL_HAPTIC_SPRING);
  EXPECT_EQ(spring.right_sat[0], 1);
  EXPECT_EQ(spring.right_sat[2], 3);
  EXPECT_EQ(spring.left_coeff[0], -4);
  EXPECT_EQ(spring.left_coeff[1], 0);
  EXPECT_EQ(spring.center[1], 6);
  // The field has 16 bits: 70000 - 65536 leaves 4464.
  EXPECT_EQ(spring.deadband[0], 70000 & 0xFFFF);

  const SDL_HapticRamp& ramp = e.effects[5].ramp;
  EXPECT_EQ(ramp.direction.type, SDL_HAPTIC_SPHERICAL);
  EXPECT_EQ(ramp.direction.dir[1], 4);
  EXPECT_EQ(ramp.start, -7);
  EXPECT_EQ(ramp.end, 8);

  EXPECT_EQ(e.rumble_strength, 0.5f);
  EXPECT_EQ(e.rumble_length, SDL_HAPTIC_INFINITY);
}

TEST_F(input_haptic, NumbersAreCutToTheirFieldWidth) {
  const haptic_effect e = parse("effect sine { magnitude = 40000; length = 4294967297; }");
  // 40000 does not fit a signed 16-bit field and becomes 40000 - 65536 = -25536. The length
  // 4294967297 is 2 to the 32nd plus 1, of which a 32-bit field keeps 1. Neither raises an error.
  EXPECT_EQ(e.effects[0].periodic.magnitude, static_cast<std::int16_t>(40000));
  EXPECT_LT(e.effects[0].periodic.magnitude, 0);
  EXPECT_EQ(e.effects[0].periodic.length, 1u);
}

TEST_F(input_haptic, UnknownBaseOrTypeIsNoError) {
  // Both blocks stay in the list. The unknown type logs one message and its body is still read,
  // while the missing base is passed over silently.
  const haptic_effect e = parse("effect ramp : sine { start = 1; } effect square { length = 5; }");
  ASSERT_EQ(e.effects.size(), 2u);
  EXPECT_EQ(e.effects[0].ramp.length, 0u);  // no earlier sine block: a fresh start
  EXPECT_EQ(e.effects[1].type, 0);          // never plays
  EXPECT_EQ(errors(), std::vector<std::string>{"Unsupported haptic type."});
}

TEST_F(input_haptic, MalformedFilesNameTheOffendingToken) {
  expect_parse_error("effect sine {\n  volume = 3;\n}", "Illegal field: volume", 2, 3);
  expect_parse_error("rumble { period = 3; }", "Illegal field: period", 1, 10);
  expect_parse_error("effect sine { }\nbuzz { }", "Illegal keyword: buzz", 2, 1);
  expect_parse_error("effect sine { direction = diagonal 1; }", "Illegal direction type", 1, 27);
  expect_parse_error("effect sine { length = 3 }", "expected symbol ';'", 1, 26);
  // Columns count from 1 and point at the token that does not fit. At the end of the text there is
  // none, so the last token is named instead: here the semicolon in column 25.
  expect_parse_error("effect sine { length = 3;", "expected symbol '}'", 1, 25);
  // A comma after the first value promises another number; after the third it may stand alone, as
  // the next test shows.
  expect_parse_error("effect sine { right_sat = 1,; }", "expected number", 1, 29);
}

TEST_F(input_haptic, TriplesKeepWhatTheyAreNotGiven) {
  const std::string text = "1, 2 ; 7, 8, 9, ; 4";
  const token_list tokens = tokenize(text, qstring("t"));
  token_scanner s(tokens);
  // Filled beforehand to show which entries the reader leaves alone: the list ends after 2, so the
  // third stays 12. The semicolon is not consumed and has to be taken by the caller.
  std::uint16_t u[3] = {10, 11, 12};
  read_u16_triple(s, u);
  EXPECT_EQ(std::vector<int>(u, u + 3), (std::vector<int>{1, 2, 12}));
  s.expect_symbol(";");
  std::int16_t v[3] = {};
  read_s16_triple(s, v);
  EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{7, 8, 9}));
  EXPECT_TRUE(s.peek_is(";"));  // the comma after the third value was taken
}

// ---- Loading ----

TEST_F(input_haptic, DemoEffectsLoad) {
  for (const char* name :
       {"player_knockback", "player_hit", "player_ride", "player_land_ride", "bone_serpent_rumble"}) {
    const haptic_effect& e = get_haptic_effect(qstring(name));
    EXPECT_EQ(e.name, qstring(name));
    EXPECT_GE(e.effects.size(), 2u) << name;
    EXPECT_NE(e.rumble_length, 0u) << name;
  }
  EXPECT_TRUE(errors().empty());
  // The same entry comes back.
  EXPECT_EQ(&get_haptic_effect(qstring("player_hit")), &get_haptic_effect(qstring("player_hit")));
}

TEST_F(input_haptic, FailedLoadRaisesOnceThenPlaysNothing) {
  // The first call throws but leaves an entry behind, so later calls for the same name return an
  // empty effect that plays nothing. A missing file thus interrupts its caller once and not at
  // each use.
  EXPECT_THROW(get_haptic_effect(qstring("no_such_effect")), file_not_found);
  haptic_effect* e = nullptr;
  EXPECT_NO_THROW(e = &get_haptic_effect(qstring("no_such_effect")));
  EXPECT_TRUE(e->effects.empty());
  // A name that would climb out of the folder is refused, also only once.
  EXPECT_THROW(get_haptic_effect(qstring("../gamecontrollerdb")), data_error);
  EXPECT_NO_THROW(get_haptic_effect(qstring("../gamecontrollerdb")));
}

TEST_F(input_haptic, ParseErrorKeepsWhatCameBefore) {
  // The error comes at x, after the whole first block and the rumble length have been read, and
  // both are still in the entry that the second call returns.
  folder_.put("data/haptic/broken.txt", "effect sine { length = 5; }\nrumble { length = 9; strength = x; }");
  fs::set_project_path(fs::native_path(folder_.path() / "data"));
  EXPECT_THROW(get_haptic_effect(qstring("broken")), parse_error);
  const haptic_effect& e = get_haptic_effect(qstring("broken"));
  EXPECT_EQ(e.effects.size(), 1u);
  EXPECT_EQ(e.rumble_length, 9u);
}

// ---- Playing ----

TEST_F(input_haptic, FirstSupportedEffectElseRumble) {
  haptic_effect effect = parse(
      "effect sine { length = 1; } effect left_right { length = 2; }"
      "rumble { strength = 0.25; length = 30; }");
  // Uploads are remembered on the device under this name, so effects that share a device need
  // different names.
  effect.name = qstring("hit");

  // Both types are supported, so the order in the file decides and sine is played. With left_right
  // alone the first block is passed over; with neither, the rumble plays, provided that the device
  // can rumble.
  player_with_haptic(SDL_HAPTIC_SINE | SDL_HAPTIC_LEFTRIGHT);
  effect.play();
  EXPECT_EQ(fake_haptics::get().uploaded_types, std::vector<std::uint16_t>{SDL_HAPTIC_SINE});

  player_with_haptic(SDL_HAPTIC_LEFTRIGHT);
  effect.play();
  EXPECT_EQ(fake_haptics::get().uploaded_types, std::vector<std::uint16_t>{SDL_HAPTIC_LEFTRIGHT});

  player_with_haptic(SDL_HAPTIC_CONSTANT);
  effect.play();
  EXPECT_EQ(calls(), std::vector<std::string>{"rumble 0.250000 30"});

  player_with_haptic(SDL_HAPTIC_CONSTANT, false);
  effect.play();
  EXPECT_TRUE(calls().empty());
}

TEST_F(input_haptic, AnEffectIsUploadedOnce) {
  haptic_effect e = parse("effect sine { length = 1; }");
  e.name = qstring("once");
  auto d = player_with_haptic(SDL_HAPTIC_SINE);
  e.play();
  e.play();
  // The second play finds the name among the device's uploads and runs effect 0 again without
  // creating it anew.
  EXPECT_EQ(calls(), (std::vector<std::string>{"create", "run 0 x1", "run 0 x1"}));
  EXPECT_EQ(d->uploaded_haptic_effects.size(), 1u);
}

TEST_F(input_haptic, FullDeviceDropsTheLeastRecentlyPlayed) {
  auto d = player_with_haptic(SDL_HAPTIC_SINE);
  fake_haptics::get().capacity = 2;
  std::vector<haptic_effect> effects;
  for (const char* name : {"a", "b", "c"}) {
    effects.push_back(parse("effect sine { length = 1; }"));
    effects.back().name = qstring(name);
  }
  effects[0].play();
  effects[1].play();
  effects[0].play();  // b is now the least recently played
  calls().clear();
  effects[2].play();
  // The first create fails because two effects fill the device. Effect 1, which is b, is destroyed
  // to make room, and the second try gets the number 2.
  EXPECT_EQ(calls(), (std::vector<std::string>{"create", "destroy 1", "create", "run 2 x1"}));
  ASSERT_EQ(d->uploaded_haptic_effects.size(), 2u);
  // The list runs from the most recently played to the least, so the one to drop is at its end.
  EXPECT_EQ(d->uploaded_haptic_effects[0].first, qstring("c"));
  EXPECT_EQ(d->uploaded_haptic_effects[1].first, qstring("a"));

  // A device that refuses even when empty plays nothing, not even the rumble.
  fake_haptics::get().capacity = 0;
  // With the list empty there is nothing left to drop, so after one refused create the attempt
  // ends.
  d->uploaded_haptic_effects.clear();
  calls().clear();
  effects[1].rumble_length = 5;
  effects[1].play();
  EXPECT_EQ(calls(), std::vector<std::string>{"create"});
}

TEST_F(input_haptic, NothingPlaysWhenPausedSwitchedOffOrWithoutDevice) {
  haptic_effect e = parse("effect sine { length = 1; } rumble { strength = 1; length = 5; }");
  e.name = qstring("quiet");

  fake_haptics::install(SDL_HAPTIC_SINE);
  e.play();  // no player device yet
  EXPECT_TRUE(calls().empty());

  auto d = player_with_haptic(SDL_HAPTIC_SINE);
  haptics_enabled = false;
  e.play();
  EXPECT_TRUE(calls().empty());
  haptics_enabled = true;

  pause_haptics();
  // Calls made by the pausing itself are not what is checked here, so the list is cleared before
  // playing; the same goes for the end of the pause.
  calls().clear();
  e.play();
  EXPECT_TRUE(calls().empty());
  end_haptics_pause();
  calls().clear();
  e.play();
  // A create and a run: none of the earlier plays reached the device, so nothing had been uploaded
  // yet.
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(input_haptic, KeyboardUseStopsThePadsRumbleButKeepsThePad) {
  auto pad = player_with_haptic(SDL_HAPTIC_SINE);
  start_keyboard();
  press(SDL_SCANCODE_Z);
  poll(nullptr);
  // A key press does not take the player slot from the pad, but it stops the effects running
  // there.
  EXPECT_EQ(player_devices[0], 7);
  EXPECT_EQ(calls(), std::vector<std::string>{"stop"});
}

// The effect files are game data: no mutation of one may crash the reader.
TEST_F(input_haptic, MutatedFilesNeverCrashTheReader) {
  const std::string seed =
      "effect sine { direction = cartesian 1, 2, 3; length = inf; right_sat = 1,2,3,; }\n"
      "effect triangle : sine { magnitude = -5; } rumble { strength = 0.5; length = 9; }";
  const std::string alphabet = "{};:=,-#/*\"'0123456789 \nsineffctrumblgh";
  // A fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 random(99);
  const fenmoor::testing::cerr_capture quiet;
  for (int i = 0; i < 2000; ++i) {
    std::string text = seed;
    for (int edits = 1 + random() % 6; edits > 0; --edits) {
      const std::size_t at = random() % (text.size() + 1);
      if (random() % 2)
        text.insert(at, 1, alphabet[random() % alphabet.size()]);
      else if (at < text.size())
        text.erase(at, 1);
    }
    // A parse error is an accepted answer to a damaged file. An exception of another type is not
    // caught here and fails the test.
    try {
      parse(text);
    } catch (const parse_error&) {
    }
  }
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
