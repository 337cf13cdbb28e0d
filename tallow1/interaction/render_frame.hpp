#pragma once
// The frame renderer: draws the whole interaction stack through its top entry and presents the
// frame. A window entry paints the entries below it itself, so one call to the top entry's
// draw_frame draws everything. Around that it keeps the mouse pointer, the frames-per-second
// counter ("display.show_fps") and, while video frames are recorded, the recording notice in the
// bottom-left corner.

#include <cstddef>

#include <boost/shared_ptr.hpp>

#include "glasswing/bitmap.hpp"

struct SDL_Cursor;

namespace fenmoor::tallow {

// Draws and presents one frame, in this order:
// - counts the frame in the current whole second of the clock (current_milliseconds() / 1000); the
//   count of the second just ended is the number shown;
// - the pointer: the top interaction's cursor; when it wants none, the arrow, except in full screen
//   once the mouse has rested more than 1023 ms, when the pointer is hidden. SDL is told only when
//   the pointer changes;
// - calls the top interaction's draw_frame with the tick fraction: min(now - tick clock, 16) * 16,
//   a clock behind the tick clock counting as 16, and 256 while video frames are recorded;
// - while recording, captures a video frame when none was captured in this tick, then draws the
//   notice "Recording: frame <n>"; otherwise, with "display.show_fps" on, the text "<n> fps" (white,
//   with a shadow, so that it reads over any picture);
// - presents.
void render_frame();

// Set when the frame renderer has captured a video frame; the interaction loop clears it at the
// start of every tick, so at most one video frame is captured per tick.
extern bool frame_captured;

// Stores one captured video frame. The game driver installs it; while it is null, recording draws
// frames with the full tick fraction but stores nothing.
extern void (*video_frame_sink)(const glasswing::bitmap& frame);
// The number of video frames stored so far, shown by the recording notice. The game driver installs
// it with the sink; while it is null the notice counts 0.
extern std::size_t (*recorded_video_frame_count)();

namespace game {
// The video-recording flag. It belongs to the game driver, which sets it; it lives here until the
// game driver exists.
extern bool recording_video;
}  // namespace game

// Forgets the frames counted so far, as at start-up.
void reset_frame_counting();

// How far right of the clip box's left edge the corner text (the counter or the recording notice)
// of the frame being drawn reaches; 0 without one. What is drawn along the bottom-left corner
// starts past it, so that the text covers nothing.
int corner_text_extent();

// ---- The mouse pointer ---------------------------------------------------------------------------

// The SDL system cursor of that number (SDL_SystemCursor), made on the first request and kept in a
// cache; a creation that failed is tried again on the next request (the result is then empty).
// The reference destroys the SDL cursor when its last holder lets go.
boost::shared_ptr<SDL_Cursor> get_system_cursor(int id);

// Hides the pointer, lets go of the current one and empties the cache. The game's main function
// runs it at shutdown, before SDL's video subsystem ends.
void reset_cursors();

// The SDL calls the pointer handling makes. They default to SDL's own (doing nothing while SDL's
// video subsystem is not running); tests put recording fakes in place. set_cursor_backend returns
// the previous set; calls left empty go to SDL.
struct cursor_backend {
  SDL_Cursor* (*create_system)(int id);
  void (*destroy)(SDL_Cursor* cursor);
  void (*set)(SDL_Cursor* cursor);
  void (*show)();
  void (*hide)();
};
cursor_backend set_cursor_backend(const cursor_backend& backend);

// Whether the display's window is full screen. Reads the open display by default; tests install
// their own answer (nullptr restores the default). Returns the previous function.
using full_screen_query = bool (*)();
full_screen_query set_full_screen_query(full_screen_query query);

}  // namespace fenmoor::tallow
