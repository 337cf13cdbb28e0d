#pragma once
// The interaction loop: draws one frame, then advances the simulation in fixed ticks of 16 ms
// against the tick clock (at most 8 per frame, 1 while video frames are recorded, the backlog
// dropped at the limit), until the running interaction's own tick returns nonzero. Each tick takes
// input first (key presses and typed characters go to the running interaction), waits while the
// game window is minimised or unfocused (sound and force feedback paused meanwhile), gives every
// other interaction on the stack its background tick, bottom first, and then runs the own tick.
// Windows run the same loop nested inside their caller's tick.
//
// A frame drawn while no tick is due shows the picture before it again (moving things only move
// between their last two tick positions). Where presenting a frame waits for the display's refresh
// (vsync) that costs nothing, and the loop draws at the display's pace as before. Where it does
// not (the software renderer, a display without vsync, a compositor that does not throttle), the
// loop would draw hundreds of frames a second: then, after a frame, it sleeps until the next tick
// is due (pace_frame), so it draws at most one frame per tick.
//
// A picture that stands still (a window waiting for a key over a frozen game) is not drawn again
// every tick: once eight frames in a row have shown the picture before them, the loop draws only
// every eighth tick, sleeping until each tick is due, until a frame shows something new or input
// arrives; then it draws at the full rate again. Parts of the picture that follow the clock alone
// (a menu's animated cursor, the fps counter) say when they change next: the loop draws on the
// first tick at or after that moment, and a frame in which only they changed, when they were due
// to, counts as showing the picture before it. A picture that changes in steps of three ticks or
// more, twice running (one animated by its ticks over a frozen game), is drawn on the tick after
// each change, which tells whether it still keeps to its steps, and from the shorter of its last
// two steps on, every tick until it changes: each change is drawn right after the tick that made it.
// Ticks run as before. While video frames are recorded every frame is drawn.

#include <cstdint>

#include "tallow1/interaction/interaction.hpp"

namespace fenmoor::tallow {

inline constexpr std::uint64_t tick_milliseconds = 16;
inline constexpr int max_ticks_per_frame = 8;

// Pushes self, runs the loop until self's tick returns nonzero, pops self and returns that value.
// An exception from any step pops self and propagates.
int run_interaction(interaction& self);

// True while the loop keeps the sound device (tallow::sound_device) paused because the window is
// minimised or unfocused. Whoever opens the sound device applies it to the new device. Without a
// device, pausing and resuming only change the flag.
extern bool sound_paused_by_window;

// What the loop calls of its neighbours. The defaults are the frame renderer, the input tick, the
// display window's state and the force-feedback pause; tests put their own in place.
struct interaction_loop_services {
  void (*render_frame)();
  // The input step of one tick, without and with waiting for an event; key presses and typed
  // characters go to the given interaction.
  void (*poll_input)(interaction* target);
  void (*wait_input)(interaction* target);
  // False when there is no game window, or it is minimised or has no input focus.
  bool (*window_active)();
  void (*pause_haptics)();
  void (*end_haptics_pause)();
  // The video-recording state: at most one tick per frame while it answers true.
  bool (*recording_video)();
  // Whether presenting a frame waits for the display's refresh as far as the display driver
  // knows (its vsync setting); false without a display window. Left null: presenting waits.
  bool (*presents_wait)();
  // The display's refresh rate in Hz, 0 when unknown. Left null: unknown.
  int (*refresh_rate)();
  // Waits until current_milliseconds() reaches the given moment. Left null: does not wait.
  void (*sleep_until)(std::uint64_t moment);
  // Whether the frame just drawn showed the same picture as the one before it. Left null: never.
  bool (*frame_repeated)();
  // Whether input (or any other event) waits to be taken by the next input step. Left null: never.
  bool (*input_pending)();
  // Whether the frame just drawn showed the picture before it but for its clock parts
  // (glasswing::clock_part: drawing that follows the clock alone), and the moment of
  // current_milliseconds at which those change next (glasswing::display::no_clock_change without
  // any). Left null: never, and never.
  bool (*frame_repeated_but_clock)();
  std::uint64_t (*frame_clock_change)();
};

// Frames in a row that show the picture before them, after which the loop draws only every
// `resting_frame_ticks`-th tick; it never goes longer without drawing. Half a second: a picture
// animated in slower steps than the rest's is still found to change in steps (and drawn whenever
// it changes) before the rest could hide its changes.
inline constexpr int repeated_frames_to_rest = 32;
inline constexpr int resting_frame_ticks = 8;

interaction_loop_services& loop_services() noexcept;
// The services the loop starts with.
interaction_loop_services default_loop_services() noexcept;

// The display window's state as the loop reads it (the default window_active).
bool game_window_active();

// Called after every presented frame with the moment at which the next tick is due. When presenting
// did not wait for the display's refresh and that moment is still ahead, sleeps until it instead of
// letting the caller draw the same picture again; returns whether it slept.
//
// Whether presenting waits: when the driver says its presents do not wait (vsync off or refused),
// they do not. When it says they do, the loop checks that against the clock: eight frames in a row
// presented back to back in less than half a refresh period each (60 Hz when unknown) cannot have
// waited, and the loop paces itself from then on. A guess either way costs no smoothness: while
// pacing, one frame in 64 is followed by the next without sleeping to measure again, and a pair that
// is half a refresh period or more apart ends the pacing.
bool pace_frame(std::uint64_t next_tick_due);

// Forgets what pace_frame has measured and how many frames repeated (a new display, a test).
void reset_frame_pacing() noexcept;

}  // namespace fenmoor::tallow
