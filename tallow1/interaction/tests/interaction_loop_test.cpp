#include "tallow1/interaction/interaction_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "audio/sound.hpp"
#include "tallow1/interaction/tests/interaction_fixture.hpp"

namespace fenmoor::tallow {
namespace {

using testing::scripted_interaction;
using testing::world;

class interaction_loop : public testing::scripted_loop {};

TEST_F(interaction_loop, ReturnsTheFirstNonzeroTickResultAndPopsItself) {
  scripted_interaction self("self");
  self.on_tick = [](int n) { return n == 3 ? 42 : 0; };
  EXPECT_EQ(run_interaction(self), 42);
  EXPECT_EQ(self.ticks, 3);
  EXPECT_EQ(world().last_input_target, &self);
  // The first frame is drawn before the first tick.
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().front(), "frame");
}

TEST_F(interaction_loop, SlowFrameRunsEightTicksAndDropsTheBacklog) {
  world().frame_cost = 200;
  scripted_interaction self("self");
  self.on_tick = [](int n) { return n == 16 ? 1 : 0; };
  const std::uint64_t start = world().now;
  run_interaction(self);
  EXPECT_EQ(world().ticks_per_frame, (std::vector<int>{8, 8}));
  // After 8 ticks (128 ms) the stamp jumps to the current time; the other 72 ms are never run.
  EXPECT_EQ(world().stamps_at_frames, (std::vector<std::uint64_t>{start, start + 200}));
}

TEST_F(interaction_loop, TicksFollowTheClockNotTheFrames) {
  // Frames of 10 ms: a tick is due on every second frame only.
  world().frame_cost = 10;
  scripted_interaction self("self");
  self.on_tick = [](int n) { return n == 3 ? 1 : 0; };
  run_interaction(self);
  EXPECT_EQ(world().ticks_per_frame, (std::vector<int>{0, 1, 0, 1, 1}));
}

TEST_F(interaction_loop, RecordingRunsAtMostOneTickPerFrame) {
  world().recording = true;
  world().frame_cost = 200;
  scripted_interaction self("self");
  self.on_tick = [](int n) { return n == 3 ? 1 : 0; };
  const std::uint64_t start = world().now;
  run_interaction(self);
  EXPECT_EQ(world().ticks_per_frame, (std::vector<int>{1, 1, 1}));
  // The stamp is reset after every frame's single tick: no catching up.
  EXPECT_EQ(world().stamps_at_frames, (std::vector<std::uint64_t>{start, start + 200, start + 400}));

  // And none while the clock has not advanced 16 ms.
  world() = testing::scripted_world{};
  world().recording = true;
  world().frame_cost = 10;
  scripted_interaction again("again");
  again.on_tick = [](int) { return 1; };
  run_interaction(again);
  EXPECT_EQ(world().ticks_per_frame, (std::vector<int>{0, 1}));
}

TEST_F(interaction_loop, OrderInsideATickAndNestedLoops) {
  // The game's tick opens a window (a nested loop); the window's tick opens another one.
  scripted_interaction game("game"), outer("outer"), inner("inner");
  inner.on_tick = [](int n) { return n == 2 ? 5 : 0; };
  outer.on_tick = [&](int n) {
    if (n == 1) {
      EXPECT_EQ(run_interaction(inner), 5);
    }
    return n == 2 ? 6 : 0;
  };
  game.on_tick = [&](int n) {
    if (n == 1) {
      EXPECT_EQ(interaction_stack.size(), 1u);
      EXPECT_EQ(run_interaction(outer), 6);
      EXPECT_EQ(interaction_stack.size(), 1u);
    }
    return n == 2 ? 7 : 0;
  };
  EXPECT_EQ(run_interaction(game), 7);
  // Every interaction below the running one gets its background tick, bottom first, before the
  // running one's own tick; the input step comes first of all.
  const std::vector<std::string> expected{
      "frame",           "poll", "game.tick",
      /**/ "frame",      "poll", "game.background", "outer.tick",
      /**/ /**/ "frame", "poll", "game.background", "outer.background", "inner.tick",
      /**/ /**/ "frame", "poll", "game.background", "outer.background", "inner.tick",
      /**/ "frame",      "poll", "game.background", "outer.tick",       "frame",      "poll", "game.tick"};
  EXPECT_EQ(events(), expected);
}

TEST_F(interaction_loop, WithoutVsyncEveryFrameWaitsForItsTick) {
  // Presenting does not wait and a frame costs 2 ms: instead of drawing the same picture seven
  // more times, the loop sleeps until the next tick is due. Also while recording.
  for (const bool recording : {false, true}) {
    world() = testing::scripted_world{};
    reset_frame_pacing();
    world().presents_wait = false;
    world().recording = recording;
    world().frame_cost = 2;
    scripted_interaction self("self");
    self.on_tick = [](int n) { return n == 30 ? 1 : 0; };
    const std::uint64_t start = world().now;
    run_interaction(self);
    EXPECT_EQ(world().ticks_per_frame, std::vector<int>(30, 1)) << recording;
    EXPECT_EQ(world().now, start + 30 * 16) << recording;
    EXPECT_EQ(std::vector<std::string>(events().begin(), events().begin() + 5),
              (std::vector<std::string>{"frame", "sleep", "poll", "self.tick", "frame"}));
  }
}

TEST_F(interaction_loop, FramesPresentedTooFastForTheirVsyncArePacedAndMeasuredAgain) {
  // The driver claims vsync, but frames of 2 ms follow each other: after eight of them under half
  // a 60 Hz refresh period the loop paces itself. From tick 100 on each frame takes 10 ms on a
  // 100 Hz display, as when its refresh holds presenting back again: a probe finds that out and
  // the sleeping ends.
  world().frame_cost = 2;
  std::vector<int> sleeps_at_tick;
  scripted_interaction self("self");
  self.on_tick = [&](int n) {
    sleeps_at_tick.push_back(world().sleeps);
    if (n == 100) {
      world().frame_cost = 10;
      world().refresh_rate = 100;
    }
    return n == 300 ? 1 : 0;
  };
  run_interaction(self);
  const std::vector<int>& per_frame = world().ticks_per_frame;
  ASSERT_GE(per_frame.size(), 110u);
  // Free-running until measured, then one frame per tick but for a probe in 64 frames.
  EXPECT_EQ(std::count(per_frame.begin(), per_frame.begin() + 8, 0), 7);
  EXPECT_LE(std::count(per_frame.begin() + 9, per_frame.begin() + 100, 0), 2);
  EXPECT_GE(sleeps_at_tick[99], 85);
  EXPECT_EQ(sleeps_at_tick[299], sleeps_at_tick[200]);

  // A 144 Hz display's vsync (a frame every 7 ms) is not taken for none: the loop draws at the
  // display's pace as before.
  world() = testing::scripted_world{};
  reset_frame_pacing();
  world().frame_cost = 7;
  world().refresh_rate = 144;
  scripted_interaction again("again");
  again.on_tick = [](int n) { return n == 100 ? 1 : 0; };
  run_interaction(again);
  EXPECT_EQ(world().sleeps, 0);
  EXPECT_GT(world().ticks_per_frame.size(), 200u);
}

// What the display and the input step tell the loop in the tests of a picture that stands still.
struct still_picture {
  static inline bool repeats = true;
  static inline bool input = false;
  static void install() {
    repeats = true;
    input = false;
    loop_services().frame_repeated = [] { return repeats; };
    loop_services().input_pending = [] { return std::exchange(input, false); };
  }
};

TEST_F(interaction_loop, APictureThatStandsStillIsDrawnEveryEighthTickUntilInputOrAChange) {
  still_picture::install();
  world().presents_wait = false;
  world().frame_cost = 2;
  scripted_interaction self("self");
  self.on_tick = [](int n) {
    if (n == 60) still_picture::input = true;     // taken by the input step of tick 61
    if (n == 90) still_picture::repeats = false;  // the next frame drawn shows something new
    return n == 120 ? 1 : 0;
  };
  const std::uint64_t start = world().now;
  run_interaction(self);
  // Half a second at the full rate, then one frame every eighth tick; the input draws after its
  // tick; the new picture brings the full rate back. Ticks keep to the clock throughout.
  std::vector<int> expected(repeated_frames_to_rest - 1, 1);
  expected.insert(expected.end(), 3, 8);
  expected.push_back(6);
  expected.insert(expected.end(), 4, 8);
  expected.insert(expected.end(), 27, 1);
  EXPECT_EQ(world().ticks_per_frame, expected);
  EXPECT_EQ(world().now, start + 120 * 16);
  // Between the frames the loop sleeps until each tick is due instead of spinning.
  EXPECT_GE(world().sleeps, 119);

  // While video frames are recorded every tick has its frame.
  world() = testing::scripted_world{};
  reset_frame_pacing();
  still_picture::install();
  world().recording = true;
  world().presents_wait = false;
  world().frame_cost = 2;
  scripted_interaction recorded("recorded");
  recorded.on_tick = [](int n) { return n == 40 ? 1 : 0; };
  run_interaction(recorded);
  EXPECT_EQ(world().ticks_per_frame, std::vector<int>(40, 1));
}

// A picture made of the tick count: it changes every `step` ticks, from tick `every_tick_from` on
// with every tick. The frames record the tick they were drawn after.
struct stepped_picture {
  static inline int ticks = 0;
  static inline int step = 5;
  static inline int every_tick_from = 1 << 30;
  static inline int shown = -1;
  static inline std::vector<int> drawn_after;
  static inline int halves = 0;  // with halves set, a step of step + 1/2 ticks (6, 7, 6, 7 ...)
  static int picture() {
    if (ticks >= every_tick_from) return ticks;
    return halves ? ticks * 2 / (2 * step + 1) : ticks / step;
  }
  static void install() {
    ticks = 0;
    shown = -1;
    drawn_after.clear();
    loop_services().frame_repeated = [] {
      drawn_after.push_back(ticks);
      return std::exchange(shown, picture()) == picture();
    };
    loop_services().input_pending = [] { return false; };
  }
};

TEST_F(interaction_loop, APictureThatChangesInASteadyStepIsDrawnWhenItsChangesAreDue) {
  stepped_picture::install();
  world().presents_wait = false;
  world().frame_cost = 2;
  stepped_picture::every_tick_from = 80;
  scripted_interaction self("self");
  self.on_tick = [](int n) {
    stepped_picture::ticks = n;
    return n == 100 ? 1 : 0;
  };
  const std::uint64_t start = world().now;
  run_interaction(self);
  EXPECT_EQ(world().now, start + 100 * 16);
  const std::vector<int>& drawn = stepped_picture::drawn_after;
  // Every change of the picture is drawn right after the tick that made it.
  for (int change = 5; change < 80; change += 5)
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), change), drawn.end()) << change;
  // Once in step, only the changes, the tick after each and the tick before the next are drawn.
  const std::vector<int> in_step(std::find(drawn.begin(), drawn.end(), 20), std::find(drawn.begin(), drawn.end(), 80));
  std::vector<int> expected;
  for (int change = 20; change < 80; change += 5) expected.insert(expected.end(), {change, change + 1, change + 4});
  EXPECT_EQ(in_step, expected);
  // A picture that changes on every tick is drawn on every tick again at the next probe.
  const auto every = std::find(drawn.begin(), drawn.end(), 81);
  ASSERT_NE(every, drawn.end());
  EXPECT_EQ(std::vector<int>(every, drawn.end()), [] {
    std::vector<int> all;
    for (int t = 81; t < 100; ++t) all.push_back(t);
    return all;
  }());

  // A picture that changes every other tick is never left out.
  world() = testing::scripted_world{};
  reset_frame_pacing();
  stepped_picture::install();
  world().presents_wait = false;
  stepped_picture::step = 2;
  stepped_picture::every_tick_from = 1 << 30;
  scripted_interaction again("again");
  again.on_tick = [](int n) {
    stepped_picture::ticks = n;
    return n == 60 ? 1 : 0;
  };
  run_interaction(again);
  EXPECT_EQ(world().ticks_per_frame, std::vector<int>(60, 1));

  // Steps of 6 and 7 ticks (a cursor animated by the clock): each change is drawn on time, with
  // fewer frames than two for every three ticks.
  world() = testing::scripted_world{};
  reset_frame_pacing();
  stepped_picture::install();
  world().presents_wait = false;
  stepped_picture::step = 6;
  stepped_picture::halves = 1;
  scripted_interaction uneven("uneven");
  uneven.on_tick = [](int n) {
    stepped_picture::ticks = n;
    return n == 131 ? 1 : 0;
  };
  run_interaction(uneven);
  for (int n = 1; n < 10; ++n) {
    const int change = (n * 13 + 1) / 2;  // the first tick of picture n
    EXPECT_NE(std::find(stepped_picture::drawn_after.begin(), stepped_picture::drawn_after.end(), change),
              stepped_picture::drawn_after.end())
        << change;
  }
  EXPECT_LT(stepped_picture::drawn_after.size(), 131u * 2 / 3);
  stepped_picture::step = 5;
  stepped_picture::halves = 0;
}

