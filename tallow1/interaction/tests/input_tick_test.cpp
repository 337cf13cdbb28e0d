#include "tallow1/interaction/input.hpp"

#include <boost/make_shared.hpp>

#include "tallow1/interaction/tests/input_test_support.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"

namespace fenmoor::tallow::input_sys {
namespace {

using namespace testing;

class input_tick : public input_test {
protected:
  void SetUp() override {
    input_test::SetUp();
    start_keyboard();
  }
};

TEST_F(input_tick, HeldKeyRepeatsEverySixteenTicks) {
  press(SDL_SCANCODE_Z);
  std::vector<int> repeats;
  for (int t = 0; t < 40; ++t) {
    poll(nullptr);
    if (action_repeat(jump)) repeats.push_back(t);
    EXPECT_EQ(device_states[-1].hold[jump], t);
  }
  EXPECT_EQ(repeats, (std::vector<int>{0, 16, 32}));
  release(SDL_SCANCODE_Z);
  poll(nullptr);
  EXPECT_FALSE(action_repeat(jump));
  EXPECT_EQ(device_states[-1].hold[jump], 40);  // aged once more before the release came in
  poll(nullptr);
  EXPECT_EQ(device_states[-1].hold[jump], 0);
}

// A key pressed and released between two polls is a tap: in the tick it came in it counts as
// pressed, as held and as a repeat, so menus and the player see it once; the next tick sees nothing.
TEST_F(input_tick, ATapWithinOneTickCountsOnceAndIsGoneTheNextTick) {
  struct row {
    SDL_Scancode key;
    int action, vertical, horizontal;
  };
  const std::vector<row> rows = {
      {SDL_SCANCODE_UP, up, -1, 0},      {SDL_SCANCODE_DOWN, down, 1, 0}, {SDL_SCANCODE_LEFT, left, 0, -1},
      {SDL_SCANCODE_RIGHT, right, 0, 1}, {SDL_SCANCODE_Z, jump, 0, 0},    {SDL_SCANCODE_C, attack, 0, 0},
      {SDL_SCANCODE_KP_8, up, -1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(r.key));
    press(r.key);
    release(r.key);
    poll(nullptr);
    EXPECT_EQ(action_level(r.action), 0);  // already up again
    EXPECT_TRUE(action_pressed(r.action));
    EXPECT_TRUE(action_held(r.action));
    EXPECT_TRUE(action_repeat(r.action));
    EXPECT_EQ(vertical_direction(), r.vertical);
    EXPECT_EQ(horizontal_direction(), r.horizontal);
    poll(nullptr);
    EXPECT_FALSE(action_pressed(r.action));
    EXPECT_FALSE(action_held(r.action));
    EXPECT_FALSE(action_repeat(r.action));
    EXPECT_EQ(vertical_direction(), 0);
    EXPECT_EQ(horizontal_direction(), 0);
  }
  // A tap of up while down is held cancels the direction for its tick, as a held pair does.
  press(SDL_SCANCODE_DOWN);
  poll(nullptr);
  press(SDL_SCANCODE_UP);
  release(SDL_SCANCODE_UP);
  poll(nullptr);
  EXPECT_EQ(vertical_direction(), 0);
  poll(nullptr);
  EXPECT_EQ(vertical_direction(), 1);
  EXPECT_FALSE(action_repeat(down));  // held 2 ticks: no repeat yet
}

// Held keys are untouched by the tap rule: a key held across ticks repeats on its press tick and
// every 16th after, also when another device taps the same action in between.
TEST_F(input_tick, ATapOnAnotherDeviceAddsOneRepeatToAHeldKey) {
  press(SDL_SCANCODE_DOWN);
  std::vector<int> repeats;
  for (int t = 0; t < 20; ++t) {
    poll(nullptr);
    if (t == 5) set_channel_value(down, 5, 2, 3), set_channel_value(down, 5, 2, 0);
    if (action_repeat(down)) repeats.push_back(t);
  }
  EXPECT_EQ(repeats, (std::vector<int>{0, 5, 16}));
}

TEST_F(input_tick, DirectionsCancelWhenBothAreHeld) {
  press(SDL_SCANCODE_UP);
  poll(nullptr);
  EXPECT_EQ(vertical_direction(), -1);
  press(SDL_SCANCODE_DOWN);
  poll(nullptr);
  EXPECT_EQ(vertical_direction(), 0);
  release(SDL_SCANCODE_UP);
  poll(nullptr);
  EXPECT_EQ(vertical_direction(), 1);
  EXPECT_EQ(horizontal_direction(), 0);
  // A light tilt (level 1) counts as held.
  set_channel_value(right, 5, 2, 1);
  EXPECT_EQ(horizontal_direction(), 1);
}

TEST_F(input_tick, QueriesTakeTheStrongestDevice) {
  set_channel_value(right, -1, 2, 3);
  set_channel_value(right, 5, 2, 1);
  EXPECT_EQ(action_level(right), 3);
  // A non-direction action held by key and stick alike is at level 1.
  set_channel_value(jump, -1, 2, 3);
  set_channel_value(jump, 5, 2, 1);
  EXPECT_EQ(action_level(jump), 1);
  EXPECT_EQ(action_level(99), 0);
}

TEST_F(input_tick, TakingAPressLeavesOtherDevicesPresses) {
  devices[5] = boost::make_shared<keyboard>();
  set_channel_value(defend, -1, 2, 3);
  set_channel_value(defend, 5, 2, 3);
  EXPECT_TRUE(take_action_press(defend));
  EXPECT_TRUE(action_pressed(defend));
  EXPECT_TRUE(take_action_press(defend));
  EXPECT_FALSE(take_action_press(defend));
}

TEST_F(input_tick, TickWithoutEventsAgesAndClears) {
  press(SDL_SCANCODE_C);
  poll(nullptr);
  EXPECT_TRUE(action_pressed(attack));
  EXPECT_EQ(pressed_keys.size(), 1u);
  poll(nullptr);
  EXPECT_FALSE(action_pressed(attack));
  EXPECT_EQ(device_states[-1].hold[attack], 1);
  EXPECT_TRUE(pressed_keys.empty());
}

TEST_F(input_tick, InputStepMakesTheKeyboardWhenItIsMissing) {
  devices.clear();
  poll(nullptr);
  ASSERT_TRUE(find_device(-1));
  EXPECT_EQ(find_device(-1)->name, qstring("keyboard"));
}

TEST_F(input_tick, YesAndNoFollowTheCancelAction) {
  struct row {
    SDL_Scancode key;
    bool yes, no;
  };
  const auto check = [&](const std::vector<row>& rows, const char* what) {
    for (const row& r : rows) {
      press(r.key);
      poll(nullptr);
      EXPECT_EQ(yes_pressed(), r.yes) << what << " " << r.key;
      EXPECT_EQ(no_pressed(), r.no) << what << " " << r.key;
      EXPECT_TRUE(action_pressed(any)) << what << " " << r.key;
      release(r.key);
      poll(nullptr);
    }
  };
  check({{SDL_SCANCODE_Z, true, false},
         {SDL_SCANCODE_C, true, false},
         {SDL_SCANCODE_X, false, true},
         {SDL_SCANCODE_V, true, false},
         {SDL_SCANCODE_RETURN, true, false},
         {SDL_SCANCODE_ESCAPE, false, true},
         {SDL_SCANCODE_LEFT, false, false}},
        "default");
  cancel_action = jump;
  check({{SDL_SCANCODE_Z, false, true}, {SDL_SCANCODE_X, true, false}, {SDL_SCANCODE_ESCAPE, false, true}},
        "cancel jump");
  // A cancel action outside jump, defend and attack: all three give yes, and it gives no.
  cancel_action = help;
  check({{SDL_SCANCODE_X, true, false}, {SDL_SCANCODE_F1, false, true}}, "cancel help");
}

TEST_F(input_tick, DerivedActionsAreHeldWhileASourceIs) {
  press(SDL_SCANCODE_Z);
  for (int t = 0; t < 17; ++t) poll(nullptr);
  EXPECT_EQ(action_level(yes), 1);
  EXPECT_EQ(action_level(any), 1);
  EXPECT_TRUE(action_repeat(yes));  // hold 16
  press(SDL_SCANCODE_RIGHT);
  poll(nullptr);
  EXPECT_EQ(action_level(any), 3);
  EXPECT_EQ(action_level(no), 0);
}

TEST_F(input_tick, PlayerActionRecordsCarryPressesToTheUpdate) {
  press(SDL_SCANCODE_ESCAPE);
  poll(nullptr);
  clear_action_states();
  collect_action_states();
  poll(nullptr);  // a skipped update: only collect
  collect_action_states();
  for (const std::int32_t key : {-1, 0}) {
    EXPECT_TRUE(player_actions[key][menu]);
    EXPECT_TRUE(player_actions[key][no]);
    EXPECT_FALSE(player_actions[key][jump]);
  }
  clear_action_states();
  EXPECT_FALSE(player_actions[-1][menu]);
}

TEST_F(input_tick, MouseMotionIsTheChangeSinceTheLastTick) {
  mouse_position = {100, 40};
  poll(nullptr);
  EXPECT_EQ(mouse_motion, mouse_position - (vector<int, 2>{100, 40}));
  const vector<int, 2> before = mouse_position;
  poll(nullptr);
  EXPECT_EQ(mouse_position, before);
  EXPECT_EQ(mouse_motion, (vector<int, 2>{0, 0}));
}

TEST_F(input_tick, ForceFeedbackPauseNests) {
  fake_haptics::install(0);
  auto pausing = boost::make_shared<keyboard>();
  pausing->haptic = fake_haptic_handle();
  pausing->pause_supported = true;
  auto stopping = boost::make_shared<keyboard>();
  stopping->haptic = fake_haptic_handle();
  devices[3] = pausing;
  devices[4] = stopping;
  auto& calls = fake_haptics::get().calls;

  pause_haptics();
  pause_haptics();
  EXPECT_EQ(haptics_pause_count(), 2);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "stop"}));
  calls.clear();
  end_haptics_pause();
  EXPECT_TRUE(calls.empty());
  end_haptics_pause();
  EXPECT_EQ(calls, std::vector<std::string>{"resume"});
  // An unmatched end leaves the count at 0, so the next pause still pauses.
  end_haptics_pause();
  EXPECT_EQ(haptics_pause_count(), 0);
  calls.clear();
  pause_haptics();
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(input_tick, QueriesWithoutStatesAnswerNothing) {
  EXPECT_EQ(action_level(left), 0);
  EXPECT_FALSE(action_pressed(jump));
  EXPECT_FALSE(take_action_press(jump));
  EXPECT_FALSE(action_repeat(jump));
  EXPECT_EQ(vertical_direction(), 0);
}

