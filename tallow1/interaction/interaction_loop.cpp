#include "tallow1/interaction/interaction_loop.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <utility>

#include "audio/sound.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/render_frame.hpp"

namespace fenmoor::tallow {

bool sound_paused_by_window = false;

namespace {

SDL_Window* display_window() {
  const glasswing::display* d = glasswing::display_instance.get();
  const glasswing::display_impl* driver = d ? d->driver() : nullptr;
  return driver ? driver->window : nullptr;
}

}  // namespace

bool game_window_active() {
  SDL_Window* window = display_window();
  if (!window) return false;
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  return (flags & SDL_WINDOW_MINIMIZED) == 0 && (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
}

namespace {

// SDL's own answer: the software driver presents through an SDL renderer, the OpenGL driver swaps
// the window's context. A swap interval or renderer vsync of 0 (the value SDL reports when it was
// refused) means presenting does not wait.
// The answer is kept per window (SDL never reuses a window id): the drivers set vsync once, when
// they make their window, and asking for the swap interval may cost a trip to the X server.
bool driver_presents_wait() {
  static SDL_WindowID asked_window = 0;
  static bool waits = false;
  SDL_Window* window = display_window();
  if (!window) return false;
  const SDL_WindowID id = SDL_GetWindowID(window);
  if (id != 0 && id == asked_window) return waits;
  int vsync = 0;
  if (SDL_Renderer* renderer = SDL_GetRenderer(window))
    waits = SDL_GetRenderVSync(renderer, &vsync) && vsync != 0;
  else if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0 && SDL_GL_GetCurrentContext())
    waits = SDL_GL_GetSwapInterval(&vsync) && vsync != 0;
  else
    waits = true;  // a driver of another kind: assume it waits, the clock will tell otherwise
  asked_window = id;
  return waits;
}

int display_refresh_rate() {
  SDL_Window* window = display_window();
  const SDL_DisplayMode* mode = window ? SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window)) : nullptr;
  return mode && mode->refresh_rate >= 1.0f ? static_cast<int>(mode->refresh_rate + 0.5f) : 0;
}

// What pace_frame has measured of the frames presented back to back.
struct frame_pacing {
  std::uint64_t last_present = 0;
  bool last_present_valid = false;  // false after a sleep: the next interval would include it
  int fast_presents = 0;            // consecutive back-to-back frames under half a refresh period
  bool measured_unpaced = false;    // a driver that claims vsync was found not to wait
  int frames_since_probe = 0;
};
frame_pacing pacing;

// What the loop knows of how the picture changes. Kept across nested loops: the input that closes
// a window is taken by the window's loop, and the loop below must then draw at once.
struct frame_rest {
  std::uint64_t ticks = 0;       // ticks run by all loops so far
  std::uint64_t drawn_at = 0;    // `ticks` when the last frame was drawn
  std::uint64_t changed_at = 0;  // `ticks` when a drawn frame last showed something new
  std::uint64_t period = 0;      // ticks between the last two such frames
  std::uint64_t step = 0;        // the shorter of the last two periods
  bool in_step = false;          // the last two periods were both min_step_ticks or longer
  int repeated_frames = 0;       // frames in a row that showed the picture before them
  bool input_since_frame = false;
  // When the clock parts of the last frame drawn change next.
  std::uint64_t clock_change_at = glasswing::display::no_clock_change;
  // How far past the tick clock the last frame was drawn (the point between ticks it showed).
  std::uint64_t frame_offset = 0;
};
frame_rest rest;

constexpr std::uint64_t min_step_ticks = 3;

constexpr int fast_presents_to_pace = 8;
constexpr int frames_between_probes = 64;

// Whether the frame just presented (at `now`) waited for the display's refresh.
bool presenting_waited(const interaction_loop_services& s, std::uint64_t now) {
  const bool claimed = s.presents_wait ? s.presents_wait() : true;
  const std::uint64_t previous = pacing.last_present;
  const bool back_to_back = pacing.last_present_valid;
  pacing.last_present = now;
  pacing.last_present_valid = true;
  if (!claimed) {
    pacing.fast_presents = 0;
    pacing.measured_unpaced = false;
    return false;
  }
  if (back_to_back) {
    int hz = s.refresh_rate ? s.refresh_rate() : 0;
    if (hz <= 0) hz = 60;
    // Under half a refresh period: interval < 1000 / (2 * hz) milliseconds.
    if ((now - previous) * 2 * static_cast<std::uint64_t>(hz) < 1000) {
      if (++pacing.fast_presents >= fast_presents_to_pace) pacing.measured_unpaced = true;
    } else {
      pacing.fast_presents = 0;
      pacing.measured_unpaced = false;
    }
  }
  if (!pacing.measured_unpaced) return true;
  if (++pacing.frames_since_probe >= frames_between_probes) {
    // Let the next frame follow at once, so that its interval is measured again.
    pacing.frames_since_probe = 0;
    return true;
  }
  return false;
}

}  // namespace