// Something that starts to move over a picture that has stood still long enough to rest, without
// any input: after its first change, every change is drawn right after the tick that made it,
// whatever its pace and phase. Counted per tick of a fake clock.
TEST_F(interaction_loop, MovementThatStartsWhileThePictureRestsIsDrawnAtEveryChange) {
  for (const int step : {1, 2, 3, 4, 7, 10, 20}) {
    for (int phase = 0; phase < std::min(step, 8); ++phase) {
      world() = testing::scripted_world{};
      reset_frame_pacing();
      stepped_picture::install();
      world().presents_wait = false;
      world().frame_cost = 2;
      static int start, pace;
      start = 3 * repeated_frames_to_rest + phase;
      pace = step;
      loop_services().frame_repeated = [] {
        const int t = stepped_picture::ticks;
        stepped_picture::drawn_after.push_back(t);
        const int picture = t < start ? 0 : 1 + (t - start) / pace;
        return std::exchange(stepped_picture::shown, picture) == picture;
      };
      scripted_interaction self("self");
      self.on_tick = [](int n) {
        stepped_picture::ticks = n;
        return n == start + 300 ? 1 : 0;
      };
      run_interaction(self);
      const std::vector<int>& drawn = stepped_picture::drawn_after;
      // It rested before the movement began.
      EXPECT_LT(std::count_if(drawn.begin(), drawn.end(), [](int t) { return t < start; }), start - 8);
      // Found within a rest's length, and drawn at every change from then on.
      const auto first_seen = std::find_if(drawn.begin(), drawn.end(), [](int t) { return t >= start; });
      ASSERT_NE(first_seen, drawn.end());
      EXPECT_LT(*first_seen, start + resting_frame_ticks) << "step " << step << " phase " << phase;
      std::vector<int> missed;
      for (int change = start; change < start + 300; change += step)
        if (change > *first_seen && std::find(drawn.begin(), drawn.end(), change) == drawn.end())
          missed.push_back(change - start);
      EXPECT_EQ(missed, std::vector<int>{}) << "step " << step << " phase " << phase;
    }
  }
}

