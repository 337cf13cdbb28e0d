#pragma once
// The frame renderer: draws the whole interaction stack through its top entry and presents the
// frame. A window entry paints the entries below it itself, so one call to the top entry's
// draw_frame draws everything.

#include "glasswing/bitmap.hpp"

namespace fenmoor::tallow {

// Draws and presents one frame: applies the top interaction's cursor (the default pointer when it
// wants none), calls its draw_frame with the tick fraction (256 while video frames are recorded,
// otherwise min(now - tick clock, 16) * 256 / 16), captures a video frame while recording when none
// was captured in this tick, then presents. With an empty stack it only presents.
void render_frame();

// Set when the frame renderer has captured a video frame; the interaction loop clears it at the
// start of every tick, so at most one video frame is captured per tick.
extern bool frame_captured;

// Stores one captured video frame. The game driver installs it; while it is null, recording draws
// frames with the full tick fraction but stores nothing.
extern void (*video_frame_sink)(const glasswing::bitmap& frame);

namespace game {
// The video-recording flag. It belongs to the game driver, which sets it; it lives here until the
// game driver exists.
extern bool recording_video;
}  // namespace game

}  // namespace fenmoor::tallow