bool pace_frame(std::uint64_t next_tick_due) {
  const interaction_loop_services& s = loop_services();
  const std::uint64_t now = current_milliseconds();
  if (presenting_waited(s, now) || now >= next_tick_due || !s.sleep_until) return false;
  s.sleep_until(next_tick_due);
  pacing.last_present_valid = false;
  return true;
}

void reset_frame_pacing() noexcept {
  pacing = frame_pacing{};
  rest = frame_rest{};
}

interaction_loop_services default_loop_services() noexcept {
  interaction_loop_services s{};
  s.render_frame = &render_frame;
  s.poll_input = &input_sys::poll;
  s.wait_input = &input_sys::wait;
  s.window_active = &game_window_active;
  s.pause_haptics = &input_sys::pause_haptics;
  s.end_haptics_pause = &input_sys::end_haptics_pause;
  s.recording_video = [] { return game::recording_video; };
  s.presents_wait = &driver_presents_wait;
  s.refresh_rate = &display_refresh_rate;
  s.sleep_until = &sleep_until_milliseconds;
  s.frame_repeated = [] {
    return glasswing::display_instance && glasswing::frame_target == glasswing::display_instance.get() &&
           glasswing::display_instance->last_frame_repeated();
  };
  s.frame_repeated_but_clock = [] {
    return glasswing::display_instance && glasswing::frame_target == glasswing::display_instance.get() &&
           glasswing::display_instance->last_frame_repeated_but_clock();
  };
  s.frame_clock_change = [] {
    return glasswing::display_instance && glasswing::frame_target == glasswing::display_instance.get()
               ? glasswing::display_instance->last_frame_clock_change()
               : glasswing::display::no_clock_change;
  };
  s.input_pending = [] {
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_POLL_SENTINEL - 1) ||
           SDL_HasEvents(SDL_EVENT_POLL_SENTINEL + 1, SDL_EVENT_LAST);
  };
  return s;
}

interaction_loop_services& loop_services() noexcept {
  static interaction_loop_services services = default_loop_services();
  return services;
}