// A picture with a clock part that shows now / 100 (a menu's cursor) over a rest that the test
// changes. The frames record the tick they were drawn after, their moment and what they showed.
struct clocked_picture {
  struct frame {
    int tick;
    std::uint64_t at;
    int rest;
    std::uint64_t part;
  };
  static inline int tick = 0;
  static inline int rest = 0;
  static inline std::vector<frame> frames;
  static inline bool same_rest = false, same_part = false;
  static void install() {
    tick = 0;
    rest = 0;
    frames.clear();
    world().on_frame = [] {
      const std::uint64_t now = world().now;
      same_rest = !frames.empty() && frames.back().rest == rest;
      same_part = !frames.empty() && frames.back().part == now / 100;
      frames.push_back({tick, now, rest, now / 100});
    };
    loop_services().frame_repeated = [] { return same_rest && same_part; };
    loop_services().frame_repeated_but_clock = [] { return same_rest; };
    loop_services().frame_clock_change = [] { return (frames.back().part + 1) * 100; };
    loop_services().input_pending = [] { return false; };
  }
};

TEST_F(interaction_loop, APictureWhoseClockPartAloneChangesIsDrawnOnceForEachChange) {
  clocked_picture::install();
  world().presents_wait = false;
  world().frame_cost = 2;
  scripted_interaction self("self");
  self.on_tick = [](int n) {
    clocked_picture::tick = n;
    if (n == 100) clocked_picture::rest = 1;  // a change of the rest, once (a fade that ends)
    if (n >= 200) clocked_picture::rest = n;  // from tick 200 on, one on every tick (an animation)
    return n == 260 ? 1 : 0;
  };
  run_interaction(self);
  const std::vector<clocked_picture::frame>& frames = clocked_picture::frames;
  const auto first_from = [&](int tick) {
    return std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.tick >= tick; });
  };
  // Settled, each frame shows the clock part's next picture, drawn within a tick of its moment:
  // no frame shows only what the one before it showed.
  const auto settled = [&](int from, int to) {
    for (auto f = first_from(from); f != first_from(to); ++f) {
      EXPECT_EQ(f->part, (f - 1)->part + 1) << "tick " << f->tick;
      EXPECT_LT(f->at - f->part * 100, 16u) << "tick " << f->tick;
    }
  };
  settled(repeated_frames_to_rest + 12, 100);
  // A change of the rest is drawn by the next clock change at the latest (within eight ticks), and
  // one that goes on is then drawn on every tick.
  const auto once = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.rest == 1; });
  ASSERT_NE(once, frames.end());
  EXPECT_LE(once->tick, 108);
  const auto animated = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.rest >= 200; });
  ASSERT_NE(animated, frames.end());
  EXPECT_LE(animated->tick, 208);
  for (auto f = animated + 1; f != frames.end(); ++f) EXPECT_EQ(f->tick, (f - 1)->tick + 1);
  // Once the changes of the rest have ended, the loop settles again.
  settled(110 + repeated_frames_to_rest + 12, 200);
}

