// Hints over game ticks: showing, completing on keys and conditions, closing by time and zone
// change, and the saved fields.

#include "tallow1/game/driver/hint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/serialization/serializer.hpp"
#include "tallow1/game/driver/tests/bubble_world.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

class hints : public bubble_world {
protected:
  void SetUp() override {
    bubble_world::SetUp();
    hint_table().clear();
    define("walk", (1 << input_sys::left) | (1 << input_sys::right));
    define("combo", (1 << input_sys::jump) | (1 << input_sys::attack));
    define("plain", 0);
    hint_definition cleared(qstring("cleared"));
    cleared.text = istring(qstring("clears"));
    cleared.keys = 1 << input_sys::help;
    cleared.clear = parse_text("done");
    cleared.hide = parse_text("away");
    store_hint(cleared);
  }
  void TearDown() override {
    hint_table().clear();
    bubble_world::TearDown();
  }

  static void define(const char* name, std::int32_t keys) {
    hint_definition d{qstring(name)};
    d.text = istring(qstring(std::string("Hint ") + name));
    d.keys = keys;
    store_hint(d);
  }
  // Empties seen_hints the way a loaded game without the fields does.
  static void forget_seen() {
    std::string stream;
    {
      serializer out(stream, "test", 0);
      out.write(0);
      out.finish();
    }
    deserializer in(stream, qstring("test"), "hints");
    read_seen_hints(in);
  }
  // seen_hints and the timer through the saved fields.
  static std::string saved() {
    std::string stream;
    serializer out(stream, "test", 0);
    write_seen_hints(out);
    out.finish();
    return stream;
  }
  gc_ptr<speech_bubble> hint_bubble() const {
    for (const auto& b : level->speech_bubbles)
      if (const auto s = dynamic_pointer_cast<speech_bubble>(b); s && !s->hint_id.empty()) return s;
    return nullptr;
  }
  std::string showing() const {
    const auto b = hint_bubble();
    return b ? b->hint_id.text() : "";
  }
  static bool seen(const char* name) { return game::seen_hints.count(qstring(name)) != 0; }
};

TEST_F(hints, ShownAtThePlayerAsAPassiveBubbleWithTheKeysPicture) {
  const auto player = gc_new<test_character>(vector<int, 2>{300, 200});
  get_game()->player_character = player;
  show_hint(qstring("walk"));
  const auto b = hint_bubble();
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->passive);
  EXPECT_EQ(b->style, bubble_style::hint);
  EXPECT_EQ(b->speaker.get(), player.get());
  EXPECT_EQ(b->text.key(), qstring("Hint walk"));
  EXPECT_FALSE(b->picture.empty());
  // No definition: nothing opens, but a showing hint still closes.
  show_hint(qstring("nowhere"));
  EXPECT_TRUE(level->speech_bubbles.empty());
}

TEST_F(hints, RepeatedShowChangesNothingAndAnotherHintReplacesIt) {
  show_hint(qstring("walk"));
  ticks(10);
  const auto first = hint_bubble();
  const std::string timer = saved();
  show_hint(qstring("walk"));
  EXPECT_EQ(hint_bubble(), first);
  EXPECT_EQ(saved(), timer);
  EXPECT_EQ(level->speech_bubbles.size(), 1u);

  show_hint(qstring("combo"));
  EXPECT_EQ(showing(), "combo");
  EXPECT_EQ(level->speech_bubbles.size(), 1u);
  EXPECT_FALSE(seen("walk"));  // closed, not completed: it can come back
  show_hint(qstring("walk"));
  EXPECT_EQ(showing(), "walk");
}

// Words once typed out are not typed again when their hint comes back (after another hint, after
// its time ran out); a hint closed before its words were out types them again.
TEST_F(hints, AHintTypedOutOnceComesBackWithItsWordsShown) {
  show_hint(qstring("walk"));
  ticks(40);
  ASSERT_EQ(hint_bubble()->state, bubble_state::shown);
  show_hint(qstring("combo"));
  ticks(2);
  ASSERT_EQ(hint_bubble()->state, bubble_state::typing);
  show_hint(qstring("walk"));
  EXPECT_EQ(hint_bubble()->state, bubble_state::shown) << "back after another hint";
  ticks(520);
  ASSERT_EQ(showing(), "");
  show_hint(qstring("walk"));
  EXPECT_EQ(hint_bubble()->state, bubble_state::shown) << "back after its time ran out";
  show_hint(qstring("combo"));
  EXPECT_EQ(hint_bubble()->state, bubble_state::typing) << "closed while still typing";
  reset_hints();
  show_hint(qstring("walk"));
  EXPECT_EQ(hint_bubble()->state, bubble_state::typing) << "in a game begun anew";
}

