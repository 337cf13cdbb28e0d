#include "tallow1/interaction/render_frame.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/interaction.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "util/config.hpp"
#include "util/process.hpp"

namespace fenmoor::tallow {

bool frame_captured = false;
void (*video_frame_sink)(const glasswing::bitmap& frame) = nullptr;
std::size_t (*recorded_video_frame_count)() = nullptr;

namespace game {
bool recording_video = false;
}  // namespace game

namespace {

// ---- SDL's pointer calls ----

bool video_running() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

cursor_backend sdl_cursor_backend() {
  cursor_backend b;
  b.create_system = [](int id) -> SDL_Cursor* {
    return video_running() ? SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(id)) : nullptr;
  };
  // Once the video subsystem has ended, SDL has freed its cursors itself.
  b.destroy = [](SDL_Cursor* c) {
    if (video_running()) SDL_DestroyCursor(c);
  };
  b.set = [](SDL_Cursor* c) {
    if (video_running()) SDL_SetCursor(c);
  };
  b.show = [] {
    if (video_running()) SDL_ShowCursor();
  };
  b.hide = [] {
    if (video_running()) SDL_HideCursor();
  };
  return b;
}

cursor_backend& the_cursor_backend() {
  static cursor_backend backend = sdl_cursor_backend();
  return backend;
}

bool display_window_full_screen() {
  const glasswing::display_impl* driver = glasswing::display_instance ? glasswing::display_instance->driver() : nullptr;
  return driver && driver->settings.full_screen != 0;
}

full_screen_query the_full_screen_query = &display_window_full_screen;

// ---- Process-wide state ----

struct frame_counter {
  std::int32_t this_second = 0;
  std::int32_t shown = 0;
  std::int64_t last_frame = 0;
  bool started = false;
};
frame_counter frames_counted;

struct pointer_state {
  boost::shared_ptr<SDL_Cursor> current;
  std::unordered_map<std::int32_t, boost::shared_ptr<SDL_Cursor>> cache;
};
pointer_state& pointer() {
  static pointer_state state;
  return state;
}

// Counts the frame drawn at `now` in its whole second of the clock.
void count_frame(std::int64_t now) {
  if (!frames_counted.started) {
    frames_counted.started = true;
    frames_counted.last_frame = now;
  }
  if (now / 1000 != frames_counted.last_frame / 1000) {
    frames_counted.shown = frames_counted.this_second;
    frames_counted.this_second = 1;
  } else {
    ++frames_counted.this_second;
  }
  frames_counted.last_frame = now;
}

// The pointer the top interaction wants, the arrow when it has no wish, none in full screen while
// the mouse rests.
boost::shared_ptr<SDL_Cursor> wanted_cursor(interaction* top, std::int64_t now) {
  boost::shared_ptr<SDL_Cursor> wanted = top ? top->cursor() : boost::shared_ptr<SDL_Cursor>();
  if (wanted) return wanted;
  if (the_full_screen_query() && now - input_sys::last_mouse_activity > 1023) return {};
  return get_system_cursor(SDL_SYSTEM_CURSOR_DEFAULT);
}

void apply_cursor(const boost::shared_ptr<SDL_Cursor>& wanted) {
  pointer_state& p = pointer();
  if (wanted == p.current) return;
  p.current = wanted;
  const cursor_backend& b = the_cursor_backend();
  if (wanted) {
    b.set(wanted.get());
    b.show();
  } else {
    b.hide();
  }
}

// How far the clock has run into the next tick, in 1/256 of a tick. A clock behind the tick clock
// (it was moved ahead of time) counts as a whole tick.
int tick_fraction(std::int64_t now) {
  if (game::recording_video) return 256;
  const std::int64_t elapsed = now - static_cast<std::int64_t>(tick_clock());
  return static_cast<int>((elapsed < 0 ? 16 : std::min<std::int64_t>(elapsed, 16)) * 16);
}

// The counter and the recording notice stand in the bottom-left corner, 8 units from the left edge
// and 16 above the bottom, in the status strip, in white with a shadow. A fight's hearts along the
// strip start past them (corner_text_extent), so that the text covers nothing.
// The block is kept while its text stays the same, so that a screen showing the counter can still
// be seen to stand still.
// The corner's kept block holds its fonts: it is let go with SDL at exit, before the collector's
// last count, like every other cache of fonts.
std::unique_ptr<kept_text_block>& corner_text_slot() {
  static std::unique_ptr<kept_text_block> slot;
  return slot;
}

void release_corner_text() { corner_text_slot().reset(); }

text_block& corner_block(const istring& text) {
  std::unique_ptr<kept_text_block>& kept = corner_text_slot();
  if (!kept) {
    // Each block made is let go at the next quit (the quit list empties as it runs).
    add_quit_function(&release_corner_text);
    kept = std::make_unique<kept_text_block>();
  }
  return kept->get(text, small_text_format(false, 0xFFFFFF), true, {0, 0});
}

void draw_corner_text(const istring& text) {
  text_block& block = corner_block(text);
  const box<int, 2> clip = glasswing::current_clip_box();
  glasswing::draw_context context = glasswing::current_draw_context();
  context.translate(vector<int, 2>{clip.min.x + 8, clip.max.y - 16});
  block.draw(context);
}

// The recording notice while video frames are recorded, else the counter when it is on, else none.
std::optional<istring> corner_text() {
  if (game::recording_video) {
    const std::size_t frames = recorded_video_frame_count ? recorded_video_frame_count() : 0;
    istring notice(qstring("Recording: frame %s"));
    notice.add_argument(static_cast<int>(std::min<std::size_t>(frames, INT32_MAX)));
    return notice;
  }
  if (!config::get_bool("display.show_fps", false)) return std::nullopt;
  istring fps(qstring("%s fps"));
  fps.add_argument(frames_counted.shown);
  return fps;
}

}  // namespace

