#include "tallow1/interaction/render_frame.hpp"

#include <SDL3/SDL.h>

#include <algorithm>

#include "glasswing/display.hpp"
#include "tallow1/interaction/interaction.hpp"

namespace fenmoor::tallow {

bool frame_captured = false;
void (*video_frame_sink)(const glasswing::bitmap& frame) = nullptr;

namespace game {
bool recording_video = false;
}  // namespace game

namespace {

// How far the clock has run into the next tick, in 1/256 of a tick.
int tick_fraction() {
    if (game::recording_video)
        return 256;
    const std::uint64_t now = current_milliseconds();
    const std::uint64_t stamp = tick_clock();
    const std::uint64_t elapsed = now > stamp ? std::min<std::uint64_t>(now - stamp, 16) : 0;
    return static_cast<int>(elapsed * 256 / 16);
}

void apply_cursor(interaction& top) {
    const boost::shared_ptr<SDL_Cursor> wanted = top.cursor();
    // Without a video subsystem there is no pointer to change.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_SetCursor(wanted ? wanted.get() : SDL_GetDefaultCursor());
}

}  // namespace

void render_frame() {
    if (interaction* top = interaction_stack.top()) {
        apply_cursor(*top);
        top->draw_frame(tick_fraction());
    }
    if (game::recording_video && !frame_captured) {
        if (video_frame_sink)
            video_frame_sink(glasswing::capture_display());
        frame_captured = true;
    }
    glasswing::present_frame();
}

}  // namespace fenmoor::tallow
