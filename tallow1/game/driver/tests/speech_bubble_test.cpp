// Speech bubbles over game ticks: typing, showing, closing on input or by time, answers, escape,
// speakers that leave, and the saved form.

#include "tallow1/game/driver/speech_bubble.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/serialization/serializer.hpp"
#include "tallow1/game/driver/tests/bubble_world.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow::test {
namespace {

using speech_bubbles = bubble_world;

// Three answers, each with a counting action; the middle one disabled.
struct three_answers {
  // Held by the test, so the counts can still be read after the bubble has closed and left the
  // level.
  gc_ptr<count_action> actions[3] = {gc_new<count_action>(), gc_new<count_action>(), gc_new<count_action>()};
  // Each call builds a new list around the same three counters. Only the first answer has a
  // description.
  std::vector<bubble_option> options() const {
    return {{istring(qstring("first")), istring(qstring("one")), true, actions[0]},
            {istring(qstring("second")), istring(), false, actions[1]},
            {istring(qstring("third")), istring(), true, actions[2]}};
  }
};

TEST_F(speech_bubbles, PassiveBubbleTypesShowsAndClosesByTime) {
  // Keys held by the player change nothing for a passive bubble: attack does not skip its typing, and
  // the menu key neither escapes it nor stops the typing.
  for (const SDL_Scancode key : {SDL_SCANCODE_C, SDL_SCANCODE_ESCAPE}) {
    const auto then = gc_new<count_action>();
    const auto b = open("abcdefghij", true, then);
    // The tick counts below rest on this length: 10 ticks of typing, then (10 + 8) x 16 = 288
    // ticks shown.
    ASSERT_EQ(b->char_count(), 10);
    press(key);
    ticks(9);
    EXPECT_EQ(b->state, bubble_state::typing) << key;
    EXPECT_EQ(b->c, 9) << key;
    tick();
    EXPECT_EQ(b->state, bubble_state::shown) << key;
    // The counter starts again at 0 when typing ends, and from then on it measures the time shown.
    EXPECT_EQ(b->c, 0);
    ticks(287);
    EXPECT_EQ(b->state, bubble_state::shown);
    tick();  // the 288th tick shown: (10 + 8) x 16
    EXPECT_EQ(b->state, bubble_state::closing);
    EXPECT_TRUE(is_open(b));
    EXPECT_FALSE(b->escape_pressed) << key;
    // The continuation runs when the bubble leaves the list, not when it enters the closing state.
    EXPECT_EQ(then->runs, 0);
    tick();  // tick 299: closes although a key is still held
    EXPECT_FALSE(is_open(b));
    EXPECT_EQ(then->runs, 1) << key;
    // The key is let go and a tick passes, so the next round does not start with this key still
    // held.
    release(key);
    tick();
  }
}

TEST_F(speech_bubbles, ConfirmationClosesOnlyOnceReleased) {
  const auto then = gc_new<count_action>();
  const auto b = open("hi", false, then);
  // Two characters take two ticks to type.
  ticks(2);
  ASSERT_EQ(b->state, bubble_state::shown);
  press(SDL_SCANCODE_Z);  // jump confirms
  tick();
  EXPECT_EQ(b->state, bubble_state::closing);
  // However long the key is held, the bubble stays in the closing state. It leaves in the first
  // tick after the release.
  ticks(5);
  EXPECT_EQ(b->state, bubble_state::closing);
  EXPECT_TRUE(is_open(b));
  release(SDL_SCANCODE_Z);
  tick();
  EXPECT_FALSE(is_open(b));
  EXPECT_EQ(then->runs, 1);
}

TEST_F(speech_bubbles, AttackSkipsTypingAndTheMenuNeverSeesThePress) {
  three_answers a;
  const auto then = gc_new<count_action>();
  const auto b = open("a longer line of text", false, then, a.options());
  tick();
  // Pressed after one of the 21 characters, so there is typing left to skip.
  press(SDL_SCANCODE_C);
  tick();
  EXPECT_EQ(b->state, bubble_state::typing);
  EXPECT_EQ(b->c, b->char_count());  // all shown, waiting for the release
  ticks(3);
  EXPECT_EQ(b->state, bubble_state::typing);
  release(SDL_SCANCODE_C);
  tick();
  EXPECT_EQ(b->state, bubble_state::shown);
  // Had the press reached the menu, the bubble would be closing by now and would then run the
  // selected answer.
  ticks(3);
  EXPECT_EQ(b->state, bubble_state::shown);
  EXPECT_TRUE(is_open(b));
  for (const auto& x : a.actions) EXPECT_EQ(x->runs, 0);
}

TEST_F(speech_bubbles, ChosenAnswerRunsItsActionNotTheChain) {
  three_answers a;
  const auto then = gc_new<count_action>();
  const auto b = open("choose", false, then, a.options());
  ticks(static_cast<int>(std::string("choose").size()));
  ASSERT_EQ(b->state, bubble_state::shown);
  press(SDL_SCANCODE_DOWN);
  tick();
  release(SDL_SCANCODE_DOWN);
  // The selection moves onto the disabled answer and does not skip it.
  EXPECT_EQ(b->option_menu.selected, 1);
  // The disabled answer cannot be taken.
  press(SDL_SCANCODE_Z);
  tick();
  release(SDL_SCANCODE_Z);
  tick();
  // Confirming a disabled answer leaves the bubble open and the menu usable, so the next press can
  // move on to the third answer.
  EXPECT_TRUE(is_open(b));
  press(SDL_SCANCODE_DOWN);
  tick();
  release(SDL_SCANCODE_DOWN);
  tick();
  press(SDL_SCANCODE_Z);
  tick();
  EXPECT_EQ(b->state, bubble_state::closing);
  release(SDL_SCANCODE_Z);
  tick();
  EXPECT_FALSE(is_open(b));
  EXPECT_EQ(a.actions[2]->runs, 1);
  // The counts cannot be negative, so a sum of 0 means that neither of the other answers nor the
  // chain ran.
  EXPECT_EQ(a.actions[0]->runs + a.actions[1]->runs + then->runs, 0);
}

TEST_F(speech_bubbles, EscapeRunsTheChainWhateverIsSelected) {
  // In both states: while typing and once the answers show.
  for (const int typed : {1, 2}) {
    three_answers a;
    const auto then = gc_new<count_action>();
    // The third answer is preselected and enabled, so it would run if the escape were taken for a
    // confirmation.
    const auto b = open("ab", false, then, a.options(), nullptr, 2);
    // With two characters, one tick leaves the bubble typing and two bring it to shown.
    ticks(typed);
    press(SDL_SCANCODE_ESCAPE);
    tick();
    EXPECT_EQ(b->state, bubble_state::closing) << typed;
    EXPECT_TRUE(b->escape_pressed);
    release(SDL_SCANCODE_ESCAPE);
    tick();
    EXPECT_FALSE(is_open(b));
    EXPECT_EQ(then->runs, 1) << typed;
    EXPECT_EQ(a.actions[2]->runs, 0);
  }
}

TEST_F(speech_bubbles, SpeakerThatLeftClosesTheBubbleCancelled) {
  three_answers a;
  const auto then = gc_new<count_action>();
  const auto speaker = make_entity({100, 100});
  speaker->enter_level(level);
  const auto b = open("wait", false, then, a.options(), speaker, 0);
  // Has no speaker, so it shows that only the bubble whose speaker left is closed.
  const auto other = open("stays", true, nullptr);
  // A tick with the speaker still in the level, to show that it is the leaving that closes the
  // bubble.
  tick();
  EXPECT_TRUE(is_open(b));
  speaker->remove_from_world();
  tick();
  EXPECT_FALSE(is_open(b));
  EXPECT_TRUE(is_open(other));
  EXPECT_EQ(then->runs, 1);  // cancelled: the chain, not the selected answer
  EXPECT_EQ(a.actions[0]->runs, 0);
  // Closed once, the continuation never runs again.
  b->close(true);
  b->close(false);
  // The test still holds the bubble after the level has dropped it. Neither value of the flag runs
  // the chain or the answer a second time.
  EXPECT_EQ(then->runs, 1);
  EXPECT_EQ(a.actions[0]->runs, 0);
}

TEST_F(speech_bubbles, ClosingContinuationMayOpenTheNextBubbleForTheNextTick) {
  // A continuation that opens a bubble while the step walks the list: the new one waits a tick.
  struct opener : action {
    bubble_world* world = nullptr;
    gc_ptr<speech_bubble> opened;
    // Appends to the very list the step is walking, so the step has to cope with a list that grows
    // under it. Returning null ends the run.
    gc_ptr<action> execute() override {
      opened = gc_new<speech_bubble>(nullptr, istring(qstring("next")), 0xFFFFFF, true, nullptr,
                                     std::vector<bubble_option>{}, 0, 0);
      current_running_level()->speech_bubbles.push_back(opened);
      return nullptr;
    }
    void append(const gc_ptr<action>&) override {}
    // Reports the bubble held here to the collector, which follows references through this call.
    void visit_references(reference_visitor v) override { v(opened); }
  };
  const auto chain = gc_new<opener>();
  const auto b = open("x", true, chain);
  // Set by hand, so the next tick closes the bubble and runs the opener.
  b->state = bubble_state::closing;
  tick();
  EXPECT_FALSE(is_open(b));
  ASSERT_TRUE(chain->opened);
  // Still 0 after the tick in which it was opened; the first character comes with the next one.
  EXPECT_EQ(chain->opened->c, 0);
  tick();
  EXPECT_EQ(chain->opened->c, 1);
}

TEST_F(speech_bubbles, LayoutShrinksTheFontAndMarksOverflow) {
  std::string medium, huge;
  // 56 words against the 800 of huge: enough to need a smaller font beside a speaker, but not
  // without one.
  for (int i = 0; i < 14; ++i) medium += "word word word word ";
  for (int i = 0; i < 200; ++i) huge += "word word word word ";
  const auto small = open("short", false, nullptr);
  EXPECT_EQ(small->option_menu.font_size, 16);
  const auto speaker = make_entity({100, 100});
  const auto shrunk = open(medium.c_str(), false, nullptr, {}, speaker);
  EXPECT_LT(shrunk->option_menu.font_size, 16);
  // Beside a speaker the height limit is tighter, and the font is reduced until the text fits it.
  EXPECT_LE(shrunk->content_height(), bubble_height_limit_with_speaker);
  EXPECT_FALSE(shrunk->overflow);
  // Without a speaker the same text fits at 16.
  EXPECT_EQ(open(medium.c_str(), false, nullptr)->option_menu.font_size, 16);
  const auto over = open(huge.c_str(), false, nullptr);
  EXPECT_TRUE(over->overflow);
  // 8 is the smallest size tried. Text that is too tall even then keeps it and is marked as
  // overflowing.
  EXPECT_EQ(over->option_menu.font_size, 8);
}

TEST_F(speech_bubbles, CharacterCommandsOpenBubblesThroughTheOpener) {
  const auto c = gc_new<test_character>(vector<int, 2>{200, 200});
  c->enter_level(level);
  const auto then = gc_new<count_action>();
  // False means that the script has to wait: the continuation is handed to the bubble and runs
  // when that closes.
  EXPECT_FALSE(c->command(qstring::predefined(pn::think), quillon::argument_list(quillon::value(qstring("hmm"))), then));
  ASSERT_EQ(level->speech_bubbles.size(), 1u);
  const auto b = dynamic_pointer_cast<speech_bubble>(level->speech_bubbles[0]);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->passive);
  EXPECT_EQ(b->style, bubble_style::thought);
  EXPECT_EQ(b->speaker.get(), c.get());
  // Speaking again closes the thought, cancelled, which runs its continuation.
  EXPECT_FALSE(c->command(qstring::predefined(pn::speak), quillon::argument_list(quillon::value(qstring("hey"))), nullptr));
  EXPECT_EQ(then->runs, 1);
  ASSERT_EQ(level->speech_bubbles.size(), 1u);
  EXPECT_EQ(level->speech_bubbles[0]->style, bubble_style::speech);
}