void reset_frame_counting() { frames_counted = frame_counter{}; }

int corner_text_extent() {
  const std::optional<istring> text = corner_text();
  return text ? 8 + corner_block(*text).size().x : 0;
}

cursor_backend set_cursor_backend(const cursor_backend& backend) {
  cursor_backend& b = the_cursor_backend();
  const cursor_backend previous = b;
  const cursor_backend sdl = sdl_cursor_backend();
  b = backend;
  if (!b.create_system) b.create_system = sdl.create_system;
  if (!b.destroy) b.destroy = sdl.destroy;
  if (!b.set) b.set = sdl.set;
  if (!b.show) b.show = sdl.show;
  if (!b.hide) b.hide = sdl.hide;
  return previous;
}

full_screen_query set_full_screen_query(full_screen_query query) {
  const full_screen_query previous = the_full_screen_query;
  the_full_screen_query = query ? query : &display_window_full_screen;
  return previous;
}

boost::shared_ptr<SDL_Cursor> get_system_cursor(int id) {
  boost::shared_ptr<SDL_Cursor>& entry = pointer().cache[id];
  if (!entry) {
    if (SDL_Cursor* c = the_cursor_backend().create_system(id)) {
      // The deleter goes through the backend in force when the last holder lets go.
      entry = boost::shared_ptr<SDL_Cursor>(c, [](SDL_Cursor* gone) { the_cursor_backend().destroy(gone); });
    }
  }
  return entry;
}

void reset_cursors() {
  pointer_state& p = pointer();
  the_cursor_backend().hide();
  p.current.reset();
  p.cache.clear();
}

void render_frame() {
  const std::int64_t now = static_cast<std::int64_t>(current_milliseconds());
  count_frame(now);
  interaction* top = interaction_stack.top();
  apply_cursor(wanted_cursor(top, now));
  if (top) top->draw_frame(tick_fraction(now));

  if (game::recording_video && !frame_captured) {
    if (video_frame_sink) video_frame_sink(glasswing::capture_display());
    frame_captured = true;
  }
  if (const std::optional<istring> text = corner_text()) {
    if (game::recording_video) {
      draw_corner_text(*text);
    } else {
      // The count changes with the clock alone: at most at the next whole second.
      const glasswing::clock_part part(static_cast<std::uint64_t>(now / 1000 + 1) * 1000);
      draw_corner_text(*text);
    }
  }
  glasswing::present_frame();
}

}  // namespace fenmoor::tallow
