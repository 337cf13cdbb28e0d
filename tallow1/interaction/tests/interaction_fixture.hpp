#pragma once
// A scripted world for the interaction tests: a fake millisecond clock, loop services that record
// what the loop calls, and small interactions whose behaviour the tests program.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/interaction_loop.hpp"
#include "tallow1/interaction/render_frame.hpp"

namespace fenmoor::tallow::testing {

// Everything the fake services see; one process-wide instance, reset by the fixture.
struct scripted_world {
  std::uint64_t now = 100000;
  std::vector<std::string> events;
  // Milliseconds that each frame takes.
  std::uint64_t frame_cost = 16;
  // Answers of the window check, consumed front first; true once they run out.
  std::vector<bool> window_answers;
  bool recording = false;
  // The tick clock as each frame saw it, and the ticks run between frames.
  std::vector<std::uint64_t> stamps_at_frames;
  std::vector<int> ticks_per_frame;
  std::function<void()> on_frame;
  interaction* last_input_target = nullptr;
  // What the display tells of presenting: whether it waits for the refresh (vsync), and the
  // refresh rate in Hz (0 unknown).
  bool presents_wait = true;
  int refresh_rate = 60;
  int sleeps = 0;

  void log(std::string e) { events.push_back(std::move(e)); }
};

inline scripted_world& world() {
  static scripted_world w;
  return w;
}

inline std::uint64_t fake_now() { return world().now; }

inline interaction_loop_services scripted_services() {
  interaction_loop_services s{};
  s.render_frame = [] {
    scripted_world& w = world();
    w.stamps_at_frames.push_back(tick_clock());
    w.ticks_per_frame.push_back(0);
    w.log("frame");
    if (w.on_frame) w.on_frame();
    w.now += w.frame_cost;
  };
  s.poll_input = [](interaction* target) {
    world().last_input_target = target;
    world().log("poll");
  };
  s.wait_input = [](interaction* target) {
    world().last_input_target = target;
    world().log("wait");
    world().now += 1000;
  };
  s.window_active = [] {
    scripted_world& w = world();
    if (w.window_answers.empty()) return true;
    const bool answer = w.window_answers.front();
    w.window_answers.erase(w.window_answers.begin());
    return answer;
  };
  s.pause_haptics = [] { world().log("pause_haptics"); };
  s.end_haptics_pause = [] { world().log("end_haptics_pause"); };
  s.recording_video = [] { return world().recording; };
  s.presents_wait = [] { return world().presents_wait; };
  s.refresh_rate = [] { return world().refresh_rate; };
  s.sleep_until = [](std::uint64_t moment) {
    scripted_world& w = world();
    w.log("sleep");
    ++w.sleeps;
    if (moment > w.now) w.now = moment;
  };
  return s;
}

// Installs the fake clock and services for the length of a test.
class scripted_loop : public ::testing::Test {
protected:
  void SetUp() override {
    world() = scripted_world{};
    previous_source_ = set_time_source(&fake_now);
    loop_services() = scripted_services();
    reset_frame_pacing();
    sound_paused_by_window = false;
  }
  void TearDown() override {
    loop_services() = default_loop_services();
    reset_frame_pacing();
    set_time_source(previous_source_);
    sound_paused_by_window = false;
    EXPECT_TRUE(interaction_stack.empty());
  }

  std::vector<std::string>& events() { return world().events; }

private:
  time_source previous_source_ = nullptr;
};

// An interaction whose tick and background tick run programmable functions and log themselves.
class scripted_interaction : public interaction {
public:
  explicit scripted_interaction(std::string name) : name_(std::move(name)) {}

  int tick() override {
    ++ticks;
    if (!world().ticks_per_frame.empty()) ++world().ticks_per_frame.back();
    world().log(name_ + ".tick");
    return on_tick ? on_tick(ticks) : 0;
  }
  void background_tick() override {
    ++background_ticks;
    world().log(name_ + ".background");
  }
  void draw_frame(int tick_fraction) override {
    world().log(name_ + ".draw_frame");
    last_fraction = tick_fraction;
  }
  void draw() override { world().log(name_ + ".draw"); }
  void handle_input(char32_t character, int key) override { inputs.push_back({character, key}); }

  std::function<int(int)> on_tick;
  int ticks = 0;
  int background_ticks = 0;
  int last_fraction = -1;
  std::vector<std::pair<char32_t, int>> inputs;

private:
  std::string name_;
};

}  // namespace fenmoor::tallow::testing