// ---- saved form ----

TEST_F(speech_bubbles, RoundTripsInBothModes) {
  three_answers a;
  const auto speaker = make_entity({100, 100});  // outside any level: the stream holds the bubble alone
  // The first counter serves both as the chain and as the first answer's action, so the stream has
  // to carry one object referred to twice.
  const auto b = open("saved words", false, a.actions[0], a.options(), speaker, 2);
  // The values from here on differ from those of a newly opened bubble, so a field missing from
  // the stream would show.
  b->state = bubble_state::shown;
  b->c = 7;
  b->color = 0x80FF40;
  b->escape_pressed = true;
  b->orientation = 3;
  b->style = bubble_style::hint;
  b->hint_id = qstring("jump");
  b->set_hint_keys(1u << input_sys::jump);
  // Without a picture here, the size comparison after reading would prove nothing.
  ASSERT_FALSE(b->picture.empty());
  for (const int mode : {0, 1}) {
    const std::string stream = write_stream(b, mode);
    const auto r = dynamic_pointer_cast<speech_bubble>(read_stream(stream));
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ(r->text.key(), b->text.key());
    ASSERT_TRUE(r->speaker);
    // The speaker read back is a new object, so it is recognised by its position and not by its
    // address.
    EXPECT_EQ(r->speaker->pos, speaker->pos);
    EXPECT_TRUE(dynamic_pointer_cast<count_action>(r->chained));
    EXPECT_EQ(r->state, 1);
    EXPECT_EQ(r->c, 7);
    EXPECT_EQ(r->color, 0x80FF40);
    EXPECT_TRUE(r->escape_pressed);
    EXPECT_FALSE(r->passive);
    ASSERT_EQ(r->options.size(), 3u);
    EXPECT_EQ(r->options[0].description.key(), qstring("one"));
    EXPECT_FALSE(r->options[1].enabled);
    EXPECT_TRUE(r->options[2].action);
    EXPECT_EQ(r->option_menu.selected, 2);
    // The menu has an item for each answer again, so the restored selection of 2 points at a real
    // one.
    EXPECT_EQ(r->option_menu.items.size(), 3u);
    EXPECT_EQ(r->style, bubble_style::hint);
    EXPECT_EQ(r->orientation, 3);
    EXPECT_EQ(r->hint_id, qstring("jump"));
    EXPECT_EQ(r->hint_keys, 1u << input_sys::jump);
    // The picture is rebuilt from the keys.
    EXPECT_EQ(r->picture.width(), b->picture.width());
    EXPECT_EQ(r->picture.height(), b->picture.height());
    EXPECT_EQ(r->char_count(), b->char_count());
    // Written again, the same stream.
    EXPECT_EQ(write_stream(r, mode), stream);
  }
  // Without hint keys there is no picture.
  const auto plain = dynamic_pointer_cast<speech_bubble>(read_stream(write_stream(open("p", true, nullptr), 1)));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->picture.empty());
}

TEST_F(speech_bubbles, ReaderSurvivesDamagedStreams) {
  three_answers a;
  const auto b = open("saved words", false, a.actions[0], a.options(), nullptr, 1);
  // Gives the bubble a picture, so the hint keys are among the data that gets damaged.
  b->set_hint_keys(0x3FF);
  const std::vector<std::string> seeds = {write_stream(b, serializer::text_mode),
                                          write_stream(b, serializer::binary_mode)};
  const mutated_reads r = read_mutated_streams(seeds, 12345, 600, [&](const gc_ptr<serializable>& object) {
    level->speech_bubbles.clear();
    if (const auto read = dynamic_pointer_cast<speech_bubble>(object)) {
      // Whatever was read can take part in a tick.
      level->speech_bubbles.assign(1, read);
      // A speaker that is in no level would close the bubble at once, and the tick would not get
      // to the rest of what was read.
      read->speaker = nullptr;
      update_speech_bubbles();
    }
  });
  level->speech_bubbles.clear();
  // At least one stream has to pass and one has to be refused; otherwise either the tick above or
  // the reader's checks went untried.
  EXPECT_GT(r.read, 0);
  EXPECT_GT(r.refused, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::test