namespace {

// Takes self off the stack however the loop ends. Nested loops have popped their own entries by
// then, so self is normally the top; should it not be, only self's entry goes.
class stack_entry {
public:
  explicit stack_entry(interaction& self) : self_(self) { interaction_stack.push(self); }
  ~stack_entry() { interaction_stack.remove(&self_); }
  stack_entry(const stack_entry&) = delete;
  stack_entry& operator=(const stack_entry&) = delete;

private:
  interaction& self_;
};

// Blocks in the input wait while the game window is minimised or unfocused, with sound and force
// feedback paused meanwhile; the tick clock restarts from the moment the window came back.
void wait_for_active_window(interaction& self, const interaction_loop_services& s) {
  if (s.window_active()) return;
  if (!sound_paused_by_window) {
    sound_paused_by_window = true;
    if (sound_device) sound_device->set_paused(true);
  }
  s.pause_haptics();
  for (;;) {
    s.wait_input(&self);
    if (s.window_active()) break;
    // Whatever woke the wait may have uncovered the window, and the screen keeps no picture of
    // its own for it: a waiting game shows its last frame, drawn again of the state it showed
    // (nothing has run since) at the same point between ticks.
    if (!s.recording_video()) {
      tick_clock() = current_milliseconds() - rest.frame_offset;
      s.render_frame();
    }
  }
  tick_clock() = current_milliseconds();
  if (sound_paused_by_window) {
    sound_paused_by_window = false;
    if (sound_device) sound_device->set_paused(false);
  }
  s.end_haptics_pause();
  // A window shown again may have lost its picture: the next frame is drawn.
  rest.input_since_frame = true;
}

// Whether the frame due now can be left out: the picture changes in steps of some ticks (a picture
// animated by its ticks over a frozen game), or it has stood still for a while (every eighth tick is
// drawn, and the first tick at or after its clock parts change). In step, after a change the tick
// after it is drawn, as a probe, and from the tick before the shorter of the last two steps on every
// tick until the next change: each change is still drawn right after the tick that made it, and the
// frame before it was drawn too, so that the step is measured again. A picture that changes at the
// probe, or earlier than its step, has left its steps.
bool may_rest() {
  const std::uint64_t since_drawn = rest.ticks - rest.drawn_at;
  if (since_drawn >= resting_frame_ticks || current_milliseconds() >= rest.clock_change_at) return false;
  if (rest.in_step) {
    const std::uint64_t since_change = rest.ticks - rest.changed_at;
    return since_change != 1 && since_change + 1 < rest.step;
  }
  return rest.repeated_frames >= repeated_frames_to_rest;
}

// Takes in what the frame drawn now showed.
void note_frame(bool repeated) {
  // A change seen after ticks that were left out may have come on any of them: it tells no step.
  const bool timed = rest.ticks - rest.drawn_at <= 1;
  rest.drawn_at = rest.ticks;
  if (repeated) {
    ++rest.repeated_frames;
    return;
  }
  const std::uint64_t since_change = rest.ticks - rest.changed_at;
  // Steps count only where a frame between the changes was seen to repeat: frames that each take
  // several ticks to draw change at every frame without changing in steps.
  rest.in_step = timed && since_change >= min_step_ticks && rest.period >= min_step_ticks && rest.repeated_frames > 0;
  rest.repeated_frames = 0;
  rest.step = std::min(since_change, rest.period);
  rest.period = timed ? since_change : 0;
  rest.changed_at = rest.ticks;
}

// Draws and presents a frame, unless may_rest; then sleeps until the next tick is due instead.
void draw_or_rest(const interaction_loop_services& s, bool must_draw) {
  // Without a way to sleep, leaving a frame out would only spin; without knowing whether frames
  // repeat, none is left out.
  if (must_draw || rest.input_since_frame || s.recording_video() || !s.sleep_until || !s.frame_repeated ||
      !may_rest()) {
    const std::uint64_t now = current_milliseconds();
    rest.frame_offset = now > tick_clock() ? now - tick_clock() : 0;
    s.render_frame();
    bool repeated = s.frame_repeated && s.frame_repeated();
    // Clock parts that were due to change show nothing new: they keep to their moments. (Read
    // after drawing: a frame begun just before the moment may have drawn them after it.)
    if (!repeated && current_milliseconds() >= rest.clock_change_at)
      repeated = s.frame_repeated_but_clock && s.frame_repeated_but_clock();
    rest.clock_change_at = s.frame_clock_change ? s.frame_clock_change() : glasswing::display::no_clock_change;
    note_frame(repeated);
    rest.input_since_frame = false;
    pace_frame(tick_clock() + tick_milliseconds);
    return;
  }
  const std::uint64_t due = tick_clock() + tick_milliseconds;
  if (s.sleep_until && current_milliseconds() < due) {
    s.sleep_until(due);
    pacing.last_present_valid = false;
  }
}

}  // namespace

int run_interaction(interaction& self) {
  tick_clock() = current_milliseconds();
  stack_entry entry(self);
  // A loop's first frame is drawn before its first tick.
  bool first_frame = true;
  for (;;) {
    const interaction_loop_services& s = loop_services();
    draw_or_rest(s, std::exchange(first_frame, false));
    int ticks = 0;
    const int limit = s.recording_video() ? 1 : max_ticks_per_frame;
    while (ticks < limit) {
      const std::uint64_t now = current_milliseconds();
      if (now < tick_clock() + tick_milliseconds) break;
      frame_captured = false;
      tick_clock() += tick_milliseconds;
      if (s.input_pending && s.input_pending()) rest.input_since_frame = true;
      const std::uint64_t tick_end = tick_clock() + tick_milliseconds;
      input_sys::tick_lag_milliseconds = now > tick_end ? now - tick_end : 0;
      try {
        s.poll_input(&self);
      } catch (...) {
        input_sys::tick_lag_milliseconds = 0;
        throw;
      }
      input_sys::tick_lag_milliseconds = 0;
      wait_for_active_window(self, s);
      // By index: a background tick may open a window, whose loop pushes (and pops) above.
      for (std::size_t i = 0; i < interaction_stack.size(); ++i) {
        interaction* other = interaction_stack[i];
        if (other != &self) other->background_tick();
      }
      ++rest.ticks;
      const int result = self.tick();
      ++ticks;
      if (result != 0) return result;
    }
    if (ticks == limit) tick_clock() = current_milliseconds();
  }
}

}  // namespace fenmoor::tallow
