// The speak action: the bubble it opens (speaker, answers, preselection, style, colour), the camera
// in a cutscene, the continuation through the join, and the saved form.

#include "tallow1/game/driver/speak_action.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillon/string_object.hpp"
#include "tallow1/game/driver/tests/bubble_world.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/script/action_block.hpp"
#include "tallow1/game/script/control_actions.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util_managed/persistent_data.hpp"
#include "tallow1/game/script/statement_parser.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"

namespace fenmoor::tallow::test {
namespace {

// A statement list read from script text, as an event handler's chain.
gc_ptr<action> parse_statements_text(const std::string& text) {
  // The list is a named local declared before the scanner, so it outlives the scanner that reads
  // it.
  const token_list tokens = tokenize(text, qstring("test"));
  token_scanner in(tokens);
  // Each call hands the parser a fresh jump_table, so two parsed texts share none.
  return parse_statements(in, gc_new<jump_table>(), false);
}

// Fixture for speeches run as action chains. Its helpers build a chain, run it and then pick up
// the resulting bubble from the end of the level's bubble list.
class speak : public bubble_world {
protected:
  static expression constant(quillon::value v) { return expression::make_constant(std::move(v)); }
  // Visibility and enabling are constant expressions, so an answer built here depends on no game
  // variable. Its chain is a counter of its own, which lets a test tell which answer was
  // continued.
  static speak_option answer(const char* text, bool visible = true, bool enabled = true, bool is_default = false) {
    speak_option o;
    o.text = constant(quillon::make_string_value(istring(qstring(text))));
    o.visible = constant(quillon::value(visible));
    o.enabled = constant(quillon::value(enabled));
    o.is_default = is_default;
    o.chain = gc_new<count_action>();
    return o;
  }
  // Builds the speech as the parser does (joins included) and runs it.
  gc_ptr<speech_bubble> say(const char* speaker, std::vector<speak_option> options, gc_ptr<action> no_choice = nullptr) {
    // An empty speaker name gives a bubble without a speaker. The result is null when the chain
    // yielded before opening a bubble and the level's list was empty, as happens in the cutscene
    // test.
    gc_ptr<action> chain = make_speak_action(qstring(speaker), constant(quillon::make_string_value(istring(qstring("Hello.")))),
                                             std::move(options), std::move(no_choice));
    run_actions(chain);
    return last_bubble();
  }
  gc_ptr<speech_bubble> last_bubble() const {
    // The empty check comes first because back() on an empty list is undefined. The cast also
    // gives null if the last entry is of another bubble type.
    return level->speech_bubbles.empty() ? nullptr : dynamic_pointer_cast<speech_bubble>(level->speech_bubbles.back());
  }
  // Puts the character into the running level and publishes it under the variable name by which a
  // speech finds its speaker.
  gc_ptr<test_character> character_at(vector<int, 2> pixels, const char* var) {
    const auto c = gc_new<test_character>(pixels);
    c->enter_level(level);
    game::get_game_var(qstring(var)) = quillon::value(c);
    return c;
  }
};

TEST_F(speak, PreselectsTheLastEnabledDefaultAmongTheShownAnswers) {
  struct preselection_case {
    const char* name;
    std::vector<speak_option> options;
    // The number of answers left once the hidden ones are dropped.
    int shown;
    // An index into the shown answers, not into the given ones. In the first case A is hidden, so
    // the bubble holds B and C, and the default C is at 1 although it was given at 2.
    int selected;
  };
  // In the third case B is a default too, but a disabled one, so the enabled default A at 0 keeps
  // the selection. With no answers at all the index is 0 as well.
  const preselection_case cases[] = {
      {"hidden answers are not counted",
       {answer("A", false), answer("B"), answer("C", true, true, true)}, 2, 1},
      {"the later default wins", {answer("A", true, true, true), answer("B", true, true, true)}, 2, 1},
      {"a disabled default is not preselected",
       {answer("A", true, true, true), answer("B", true, false, true)}, 2, 0},
      {"no answers", {}, 0, 0},
  };
  for (const preselection_case& c : cases) {
    // With the list emptied, a speech that opens nothing gives null here instead of the previous
    // case's bubble.
    level->speech_bubbles.clear();
    const auto b = say("", c.options);
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(static_cast<int>(b->options.size()), c.shown) << c.name;
    EXPECT_EQ(b->option_menu.selected, c.selected) << c.name;
    EXPECT_FALSE(b->speaker) << c.name;
    EXPECT_FALSE(b->passive);
    EXPECT_EQ(b->style, bubble_style::speech);
    EXPECT_EQ(b->color, 0xFFFFFF);
  }
}

TEST_F(speak, AnswerOrEscapeContinuesAfterTheSpeechExactlyOnce) {
  // Both passes select the same answer, so escape_pressed alone decides which continuation runs.
  for (const bool escape : {false, true}) {
    level->speech_bubbles.clear();
    const auto no_choice = gc_new<count_action>();
    std::vector<speak_option> options{answer("A"), answer("B")};
    // Points at the same counter that the option carries into the speech, so its runs can be read
    // here after the bubble is gone.
    const auto chosen = dynamic_pointer_cast<count_action>(options[1].chain);
    gc_ptr<action> chain = make_speak_action(qstring("sys"), constant(quillon::value(qstring("Which?"))), options, no_choice);
    const auto after = gc_new<count_action>();
    chain->append(after);
    run_actions(chain);
    const auto b = last_bubble();
    ASSERT_TRUE(b);
    // The bubble is put by hand into the state that typing and a key press would lead to. With no
    // key held, the next tick closes it and runs the continuation.
    b->state = bubble_state::closing;
    b->escape_pressed = escape;
    // Answer B stays selected in the escape pass too, so no_choice has to win over a live
    // selection.
    b->option_menu.selected = 1;
    tick();
    EXPECT_TRUE(level->speech_bubbles.empty());
    // The test continuations end their run; what matters is which one ran.
    EXPECT_EQ(chosen->runs, escape ? 0 : 1);
    EXPECT_EQ(no_choice->runs, escape ? 1 : 0);
  }
}

TEST_F(speak, CharacterSpeakerGetsItsColourAndUnderWaterTheThoughtBorder) {
  // Overrides the speech colour with one that differs from white, so a speech that ignored the
  // character would show up in the colour check.
  struct tinted : test_character {
    using test_character::test_character;
    std::uint32_t speech_color() const override { return 0x40C0FF; }
  };
  const auto c = gc_new<tinted>(vector<int, 2>{100, 100});
  c->enter_level(level);
  game::get_game_var(qstring("elder")) = quillon::value(c);
  auto b = say("elder", {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->speaker.get(), c.get());
  EXPECT_EQ(b->color, 0x40C0FF);
  EXPECT_EQ(b->style, bubble_style::speech);
  // Under water: the character speaks with the thought border; its old bubble closed first.
  level->set_cell({3, 3}, 0, make_cell({}, map_cell_flags::water));
  b = say("elder", {});
  // A count of one shows that the second speech replaced the character's first bubble instead of
  // adding to it.
  EXPECT_EQ(level->speech_bubbles.size(), 1u);
  EXPECT_EQ(b->style, bubble_style::thought);
  // Any other entity: plain speech in white.
  const auto e = make_entity({40, 40});
  e->enter_level(level);
  game::get_game_var(qstring("sign")) = quillon::value(e);
  b = say("sign", {});
  EXPECT_EQ(b->speaker.get(), e.get());
  EXPECT_EQ(b->color, 0xFFFFFF);
  EXPECT_EQ(b->style, bubble_style::speech);
}

TEST_F(speak, InACutsceneTheCameraGoesToTheSpeakerFirst) {
  // The game's "camera_scroll_to" keeps the continuation while the camera moves.
  struct camera_commands : basic_script_host {
    // Records the command and returns false, which makes the speech yield. The test later runs the
    // kept continuation through resume_action, in the place of the game.
    bool execute_system_command(const qstring& command, const quillon::argument_list& args,
                                const gc_ptr<action>& continuation) override {
      commands.push_back(command.text());
      target = args.get(0, quillon::value()).to_ptr<entity>();
      pending = continuation;
      return false;
    }
    std::vector<std::string> commands;
    gc_ptr<entity> target;
    gc_ptr<action> pending;
  } host_commands;
  set_script_host(&host_commands);
  const auto c = character_at({100, 100}, "elder");
  // A depth above zero puts the speech in a cutscene; it is set back to 0 further down for the
  // opposite check.
  game::cutscene_depth = 1;
  camera& cam = get_game()->camera;

  EXPECT_FALSE(say("elder", {}));  // yields: no bubble yet
  EXPECT_EQ(host_commands.commands, std::vector<std::string>{"camera_scroll_to"});
  EXPECT_EQ(host_commands.target.get(), c.get());
  // The recording host does not touch the camera, so the zoom was set by the speech itself before
  // it yielded. The assertion also guards the dereference that follows.
  ASSERT_TRUE(cam.override_zoom);
  EXPECT_EQ(*cam.override_zoom, 2);

  // The game resumes it once the camera is on the speaker alone; it opens the bubble then.
  cam.focus_points.clear();
  camera::focus on_speaker;
  on_speaker.focus_entity = c;
  cam.add_focus(on_speaker);
  // A single focus on the speaker is the state in which the resumed speech opens its bubble
  // instead of asking for another scroll.
  ASSERT_EQ(cam.focus_points.size(), 1u);
  resume_action(host_commands.pending);
  const auto b = last_bubble();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->speaker.get(), c.get());
  // Still one command: resuming did not start a second scroll.
  EXPECT_EQ(host_commands.commands.size(), 1u);

  // Outside a cutscene the camera is left alone.
  level->speech_bubbles.clear();
  // The speaker is taken out of focus again. Otherwise the missing scroll command could be due to
  // the camera already being there, and not to the depth of 0.
  cam.focus_points.clear();
  game::cutscene_depth = 0;
  EXPECT_TRUE(say("elder", {}));
  EXPECT_EQ(host_commands.commands.size(), 1u);
  // The host is a local object registered by address, so it is detached before it goes out of
  // scope.
  set_script_host(nullptr);
}

TEST_F(speak, SpeakerVariableWithoutAnEntityGivesACentredBubble) {
  const log_capture log;
  // The variable exists but holds a number. The speech reports this once and still opens its
  // bubble, so the player does not lose the text.
  game::get_game_var(qstring("nobody")) = quillon::value(7);
  const auto b = say("nobody", {});
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->speaker);
  EXPECT_EQ(log.count(log_level::err, "'nobody = 7' is not an entity"), 1);
}

TEST_F(speak, ParsedSpeechRoundTripsAndOffersEveryAnswerAfterLoading) {
  // Answer A has a description and is hidden by its "if 0"; answer B is enabled by y and marked as
  // the preselected one. The last default belongs to the speech itself and becomes no_choice,
  // which is why two options are expected and not three.
  const auto chain = parse_statements_text(
      "elder \"Hello.\" { case \"A\", \"first\" if 0: x = 1; case \"B\" enable if y default: x = 2; default: x = 3; }");
  const auto s = dynamic_pointer_cast<speak_action>(chain);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->options.size(), 2u);
  // Each pass writes the same parsed speech in one of the two stream modes.
  for (const int mode : {0, 1}) {
    const std::string stream = write_stream(s, mode);
    const auto r = dynamic_pointer_cast<speak_action>(read_stream(stream));
    ASSERT_TRUE(r) << mode;
    EXPECT_EQ(r->speaker, qstring("elder"));
    ASSERT_EQ(r->options.size(), 2u);
    EXPECT_TRUE(r->options[1].is_default);
    EXPECT_TRUE(r->no_choice);
    // Set although the text has no statement after the speech, so the link has to survive the
    // stream too.
    EXPECT_TRUE(r->next);
    // The hidden answer comes back visible.
    level->speech_bubbles.clear();
    // A separate pointer goes into the run, so r still refers to the speech when it is written
    // again below.
    gc_ptr<action> run = r;
    run_actions(run);
    const auto b = last_bubble();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->options.size(), 2u);
    // Written after the run, so this also shows that running a speech leaves its saved form
    // unchanged.
    EXPECT_EQ(write_stream(r, mode), stream);
  }
}