TEST_F(interaction_loop, AStillPictureIsDrawnAtOnceWhenAWindowClosesOrTheGameWindowComesBack) {
  still_picture::install();
  world().presents_wait = false;
  world().frame_cost = 2;
  scripted_interaction game("game"), menu("menu");
  // The menu's loop takes the key that closes it.
  menu.on_tick = [](int n) {
    if (n == 2) still_picture::input = true;
    return n == 3 ? 1 : 0;
  };
  std::size_t closed_at = 0, back_at = 0;
  game.on_tick = [&](int n) {
    if (n == 30) {
      run_interaction(menu);
      closed_at = events().size();
    }
    if (n == 50) world().window_answers = {false, true};  // minimised during tick 51
    if (n == 51) back_at = events().size();
    return n == 60 ? 1 : 0;
  };
  run_interaction(game);
  ASSERT_GT(closed_at, 0u);
  ASSERT_GT(back_at, 0u);
  // Both ticks fall where the loop rests; right after each the next frame is drawn.
  EXPECT_EQ(events()[closed_at], "frame");
  EXPECT_EQ(events()[back_at], "frame");
  // The menu's own first frame was drawn before its first tick.
  const auto menu_first = std::find(events().begin(), events().end(), "menu.tick");
  ASSERT_GE(menu_first - events().begin(), 4);
  EXPECT_EQ(std::vector<std::string>(menu_first - 4, menu_first + 1),
            (std::vector<std::string>{"frame", "sleep", "poll", "game.background", "menu.tick"}));
}

