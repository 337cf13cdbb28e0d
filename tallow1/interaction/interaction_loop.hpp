#pragma once
// The interaction loop: draws one frame, then advances the simulation in fixed ticks of 16 ms
// against the tick clock (at most 8 per frame, 1 while video frames are recorded, the backlog
// dropped at the limit), until the running interaction's own tick returns nonzero. Each tick takes
// input first (key presses and typed characters go to the running interaction), waits while the
// game window is minimised or unfocused (sound and force feedback paused meanwhile), gives every
// other interaction on the stack its background tick, bottom first, and then runs the own tick.
// Windows run the same loop nested inside their caller's tick.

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
};

interaction_loop_services& loop_services() noexcept;
// The services the loop starts with.
interaction_loop_services default_loop_services() noexcept;

// The display window's state as the loop reads it (the default window_active).
bool game_window_active();

}  // namespace fenmoor::tallow