TEST_F(hints, KeysCompleteTheHintOnlyWhenAllArePressedInOneTick) {
  show_hint(qstring("combo"));
  press(SDL_SCANCODE_Z);
  tick();
  release(SDL_SCANCODE_Z);
  press(SDL_SCANCODE_C);
  tick();
  release(SDL_SCANCODE_C);
  tick();
  EXPECT_EQ(showing(), "combo");
  press(SDL_SCANCODE_Z);
  press(SDL_SCANCODE_C);
  tick();
  EXPECT_EQ(showing(), "");
  EXPECT_TRUE(seen("combo"));
  release(SDL_SCANCODE_Z);
  release(SDL_SCANCODE_C);
  // A completed hint is never shown again.
  show_hint(qstring("combo"));
  EXPECT_EQ(showing(), "");
}

TEST_F(hints, KeysZeroCompleteInTheFirstStep) {
  show_hint(qstring("plain"));
  EXPECT_EQ(showing(), "plain");
  tick();
  EXPECT_EQ(showing(), "");
  EXPECT_TRUE(seen("plain"));
}

TEST_F(hints, ClearCompletesAndHideOnlyCloses) {
  show_hint(qstring("cleared"));
  tick();
  EXPECT_EQ(showing(), "cleared");
  get_game_var(qstring("away")) = quillon::value(1);
  tick();
  EXPECT_EQ(showing(), "");
  EXPECT_FALSE(seen("cleared"));
  get_game_var(qstring("away")) = quillon::value(0);
  show_hint(qstring("cleared"));
  get_game_var(qstring("done")) = quillon::value(1);
  tick();
  EXPECT_EQ(showing(), "");
  EXPECT_TRUE(seen("cleared"));
}

TEST_F(hints, LeftAloneClosesInThe513thStep) {
  show_hint(qstring("walk"));
  ticks(512);
  EXPECT_EQ(showing(), "walk");
  tick();
  EXPECT_EQ(showing(), "");
  EXPECT_FALSE(seen("walk"));
}

TEST_F(hints, ZoneChangeClosesOnlyOnceTheTimerIsAt447) {
  tick();  // the step has seen the zone
  show_hint(qstring("walk"));
  ticks(63);
  host.zone = qstring("cave");
  tick();  // the 64th step: timer 448, one step too early
  EXPECT_EQ(showing(), "walk");
  ticks(5);
  EXPECT_EQ(showing(), "walk");
  host.zone = qstring("outside");
  tick();
  EXPECT_EQ(showing(), "");
  // A change in the 65th step (timer 447) closes it.
  show_hint(qstring("walk"));
  ticks(64);
  host.zone = qstring("cave");
  tick();
  EXPECT_EQ(showing(), "");
  EXPECT_FALSE(seen("walk"));
}

TEST_F(hints, DismissAndHideByName) {
  show_hint(qstring("walk"));
  close_hint_bubbles(qstring("combo"));
  EXPECT_EQ(showing(), "walk");
  close_hint_bubbles(qstring());
  EXPECT_EQ(showing(), "");
  dismiss_hint(qstring("never_defined"));
  EXPECT_TRUE(seen("never_defined"));
}

TEST_F(hints, SeenHintsAndTimerReadBack) {
  show_hint(qstring("walk"));
  dismiss_hint(qstring("combo"));
  dismiss_hint(qstring("plain"));
  ticks(3);
  const std::string stream = saved();
  EXPECT_NE(stream.find(":hint_timer 509"), std::string::npos) << stream;
  forget_seen();
  EXPECT_FALSE(seen("combo"));
  deserializer in(stream, qstring("test"), "hints");
  read_seen_hints(in);
  EXPECT_TRUE(seen("combo"));
  EXPECT_TRUE(seen("plain"));
  EXPECT_FALSE(seen("walk"));
  EXPECT_NE(saved().find(":hint_timer 509"), std::string::npos);
  // A bubble saved with the level keeps its picture.
  const auto b = dynamic_pointer_cast<speech_bubble>(read_stream(write_stream(hint_bubble(), 0)));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->hint_id, qstring("walk"));
  EXPECT_EQ(b->picture.width(), hint_bubble()->picture.width());
}

// The same seen hints write the same bytes, in whatever order they were completed, and a saved game
// read back writes itself again unchanged.
TEST_F(hints, SeenHintsWriteTheSameBytesWhateverTheirOrder) {
  const std::vector<std::string> names{"walk", "combo", "plain", "cleared", "swim", "climb"};
  for (const std::string& name : names) dismiss_hint(qstring(name));
  const std::string stream = saved();
  forget_seen();
  for (auto name = names.rbegin(); name != names.rend(); ++name) dismiss_hint(qstring(*name));
  EXPECT_EQ(saved(), stream);
  forget_seen();
  deserializer in(stream, qstring("test"), "hints");
  read_seen_hints(in);
  EXPECT_EQ(game::seen_hints.size(), names.size());
  EXPECT_EQ(saved(), stream);
}

}  // namespace
}  // namespace fenmoor::tallow::test