// A sound device that only logs its pause switch.
class logging_device : public audio::device_impl {
public:
  audio::stream_ptr play(audio::source_ptr&) override { return {}; }
  void set_paused(bool paused) override {
    world().log(paused ? "sound paused" : "sound resumed");
    EXPECT_EQ(sound_paused_by_window, paused);
  }
};

// Puts a device in place for the length of a test.
class with_device {
public:
  with_device() { sound_device = std::make_unique<logging_device>(); }
  ~with_device() { sound_device.reset(); }
};

TEST_F(interaction_loop, InactiveWindowPausesSoundAndHapticsAndRestartsTheClock) {
  with_device device;
  // Minimised for two checks, then back.
  world().window_answers = {false, false, true};
  scripted_interaction self("self");
  std::uint64_t stamp_at_first_tick = 0;
  self.on_tick = [&](int n) {
    if (n == 1) stamp_at_first_tick = tick_clock();
    return n == 2 ? 1 : 0;
  };
  run_interaction(self);
  const std::vector<std::string> expected{"frame", "poll", "sound paused",  "pause_haptics",     "wait",
                                          "frame", "wait", "sound resumed", "end_haptics_pause", "self.tick",
                                          "frame", "poll", "self.tick"};
  EXPECT_EQ(events(), expected);
  EXPECT_FALSE(sound_paused_by_window);
  // Each wait takes 1000 ms, each frame 16; ticks resume from the moment the window came back.
  EXPECT_EQ(stamp_at_first_tick, 100000u + 16 + 2000 + 16);
  EXPECT_EQ(world().ticks_per_frame, (std::vector<int>{0, 1, 1}));
}

