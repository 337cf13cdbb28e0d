#include "tallow1/interaction/interaction_loop.hpp"

#include <SDL3/SDL.h>

#include "audio/sound.hpp"
#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/render_frame.hpp"

namespace fenmoor::tallow {

bool sound_paused_by_window = false;

bool game_window_active() {
    const glasswing::display* d = glasswing::display_instance.get();
    const glasswing::display_impl* driver = d ? d->driver() : nullptr;
    if (!driver || !driver->window)
        return false;
    const SDL_WindowFlags flags = SDL_GetWindowFlags(driver->window);
    return (flags & SDL_WINDOW_MINIMIZED) == 0 && (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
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
    if (s.window_active())
        return;
    if (!sound_paused_by_window) {
        sound_paused_by_window = true;
        if (sound_device)
            sound_device->set_paused(true);
    }
    s.pause_haptics();
    do {
        s.wait_input(&self);
        tick_clock() = current_milliseconds();
    } while (!s.window_active());
    if (sound_paused_by_window) {
        sound_paused_by_window = false;
        if (sound_device)
            sound_device->set_paused(false);
    }
    s.end_haptics_pause();
}

}  // namespace

int run_interaction(interaction& self) {
    tick_clock() = current_milliseconds();
    stack_entry entry(self);
    for (;;) {
        const interaction_loop_services& s = loop_services();
        s.render_frame();
        int ticks = 0;
        const int limit = s.recording_video() ? 1 : max_ticks_per_frame;
        while (ticks < limit && current_milliseconds() >= tick_clock() + tick_milliseconds) {
            frame_captured = false;
            tick_clock() += tick_milliseconds;
            s.poll_input(&self);
            wait_for_active_window(self, s);
            // By index: a background tick may open a window, whose loop pushes (and pops) above.
            for (std::size_t i = 0; i < interaction_stack.size(); ++i) {
                interaction* other = interaction_stack[i];
                if (other != &self)
                    other->background_tick();
            }
            const int result = self.tick();
            ++ticks;
            if (result != 0)
                return result;
        }
        if (ticks == limit)
            tick_clock() = current_milliseconds();
    }
}

}  // namespace fenmoor::tallow
