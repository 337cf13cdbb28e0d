#pragma once
// The game screen of one frame: the level view inside game::level_view_box, the entities' post-draw
// hooks, the status bar, the overlays, the book text over the game and, when asked for, a
// screenshot file of what this frame has drawn so far. Drawing changes nothing of the game; the
// frame update prepares every value it reads.
//
// Screenshots are lossless WebP files "screenshot_<time>s<n>.webp" in the user-data folder: the
// local time as 2025-01-02_13h45m10 and a counter from 1 that skips names already taken, so two
// shots in one second never overwrite each other. The application shell, which links above the
// driver, hands over the clock and the folder (set_screenshot_services); without them a request
// is dropped with an error. An empty capture (no display) drops the request as well.
//
// Main thread only.

#include <string>

#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow::game {

// level_view_box and screenshot_requested are the frame update's (frame_update.hpp).

// Draws the game screen through the view into the current draw context. Exceptions pass on; one
// from the level view is logged first ("Exception caught while drawing level...").
void draw(const camera::view& view);
// The camera view of this frame (interpolated by the tick fraction), then draw(view); nothing
// without a game.
void draw(int tick_fraction);

// What the shell hands over for screenshots: the local time as ISO 8601 extended text
// ("2025-01-02T13:45:10"), and the user-data folder.
struct screenshot_services {
  std::string (*local_time_text)() = nullptr;
  const fs::path& (*folder)() = nullptr;
};
void set_screenshot_services(screenshot_services services) noexcept;

// The file name of screenshot n taken at that time text: the T becomes "_", the first colon "h",
// the next "m" ("2025-01-02T13:45:10", 1 gives "screenshot_2025-01-02_13h45m10s1.webp").
std::string screenshot_name(std::string time_text, int n);

}  // namespace fenmoor::tallow::game