TEST_F(interaction_loop, AWaitingGameShowsItsLastFrameAfterEachWake) {
  // Unfocused during tick 21 for three waits: each wake that leaves the window inactive draws
  // the frame again, of the state the last frame showed (no tick between) at the same point
  // between ticks, so that what the screen shows is never older than that frame.
  struct seen {
    int ticks;
    std::uint64_t past_tick_clock;
    bool operator==(const seen&) const = default;
  };
  static std::vector<seen> frames;
  static int ticks_run;
  frames.clear();
  ticks_run = 0;
  world().frame_cost = 5;
  world().on_frame = [] { frames.push_back({ticks_run, world().now - tick_clock()}); };
  scripted_interaction self("self");
  self.on_tick = [](int n) {
    ticks_run = n;
    if (n == 20) world().window_answers = {false, false, false, true};
    return n == 24 ? 1 : 0;
  };
  run_interaction(self);
  const auto first_at_20 = std::find_if(frames.begin(), frames.end(), [](const seen& f) { return f.ticks == 20; });
  ASSERT_NE(first_at_20, frames.end());
  ASSERT_GE(frames.end() - first_at_20, 4);
  EXPECT_EQ(first_at_20[1], first_at_20[0]);
  EXPECT_EQ(first_at_20[2], first_at_20[0]);
  EXPECT_EQ(first_at_20[3].ticks, 21);  // back: the game goes on
  EXPECT_EQ(std::count(events().begin(), events().end(), "wait"), 3);
}

TEST_F(interaction_loop, WithoutASoundDeviceOnlyTheFlagChanges) {
  world().window_answers = {false, true};
  scripted_interaction self("self");
  bool paused_during_tick = true;
  self.on_tick = [&](int) {
    paused_during_tick = sound_paused_by_window;
    return 1;
  };
  run_interaction(self);
  EXPECT_FALSE(paused_during_tick);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"frame", "poll", "pause_haptics", "wait", "end_haptics_pause", "self.tick"}));
}

TEST_F(interaction_loop, AnExceptionLeavesTheStackAsItWas) {
  scripted_interaction game("game"), window("window");
  window.on_tick = [](int) -> int { throw std::runtime_error("content failed"); };
  bool caught = false;
  game.on_tick = [&](int) {
    try {
      run_interaction(window);
    } catch (const std::runtime_error&) {
      caught = true;
      EXPECT_EQ(interaction_stack.size(), 1u);
      EXPECT_EQ(interaction_stack.top(), &game);
    }
    return 1;
  };
  run_interaction(game);
  EXPECT_TRUE(caught);

  // An exception from the frame renderer too.
  world().on_frame = [] { throw std::runtime_error("draw failed"); };
  EXPECT_THROW(run_interaction(game), std::runtime_error);
  EXPECT_TRUE(interaction_stack.empty());
}

TEST_F(interaction_loop, KeyInputReachesTheRunningInteraction) {
  // What the input tick does with a key-down and a text event: one call each per key or code
  // point, the other argument 0.
  loop_services().poll_input = [](interaction* target) {
    target->handle_input(0, 13);
    target->handle_input(U'\u00E9', 0);
  };
  scripted_interaction self("self");
  std::size_t inputs_at_tick = 0;
  self.on_tick = [&](int) {
    inputs_at_tick = self.inputs.size();
    return 1;
  };
  run_interaction(self);
  EXPECT_EQ(inputs_at_tick, 2u);
  EXPECT_EQ(self.inputs, (std::vector<std::pair<char32_t, int>>{{0, 13}, {U'\u00E9', 0}}));
}

}  // namespace
}  // namespace fenmoor::tallow