// A slow frame makes the loop run several ticks back to back. Each of them takes only the events
// stamped before it ended, so a key counts as held for the ticks its real press spans, not from the
// first tick of the frame: at 8 ticks a frame a 0.14 s press of Down is held 9 ticks and moves a menu
// one entry; a press held 0.3 s still repeats on its 16th tick.
TEST_F(input_tick, TicksOfOneSlowFrameTakeEachEventInTheTickItCameIn) {
  struct row {
    const char* what;
    int down_at, up_at;  // milliseconds after the loop started; both fall in a later frame
    std::vector<int> held_ticks;
    std::vector<int> steps;
  };
  const auto span = [](int first, int last) {
    std::vector<int> v;
    for (int t = first; t <= last; ++t) v.push_back(t);
    return v;
  };
  const std::vector<row> rows = {
      {"0.14 s press", 60, 200, span(3, 11), {3}},
      {"tap inside one tick", 70, 75, {4}, {4}},
      {"0.3 s press", 60, 360, span(3, 21), {3, 19}},
  };
  // Stamps lie up to one frame back on SDL's clock, which starts at its initialisation.
  while (SDL_GetTicksNS() < 500000000u) SDL_Delay(10);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    drop_pending_events();
    reset_for_testing();
    start_keyboard();
    const time_source previous = set_time_source(&tallow::testing::fake_now);
    loop_services() = tallow::testing::scripted_services();
    loop_services().poll_input = &poll;
    reset_frame_pacing();
    tallow::testing::scripted_world& w = tallow::testing::world();
    w = tallow::testing::scripted_world{};
    w.frame_cost = 8 * tick_milliseconds;
    const std::uint64_t start = w.now;
    // Each frame pushes the events that happen while it is drawn, stamped with the moment they
    // came in: SDL's clock now, less how long before the frame's end they were.
    w.on_frame = [&] {
      const std::uint64_t frame_end = w.now + w.frame_cost;
      for (const auto& [at, down] : {std::pair{r.down_at, true}, std::pair{r.up_at, false}}) {
        const std::uint64_t moment = start + static_cast<std::uint64_t>(at);
        if (moment < w.now || moment >= frame_end) continue;
        SDL_Event e = key_event(SDL_SCANCODE_DOWN, down);
        e.common.timestamp = SDL_GetTicksNS() - (frame_end - moment) * 1000000u;
        push(e);
      }
    };
    std::vector<int> held, steps;
    tallow::testing::scripted_interaction menu_like("menu");
    menu_like.on_tick = [&](int tick) {
      if (action_held(down)) held.push_back(tick);
      if (vertical_direction() > 0 && action_repeat(down)) steps.push_back(tick);
      return tick == 40 ? 1 : 0;
    };
    EXPECT_EQ(run_interaction(menu_like), 1);
    EXPECT_EQ(tick_lag_milliseconds, 0u);  // no cut outside the loop
    EXPECT_EQ(held, r.held_ticks);
    EXPECT_EQ(steps, r.steps);
    loop_services() = default_loop_services();
    reset_frame_pacing();
    set_time_source(previous);
  }
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