TEST_F(speak, DemoElderTalksThroughTheAnswerChosenWithTheKeyboard) {
  // Loading unlocks a library entry in the persistent store: one of the test's own.
  const fs::testing::temp_folder store;
  persistent_data::reset_for_testing();
  persistent_data::set_folder(fs::native_path(store.path()));
  // An empty text means that loading did not fail; otherwise the assertion prints the message.
  ASSERT_EQ(failure_of([] {
              get_scripting_environment();
              load_scripts(fs::project_path() / "scripts", "demo.script");
            }),
            "");
  // The elder's map object raises the global event "talk_to_elder" when the player turns to it.
  const event_handler* talk = global_event_table().find(qstring("talk_to_elder"));
  ASSERT_TRUE(talk);
  // The whole game answers: its variables, its current level.
  game::install_hosts();
  // The game and the fixture share one level, so bubbles opened by the script land in the list
  // that last_bubble reads.
  get_game()->current_level_state = level;
  const auto elder = character_at({100, 100}, "elder");
  character_at({120, 100}, "ravo");  // the player, whom the elder gives the sword
  ASSERT_EQ(failure_of([&] { talk->run(make_event(qstring("talk_to_elder"))); }), "");

  auto b = last_bubble();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->speaker.get(), elder.get());
  // The door answer is hidden until the door was used; the lantern is shown but not yet offered;
  // the horse can be asked about from the start.
  ASSERT_EQ(b->options.size(), 4u);
  EXPECT_EQ(b->options[0].text.key(), qstring("Tell me about the cave."));
  EXPECT_EQ(b->options[0].description.key(), qstring("The elder knows the cave well."));
  EXPECT_FALSE(b->options[1].enabled);
  EXPECT_EQ(b->options[2].text.key(), qstring("Can I ride the black horse?"));
  EXPECT_TRUE(b->options[2].enabled);
  EXPECT_EQ(b->option_menu.selected, 0);
  // The press starts the closing, and the bubble goes only in a tick that finds the key released.
  // Both ticks are therefore needed before the script can open its next bubble.
  const auto confirm = [&] {
    press(SDL_SCANCODE_RETURN);
    tick();
    release(SDL_SCANCODE_RETURN);
    tick();
  };
  // One character is typed per tick, so this many ticks take the bubble from typing to shown,
  // where the key confirms an answer.
  ticks(b->char_count());
  confirm();
  // Fetched anew, because b still points at the bubble that has just closed.
  b = last_bubble();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text.key(), qstring("It is dark and deep. Take this sword, and try it on the practice target by the path."));
  EXPECT_EQ(get_game_var(qstring("elder_met")).to_int(), 0);  // the script waits on the bubble
  ticks(b->char_count());
  confirm();
  b = last_bubble();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text.key(), qstring("Then beat the slime in the hollow beyond it: wait by the post at its edge, and strike as it jumps up at you. The way down is the hole at the cave mouth: crouch there with <down>."));
  ticks(b->char_count());
  confirm();
  // The last confirmation lets the script run to its end, so the two variables checked next are
  // set by now.
  EXPECT_TRUE(level->speech_bubbles.empty());
  EXPECT_EQ(get_game_var(qstring("asked_about_cave")).to_int(), 1);
  EXPECT_EQ(get_game_var(qstring("elder_met")).to_int(), 1);
  // Asked again, the lantern can be asked for.
  talk->run(make_event(qstring("talk_to_elder")));
  ASSERT_TRUE(last_bubble());
  EXPECT_TRUE(last_bubble()->options[1].enabled);
  level->speech_bubbles.clear();
  // Takes back install_hosts, so the tests that follow do not run against this game's hosts.
  game::remove_hosts();
  // Done while store still exists, since the temporary folder object is destroyed when the test
  // returns.
  persistent_data::reset_for_testing();
}

TEST_F(speak, ReaderSurvivesDamagedStreams) {
  const auto chain = parse_statements_text("elder \"Hi\" { case \"A\" if z: a = 1; case \"B\" default: b = 1; }");
  // One seed for each stream form, so both readers meet damaged input.
  const std::vector<std::string> seeds = {write_stream(chain, serializer::text_mode),
                                          write_stream(chain, serializer::binary_mode)};
  const mutated_reads r = read_mutated_streams(seeds, 777, 600, [&](const gc_ptr<serializable>& object) {
    level->speech_bubbles.clear();
    // A speech that was read is also run, so damaged values are tried beyond the reader. Objects
    // of other types give a null cast and are skipped.
    if (gc_ptr<action> run = dynamic_pointer_cast<speak_action>(object)) run_actions(run);
  });
  level->speech_bubbles.clear();
  // Both counts matter: with nothing read, the callback would have run no speech, and with nothing
  // refused, the damage would not have reached the reader's checks.
  EXPECT_GT(r.read, 0);
  EXPECT_GT(r.refused, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::test
