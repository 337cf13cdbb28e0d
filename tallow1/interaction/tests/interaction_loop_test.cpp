#include "tallow1/interaction/interaction_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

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
        "frame", "poll", "game.tick",
        /**/ "frame", "poll", "game.background", "outer.tick",
        /**/ /**/ "frame", "poll", "game.background", "outer.background", "inner.tick",
        /**/ /**/ "frame", "poll", "game.background", "outer.background", "inner.tick",
        /**/ "frame", "poll", "game.background", "outer.tick",
        "frame", "poll", "game.tick"};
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
    const std::vector<std::string> expected{"frame",         "poll",  "sound paused", "pause_haptics",
                                            "wait",          "wait",  "sound resumed", "end_haptics_pause",
                                            "self.tick",     "frame", "poll",          "self.tick"};
    EXPECT_EQ(events(), expected);
    EXPECT_FALSE(sound_paused_by_window);
    // Each wait takes 1000 ms; ticks resume from the moment the window came back.
    EXPECT_EQ(stamp_at_first_tick, 100000u + 16 + 2000);
    EXPECT_EQ(world().ticks_per_frame, (std::vector<int>{1, 1}));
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
    EXPECT_EQ(events(), (std::vector<std::string>{"frame", "poll", "pause_haptics", "wait", "end_haptics_pause",
                                                  "self.tick"}));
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
