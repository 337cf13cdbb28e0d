// The display on SDL's dummy video driver: opening through the display configuration with its log
// lines, drawing through the root draw context and reading it back, presenting, reopening in place
// or anew, the fallback to the software driver, coordinate mapping, and the software driver's own
// operations (clears, reflection, read-back, lit and unlit copies).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "glasswing/display.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/render_driver.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/tests/display_fixture.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::glasswing {
namespace {

using software_driver::sw_display_impl;
using tallow::display_config;

using fenmoor::testing::message_texts;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Index of the first line equal to the text, or -1.
int position(const std::vector<std::string>& lines, const std::string& line) {
  const auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

class display_on_dummy : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(testing::use_video_driver("dummy")) << SDL_GetError();
    tallow::window_title = "Velloran Demo";
  }
  void TearDown() override { close_display(); }

  // A windowed configuration of the given window size (a headless test cannot go full screen).
  static display_config windowed(vector<int, 2> window_res, const char* driver = "software") {
    display_config c;
    c.full_screen = 0;
    c.window_res = window_res;
    c.driver = driver;
    return c;
  }

  static sw_display_impl& software() {
    auto* d = dynamic_cast<sw_display_impl*>(display_instance->driver());
    if (!d) throw std::logic_error("not the software driver");
    return *d;
  }

  testing::display_environment environment_;
};

TEST_F(display_on_dummy, apply_opens_a_window_and_logs_the_calibration) {
  fenmoor::testing::recording_logger log;
  display_config c = windowed({800, 600});
  c.apply(false);
  const std::vector<std::string> m = message_texts(log);
  const std::vector<std::string> expected{
      "Requested display dimensions: 800x600.",
      "Calibrating display settings 512x512 800x600 1024x768 x1 windowed for resolution 1024x768",
      "Calibrated display settings to 512x512 800x600 1024x768 x1 windowed at 800x600",
      "Margins = (0:0, 0:0)",
      "Creating window \"Velloran Demo\"...",
      "Created renderer.",
      "Getting new window surface.",
      "Creating 800x600 texture...",
      "Opened display with driver 'software'.",
      "Received display dimensions: 800x600.",
  };
  std::vector<std::string> seen;
  for (const std::string& line : m)
    if (contains(expected, line)) seen.push_back(line);
  EXPECT_EQ(seen, expected);

  ASSERT_TRUE(display_instance);
  EXPECT_EQ(frame_target, display_instance.get());
  EXPECT_EQ(display_instance->size(), (vector<int, 2>{800, 600}));
  EXPECT_EQ(draw_context_count(), 1);
  EXPECT_EQ(tallow::draw_scale, boost::rational<int>(1));

  SDL_Window* window = display_instance->driver()->window;
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Velloran Demo");
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
  int w = 0, h = 0;
  SDL_GetWindowMinimumSize(window, &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  SDL_GetWindowMaximumSize(window, &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(software().width(), 800);
  EXPECT_EQ(software().color_buffer().size(), 800u * 600u);
  EXPECT_EQ(software().light_buffer().size(), 800u * 600u);
}

TEST_F(display_on_dummy, a_fill_through_the_root_context_is_read_back) {
  windowed({800, 600}).apply(false);
  // The 2048 x 1024 canvas is centred: its point (624, 212) is the window's top-left pixel.
  const box<int, 2> root_clip = current_clip_box();
  EXPECT_EQ(root_clip, (box<int, 2>{{624, 212}, {1424, 812}}));

  fill_box(box<int, 2>{{634, 232}, {644, 237}}, 0x00FF8000u);
  fill_box(box<int, 2>{{0, 0}, {630, 214}}, 0x000000FFu);  // partly outside the window
  const bitmap shot = capture_display();
  ASSERT_EQ(shot.size(), (vector<int, 2>{800, 600}));
  const pixel_array& p = shot.data()->pixels;
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      const std::uint32_t want = (x >= 10 && x < 20 && y >= 20 && y < 25) ? 0x00FF8000u
                                 : (x < 6 && y < 2)                       ? 0x000000FFu
                                                                          : 0u;
      ASSERT_EQ(p(x, y), want) << x << "," << y;
    }
  }
  // The capture is a copy: later drawing does not change it.
  fill_box(root_clip, 0x00FFFFFFu);
  EXPECT_EQ(p(400, 300), 0u);
}

TEST_F(display_on_dummy, present_frame_clears_colour_but_keeps_light) {
  windowed({640, 512}).apply(false);
  sw_display_impl& sw = software();
  {
    draw_context c = current_draw_context();
    c.fill(0x00112233u, blend_over);
    c.fill(0x00405060u, blend_light_add);
  }
  EXPECT_EQ(sw.color_buffer()[0], 0x00112233u);
  EXPECT_EQ(sw.light_buffer()[0], 0x00405060u);
  present_frame();
  EXPECT_TRUE(std::all_of(sw.color_buffer().begin(), sw.color_buffer().end(), [](auto w) { return w == 0u; }));
  EXPECT_EQ(sw.light_buffer()[0], 0x00405060u);  // only flag 4 empties the light buffer

  current_draw_context().fill(0x00112233u, blend_over);
  display_instance->clear(clear_stencil);
  EXPECT_EQ(sw.color_buffer()[5], 0x00112233u);
  EXPECT_EQ(sw.light_buffer()[5], 0x00405060u);
  display_instance->clear(clear_light_map);
  EXPECT_EQ(sw.color_buffer()[5], 0x00112233u);
  EXPECT_EQ(sw.light_buffer()[5], 0u);
  current_draw_context().fill(0x00405060u, blend_light_add);
  display_instance->clear(clear_color | clear_light_map);
  EXPECT_EQ(sw.color_buffer()[5], 0u);  // opaque black, not the bitmaps' transparent clear
  EXPECT_EQ(sw.light_buffer()[5], 0u);
}

// What the window shows: the dummy driver's window surface, which SDL's software renderer draws
// into and which stays as it is after a present.
std::uint32_t shown_pixel(SDL_Window* window, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s || SDL_BYTESPERPIXEL(s->format) != 4) return 0xDEADBEEFu;
  return *reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * s->pitch + 4 * x) &
         channel_mask;
}
void mark_shown_pixel(SDL_Window* window, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  const SDL_Rect one{x, y, 1, 1};
  ASSERT_TRUE(s && SDL_FillSurfaceRect(s, &one, 0x00FF00FFu));
}

TEST_F(display_on_dummy, the_window_shows_every_frame_and_the_same_frame_is_not_sent_twice) {
  windowed({640, 512}).apply(false);
  SDL_Window* window = display_instance->driver()->window;
  const box<int, 2> all = current_clip_box();
  const auto frame = [&](std::uint32_t color) {
    fill_box(all, color);
    present_frame();
  };
  frame(0x00102030u);
  EXPECT_EQ(shown_pixel(window, 3, 3), 0x00102030u);
  // The same picture again is not sent: a mark put on the window stays.
  mark_shown_pixel(window, 3, 3);
  frame(0x00102030u);
  frame(0x00102030u);
  EXPECT_EQ(shown_pixel(window, 3, 3), 0x00FF00FFu);
  // A window event (here exposure) sends the next frame whatever it holds.
  SDL_Event exposed{};
  exposed.type = SDL_EVENT_WINDOW_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(window);
  ASSERT_TRUE(SDL_PushEvent(&exposed));
  frame(0x00102030u);
  EXPECT_EQ(shown_pixel(window, 3, 3), 0x00102030u);
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  // Another picture is sent, also when its first draws came after the present of the one before.
  frame(0x00405060u);
  EXPECT_EQ(shown_pixel(window, 3, 3), 0x00405060u);
  fill_box(all, 0x00708090u);
  present_frame();  // sends the new picture
  fill_box(all, 0x00A0B0C0u);
  display_instance->present();
  fill_box(all, 0x00D0E0F0u);  // drawn after the present, then cleared unseen
  display_instance->clear(clear_color);
  frame(0x00D0E0F0u);
  EXPECT_EQ(shown_pixel(window, 3, 3), 0x00D0E0F0u);
  frame(0x00A0B0C0u);
  EXPECT_EQ(shown_pixel(window, 3, 3), 0x00A0B0C0u);
  // The colour buffer is black after each present, as before.
  const std::vector<std::uint32_t>& color = software().color_buffer();
  EXPECT_TRUE(std::all_of(color.begin(), color.end(), [](auto w) { return w == 0u; }));
}

// The whole window surface as opaque words.
bitmap window_surface_picture(SDL_Window* window) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s || SDL_BYTESPERPIXEL(s->format) != 4) return bitmap();
  pixel_array pixels(box<int, 2>{{0, 0}, {s->w, s->h}});
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) pixels(x, y) = shown_pixel(window, x, y);
  return bitmap::from_pixels(pixels);
}

// Counts the pixels of a and b whose colour channels differ (-1 for different sizes).
int differing_colours(const bitmap& a, const bitmap& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      n += (a.data()->pixels(x, y) & channel_mask) != (b.data()->pixels(x, y) & channel_mask);
  return n;
}

TEST_F(display_on_dummy, a_presented_frame_reaches_the_window_as_the_texture_path_drew_it) {
  windowed({640, 512}).apply(false);
  sw_display_impl& sw = software();
  SDL_Window* window = display_instance->driver()->window;
  {
    draw_context c = current_draw_context();
    c.translate(c.clip_box().min);
    testing::draw_test_scene(c);
  }
  const bitmap frame = capture_display();
  display_instance->present();
  const bitmap shown = window_surface_picture(window);
  EXPECT_TRUE(testing::write_png(shown, "glasswing_display_presented.png"));
  EXPECT_EQ(differing_colours(shown, frame), 0);
  // The texture drawn over the output, as every frame was sent before, gives the same picture.
  EXPECT_EQ(differing_colours(sw.read_render_output(), shown), 0);

  // A window surface of another size than the buffers (the window resized, the display not yet
  // told) is drawn through the texture: the frame at the top left, black around it.
  present_frame();
  ASSERT_TRUE(SDL_SetWindowSize(window, 700, 530));
  fill_box(current_clip_box(), 0x00405060u);
  display_instance->present();
  const bitmap resized = window_surface_picture(window);
  ASSERT_EQ(resized.size(), (vector<int, 2>{700, 530}));
  for (const auto& [x, y, want] : {std::tuple{0, 0, 0x00405060u}, std::tuple{639, 511, 0x00405060u},
                                   std::tuple{640, 0, 0u}, std::tuple{0, 512, 0u}, std::tuple{699, 529, 0u}})
    EXPECT_EQ(resized.data()->pixels(x, y), want) << x << "," << y;
}

TEST_F(display_on_dummy, colour_blind_draws_grey) {
  display_config c = windowed({800, 600});
  c.colorblind = 1;
  c.apply(false);
  fill_box(current_clip_box(), 0x00FFFFFFu);
  EXPECT_EQ(capture_display().data()->pixels(3, 3), 0x00FEFEFEu);
  fill_box(current_clip_box(), 0x00FF0000u);
  EXPECT_EQ(capture_display().data()->pixels(3, 3), 0x004C4C4Cu);  // red weighs 76
}

TEST_F(display_on_dummy, opengl3_falls_back_to_software) {
  fenmoor::testing::recording_logger log;
  display_config c = windowed({800, 600}, "opengl3");
  c.apply(false);
  EXPECT_TRUE(contains(message_texts(log), "Opened display with driver 'software'."));
  EXPECT_EQ(display_instance->driver()->settings.driver, "software");
  EXPECT_NE(dynamic_cast<sw_display_impl*>(display_instance->driver()), nullptr);
}

// A name that no driver has opens the software driver, and the log names what was not found; a
// known driver that merely fails to open is not called unknown.
TEST_F(display_on_dummy, an_unknown_driver_name_is_logged_and_software_opens) {
  for (const char* name : {"vulkan", "OpenGL3", "opengl3 ", "opengl3", "software"}) {
    SCOPED_TRACE(name);
    close_display();
    fenmoor::testing::recording_logger log;
    windowed({800, 600}, name).apply(false);
    const std::vector<std::string> m = message_texts(log);
    const bool known = std::string(name) == "opengl3" || std::string(name) == "software";
    EXPECT_EQ(contains(m, "Unknown display driver '" + std::string(name) + "'."), !known);
    EXPECT_TRUE(contains(m, "Opened display with driver 'software'."));
    EXPECT_EQ(display_instance->driver()->settings.driver, "software");
  }
}

// A driver entry whose factory always fails as a renderer does, recording the scales it was asked for.
std::vector<int> failed_scales;
std::unique_ptr<display_impl> failing_factory(const display_settings& s) {
  failed_scales.push_back(s.scale);
  log_error("Test driver refuses.");
  FENMOOR_THROW(exception());
}
std::unique_ptr<display_impl> throwing_factory(const display_settings&) {
  throw std::runtime_error("not a renderer failure");
}

struct scoped_driver {
  render_driver entry;
  scoped_driver(driver_factory f, const char* name) : entry{f, name} { push_render_driver(entry); }
  ~scoped_driver() { remove_render_driver(entry); }
};

display_settings small_windowed(int scale, const char* driver) {
  display_settings s;
  s.size = {200, 150};
  s.min_size = {100, 100};
  s.max_size = {1000, 700};
  s.scale = scale;
  s.driver = driver;
  s.title = "fallback";
  return s;
}

TEST_F(display_on_dummy, a_failing_driver_is_retried_at_lower_scales_then_software_takes_over) {
  scoped_driver failing(&failing_factory, "opengl3");
  failed_scales.clear();
  display d;
  d.open(small_windowed(3, "opengl3"));
  EXPECT_EQ(failed_scales, (std::vector<int>{3, 2, 1}));
  ASSERT_NE(d.driver(), nullptr);
  EXPECT_EQ(d.driver()->settings.driver, "software");
  EXPECT_EQ(d.driver()->settings.scale, 3);  // the software driver succeeded at the first try
  EXPECT_EQ(d.size(), (vector<int, 2>{200, 150}));
  EXPECT_EQ(d.driver()->settings.pixel_size, (vector<int, 2>{600, 450}));

  // A scale below 1 asks no factory at all and leaves the display without a driver.
  failed_scales.clear();
  EXPECT_THROW(d.open(small_windowed(0, "opengl3")), exception);
  EXPECT_TRUE(failed_scales.empty());
  EXPECT_EQ(d.driver(), nullptr);
}

TEST_F(display_on_dummy, only_renderer_failures_fall_back) {
  scoped_driver throwing(&throwing_factory, "opengl3");
  display d;
  EXPECT_THROW(d.open(small_windowed(1, "opengl3")), std::runtime_error);
  EXPECT_EQ(d.driver(), nullptr);
  EXPECT_EQ(d.size(), (vector<int, 2>{0, 0}));
  d.fill_rect(0x00FFFFFFu, std::optional<box<float, 2>>(), draw_state());  // ignored without a driver
  d.present();
}

TEST_F(display_on_dummy, full_screen_without_a_display_mode_takes_the_desktop_mode) {
  // The dummy desktop offers no display mode at all: the window still goes full screen, at the
  // desktop's own mode.
  fenmoor::testing::recording_logger log;
  display_settings s = small_windowed(2, "software");
  s.full_screen = 1;
  display d;
  d.open(s);
  ASSERT_NE(d.driver(), nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(d.driver()->window) & SDL_WINDOW_FULLSCREEN);
  const std::vector<std::string> m = message_texts(log);
  EXPECT_EQ(std::count_if(m.begin(), m.end(),
                          [](const std::string& l) { return l.ends_with(": full screen at the desktop's mode."); }),
            1);
  EXPECT_FALSE(contains(m, "Failed to create window."));
}

TEST_F(display_on_dummy, a_headless_full_screen_apply_falls_back_to_software) {
  display_config c;
  c.load();  // nothing stored: full screen, "opengl3"
  EXPECT_EQ(c.full_screen, 1);
  c.apply(false);
  ASSERT_TRUE(display_instance);
  ASSERT_NE(display_instance->driver(), nullptr);
  EXPECT_EQ(display_instance->driver()->settings.driver, "software");
  EXPECT_TRUE(SDL_GetWindowFlags(display_instance->driver()->window) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(display_on_dummy, reopening_keeps_changes_in_place_or_recreates) {
  windowed({800, 600}).apply(false);
  SDL_Window* const window = display_instance->driver()->window;
  display_impl* const driver = display_instance->driver();

  // Identical settings: new surfaces only.
  {
    fenmoor::testing::recording_logger log;
    windowed({800, 600}).apply(false);
    const std::vector<std::string> m = message_texts(log);
    EXPECT_FALSE(contains(m, "Reopening display..."));
    EXPECT_FALSE(contains(m, "Creating window \"Velloran Demo\"..."));
    EXPECT_TRUE(contains(m, "Getting new window surface."));
    EXPECT_EQ(display_instance->driver(), driver);
  }
  // A new size: the same window changes in place.
  {
    fenmoor::testing::recording_logger log;
    tallow::window_title = "Renamed";
    windowed({900, 700}).apply(false);
    const std::vector<std::string> m = message_texts(log);
    EXPECT_TRUE(contains(m, "Reopening display..."));
    EXPECT_TRUE(contains(m, "Setting window title to \"Renamed\"."));
    EXPECT_TRUE(contains(m, "Successfully reopened display."));
    EXPECT_TRUE(contains(m, "Reopened display with driver 'software'."));
    EXPECT_EQ(display_instance->driver(), driver);
    EXPECT_EQ(display_instance->driver()->window, window);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Renamed");
    EXPECT_EQ(software().width(), 900);
    EXPECT_EQ(software().height(), 700);
    EXPECT_EQ(software().color_buffer().size(), 900u * 700u);
    EXPECT_EQ(display_instance->size(), (vector<int, 2>{900, 700}));
  }
  // Full screen is never resizable, so going there from a resizable window makes the display
  // anew.
  {
    fenmoor::testing::recording_logger log;
    display_config c = windowed({900, 700});
    c.full_screen = 1;
    c.apply(false);
    const std::vector<std::string> m = message_texts(log);
    const int reopening = position(m, "Reopening display...");
    const int refused = position(m, "Failed: cannot toggle resizable state.");
    EXPECT_GE(reopening, 0);
    EXPECT_GT(refused, reopening);
    EXPECT_GT(position(m, "Creating window \"Renamed\"..."), refused);
    ASSERT_NE(display_instance->driver(), nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(display_instance->driver()->window) & SDL_WINDOW_FULLSCREEN);
  }
}

TEST_F(display_on_dummy, toggling_full_screen_with_the_same_geometry_tries_in_place_first) {
  display_settings s;
  s.size = s.min_size = s.max_size = {600, 500};
  s.driver = "software";
  s.title = "fixed";
  display d;
  d.open(s);
  ASSERT_NE(d.driver(), nullptr);
  EXPECT_FALSE(SDL_GetWindowFlags(d.driver()->window) & SDL_WINDOW_RESIZABLE);  // and no size limits
  int w = -1, h = -1;
  SDL_GetWindowMaximumSize(d.driver()->window, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  // The window goes full screen in place, but the dummy driver has no display mode to set, so
  // the display is made anew, at the desktop's mode.
  fenmoor::testing::recording_logger log;
  s.full_screen = 1;
  d.open(s);
  const std::vector<std::string> m = message_texts(log);
  const int reopening = position(m, "Reopening display..."), failed = position(m, "Failed to set display mode.");
  EXPECT_GE(reopening, 0);
  EXPECT_GT(failed, reopening);
  EXPECT_FALSE(contains(m, "Failed to create window."));
  ASSERT_NE(d.driver(), nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(d.driver()->window) & SDL_WINDOW_FULLSCREEN);
}

std::unique_ptr<display_impl> second_software(const display_settings& s) {
  return std::make_unique<sw_display_impl>(s);
}

TEST_F(display_on_dummy, a_new_driver_name_recreates_and_drops_native_bitmaps) {
  scoped_driver other(&second_software, "software2");
  windowed({800, 600}).apply(false);
  const bitmap ball = testing::test_ball();
  const auto draw_visible = [&] {
    draw_context c = current_draw_context();
    c.translate(c.clip_box().min);  // the window's top-left
    c.draw(ball);
  };
  draw_visible();
  ASSERT_NE(ball.data()->native(), nullptr);
  EXPECT_EQ(ball.data()->native()->driver(), display_instance->driver());

  fenmoor::testing::recording_logger log;
  windowed({800, 600}, "software2").apply(false);
  EXPECT_FALSE(contains(message_texts(log), "Reopening display..."));
  EXPECT_TRUE(contains(message_texts(log), "Creating window \"Velloran Demo\"..."));
  EXPECT_EQ(display_instance->driver()->settings.driver, "software2");
  EXPECT_EQ(ball.data()->native(), nullptr);  // released with the old driver
  draw_visible();
  EXPECT_EQ(ball.data()->native()->driver(), display_instance->driver());
  close_display();
  EXPECT_EQ(ball.data()->native(), nullptr);
  EXPECT_EQ(draw_context_count(), 0);
  EXPECT_EQ(frame_target, nullptr);
}

TEST_F(display_on_dummy, apply_from_the_window_takes_over_its_size) {
  display_config c = windowed({800, 600});
  c.apply(false);
  SDL_Window* window = display_instance->driver()->window;
  ASSERT_TRUE(SDL_SetWindowSize(window, 960, 700));
  SDL_SyncWindow(window);
  c.apply(true);
  EXPECT_EQ(display_instance->driver()->window, window);
  EXPECT_EQ(display_instance->size(), (vector<int, 2>{960, 700}));
  EXPECT_EQ(display_instance->driver()->settings.pixel_size, (vector<int, 2>{960, 700}));
  EXPECT_EQ(software().width(), 960);
  EXPECT_EQ(c.window_res, (vector<int, 2>{960, 700}));
  EXPECT_EQ(c.full_screen, 0);
  EXPECT_EQ(c.maximized, 0);
  EXPECT_EQ(current_clip_box(), (box<int, 2>{{544, 162}, {1504, 862}}));
}

// ---- Mapping to window pixels, seen by a driver that records what it is given ----

struct mapping_record {
  std::vector<box<float, 2>> fills;
  std::vector<quad> quads;
  std::vector<box<int, 2>> clips;
  std::vector<box<int, 2>> reflections;
  std::vector<int> mirror_rows;
  std::vector<quad_vertex> mesh;
  std::set<const display_impl*> alive;
  int natives_outliving_their_driver = 0;
};
mapping_record record;

class recording_native final : public native_bitmap {
public:
  using native_bitmap::native_bitmap;
  ~recording_native() override {
    if (!record.alive.count(driver())) ++record.natives_outliving_their_driver;
  }
};

class recording_driver final : public display_impl {
public:
  explicit recording_driver(const display_settings& s) : display_impl(s) { record.alive.insert(this); }
  ~recording_driver() override { record.alive.erase(this); }
  std::unique_ptr<native_bitmap> make_native_bitmap(const bitmap& b) override {
    return std::make_unique<recording_native>(b.data(), this);
  }
  void fill_rect(const box<float, 2>& r, std::uint32_t, const draw_state&) override { record.fills.push_back(r); }
  void draw_quad(const quad& q, native_bitmap*, const draw_state&, const box<int, 2>& clip) override {
    record.quads.push_back(q);
    record.clips.push_back(clip);
  }
  void render_mesh(int n, const quad_vertex* v, int, const std::uint16_t*, native_bitmap*, const draw_state&,
                   const box<int, 2>& clip) override {
    record.mesh.assign(v, v + n);
    record.clips.push_back(clip);
  }
  void draw_textured_quad(const quad& q, native_bitmap*, const draw_state&) override { record.quads.push_back(q); }
  void present() override {}
  void clear(int) override {}
  void render_reflection(const box<int, 2>& r, int row) override {
    record.reflections.push_back(r);
    record.mirror_rows.push_back(row);
  }
};

std::unique_ptr<display_impl> make_recording_driver(const display_settings& s) {
  return std::make_unique<recording_driver>(s);
}

TEST_F(display_on_dummy, boxes_are_scaled_and_shifted_by_the_margins_quads_only_scaled) {
  scoped_driver recorder(&make_recording_driver, "recorder");
  record = mapping_record();
  // Full screen over the 1024 x 768 dummy desktop: scale 2, size capped at 500 x 380, so the
  // margins are 12 pixels left and right and 4 above and below.
  display_settings s;
  s.size = s.min_size = s.max_size = {500, 380};
  s.full_screen = 1;
  s.fill_desktop = 1;
  s.driver = "recorder";
  auto d = std::make_unique<display>();
  d->open(s);
  const display_settings& c = d->driver()->settings;
  ASSERT_EQ(c.scale, 2);
  ASSERT_EQ(c.margins, (box<int, 2>{{-12, -4}, {12, 4}}));
  EXPECT_EQ(d->size(), (vector<int, 2>{500, 380}));

  d->fill_rect(0u, std::optional<box<float, 2>>(box<float, 2>{{1.0f, 1.5f}, {2.0f, 3.0f}}), draw_state());
  d->fill_rect(0u, std::optional<box<float, 2>>(), draw_state());
  ASSERT_EQ(record.fills.size(), 2u);
  EXPECT_EQ(record.fills[0], (box<float, 2>{{14.0f, 7.0f}, {16.0f, 10.0f}}));
  EXPECT_EQ(record.fills[1], (box<float, 2>{{12.0f, 4.0f}, {1012.0f, 764.0f}}));

  d->render_reflection(box<int, 2>{{0, 10}, {500, 20}}, 9);
  EXPECT_EQ(record.reflections.at(0), (box<int, 2>{{12, 24}, {1012, 44}}));
  EXPECT_EQ(record.mirror_rows.at(0), 9);  // handed over unchanged

  const quad q{quad_vertex{1 << 16, 2 << 16, 5, 6}, quad_vertex{3 << 16, 2 << 16, 7, 8},
               quad_vertex{3 << 16, 4 << 16, 9, 10}, quad_vertex{1 << 16, 4 << 16, 11, 12}};
  d->render_quad(q, nullptr, draw_state());
  ASSERT_EQ(record.quads.size(), 1u);
  EXPECT_EQ(record.quads[0][0], (quad_vertex{2 << 16, 4 << 16, 5, 6}));  // no margin shift, u and v kept
  EXPECT_EQ(record.quads[0][2], (quad_vertex{6 << 16, 8 << 16, 9, 10}));
  d->render_quad_clipped(q, nullptr, draw_state(), box<int, 2>{{1, 2}, {3, 4}});
  EXPECT_EQ(record.quads.at(1)[1], (quad_vertex{6 << 16, 4 << 16, 7, 8}));
  EXPECT_EQ(record.clips.at(0), (box<int, 2>{{2, 4}, {6, 8}}));
  const std::uint16_t indices[3] = {0, 1, 2};
  d->render_mesh(3, q.data(), 3, indices, nullptr, draw_state(), box<int, 2>{{0, 0}, {10, 10}});
  ASSERT_EQ(record.mesh.size(), 3u);
  EXPECT_EQ(record.mesh[2], (quad_vertex{6 << 16, 8 << 16, 9, 10}));
  EXPECT_EQ(record.clips.at(1), (box<int, 2>{{0, 0}, {20, 20}}));

  // A bitmap draw lands inside the margins; a destination or source of exactly zero width or
  // height draws nothing and makes no native bitmap.
  const bitmap b(4, 4);
  d->draw_bitmap(b, box<float, 2>{{1.0f, 1.0f}, {1.0f, 5.0f}}, box<float, 2>{{0.0f, 0.0f}, {4.0f, 4.0f}}, draw_state());
  d->draw_bitmap(b, box<float, 2>{{1.0f, 1.0f}, {5.0f, 5.0f}}, box<float, 2>{{0.0f, 0.0f}, {4.0f, 0.0f}}, draw_state());
  EXPECT_EQ(b.data()->native(), nullptr);
  EXPECT_EQ(record.quads.size(), 2u);
  d->draw_bitmap(b, box<float, 2>{{1.0f, 1.0f}, {1.25f, 5.0f}}, box<float, 2>{{0.0f, 0.0f}, {4.0f, 4.0f}},
                 draw_state());
  ASSERT_NE(b.data()->native(), nullptr);
  ASSERT_EQ(record.quads.size(), 3u);
  EXPECT_EQ(record.quads[2][0], (quad_vertex{14 << 16, 6 << 16, 0, 0}));
  EXPECT_EQ(record.quads[2][2], (quad_vertex{(14 << 16) + (1 << 15), 14 << 16, 4 << 16, 4 << 16}));

  // Native bitmaps go before their driver.
  d.reset();
  EXPECT_EQ(b.data()->native(), nullptr);
  EXPECT_EQ(record.natives_outliving_their_driver, 0);
  EXPECT_TRUE(record.alive.empty());
}

// ---- The software driver's own operations ----

TEST_F(display_on_dummy, software_quads_make_only_the_copies_they_need) {
  windowed({640, 512}).apply(false);
  const bitmap ball = testing::test_ball();
  draw_state st;
  st.unlit = color_matrix::zero();
  st.lit = color_matrix::diagonal(200, 200, 200);
  const quad q = testing::turned_square(100.0f, 100.0f, 20.0f, 0.3f, 16);
  // The copies made in one frame are budgeted process-wide: start a frame of this test's own, so
  // that what a test before it drew without presenting leaves no budget spent.
  bitmap_data::start_frame();
  // A new recolouring is applied while drawing; drawn on and on, it gets its copy.
  display_instance->render_quad(q, &ball, st);
  EXPECT_EQ(ball.data()->transformed_count(), 0u);
  for (int i = 0; i < 20; ++i) display_instance->render_quad(q, &ball, st);
  EXPECT_EQ(ball.data()->transformed_count(), 1u);  // the shaded case: no unlit copy
  st.mode = blend_subtract;
  for (int i = 0; i < 20; ++i) display_instance->render_quad(q, &ball, st);
  EXPECT_EQ(ball.data()->transformed_count(), 2u);

  fenmoor::testing::recording_logger log;
  const std::uint16_t indices[3] = {0, 1, 2};
  const std::vector<std::uint32_t> before = software().color_buffer();
  display_instance->render_mesh(3, q.data(), 3, indices, &ball, draw_state(), box<int, 2>{{0, 0}, {640, 512}});
  EXPECT_EQ(message_texts(log), (std::vector<std::string>{"Mesh rendering not implemented yet."}));
  EXPECT_EQ(software().color_buffer(), before);
}

TEST_F(display_on_dummy, quads_reaching_outside_the_window_are_cut_to_it) {
  windowed({640, 512}).apply(false);
  // Far larger than the window, through the display directly (no draw context clips it).
  display_instance->render_quad(testing::turned_square(320.0f, 256.0f, 2000.0f, 0.4f, 0), nullptr, draw_state());
  const bitmap board = testing::test_checker();
  display_instance->render_quad_clipped(testing::turned_square(0.0f, 0.0f, 300.0f, 0.1f, 32), &board, draw_state(),
                                        box<int, 2>{{-100, -100}, {5000, 5000}});
  display_instance->fill_rect(0x00FF0000u, std::optional<box<float, 2>>(box<float, 2>{{-50.0f, -50.0f}, {1e9f, 3.0f}}),
                              draw_state());
  const bitmap shot = capture_display();
  EXPECT_EQ(shot.data()->pixels(639, 1), 0x00FF0000u);
  EXPECT_EQ(shot.data()->pixels(639, 511), 0x00FFFFFFu);
}

TEST_F(display_on_dummy, reflection_adds_the_rippled_mirror_image_at_half_intensity) {
  windowed({640, 512}).apply(false);
  // Each row its own colour: row y has blue 2y (so halving is exact) and green 0x40.
  for (int y = 0; y < 512; ++y)
    display_instance->fill_rect(make_pixel(0, 0, 0x40, static_cast<std::uint32_t>((2 * y) & 0xFF)),
                                std::optional<box<int, 2>>(box<int, 2>{{0, y}, {640, y + 1}}), draw_state());
  const std::vector<std::uint32_t> before = software().color_buffer();
  const auto at = [&](const std::vector<std::uint32_t>& b, int x, int y) {
    return b[static_cast<std::size_t>(y) * 640 + x];
  };
  const auto half = [](std::uint32_t w) { return (w >> 1) & 0x7F7F7Fu; };

  const std::uint32_t counter = software_driver::reflection_frame_counter();
  display_instance->render_reflection(box<int, 2>{{0, 300}, {640, 308}}, 250);
  EXPECT_EQ(software_driver::reflection_frame_counter(), counter + 1);
  const std::vector<std::uint32_t> after = software().color_buffer();
  for (int y = 300; y < 308; ++y) {
    // Every fourth row reaches four rows further: the ripple.
    const int ripple = ((static_cast<std::uint32_t>(y) - counter) & 3u) == 3u ? 3 : -1;
    const int source = 500 - y + ripple;
    for (int x : {0, 31, 32, 639})
      EXPECT_EQ(at(after, x, y), at(before, x, y) + half(at(before, x, source))) << x << "," << y;
  }
  EXPECT_EQ(at(after, 5, 299), at(before, 5, 299));
  EXPECT_EQ(at(after, 5, 308), at(before, 5, 308));

  // Mirrored rows above the buffer read row 0, below it the last row.
  display_instance->render_reflection(box<int, 2>{{0, 10}, {4, 11}}, -1000);
  display_instance->render_reflection(box<int, 2>{{0, 20}, {4, 21}}, 5000);
  const std::vector<std::uint32_t> edges = software().color_buffer();
  EXPECT_EQ(at(edges, 1, 10), at(after, 1, 10) + half(at(after, 1, 0)));
  EXPECT_EQ(at(edges, 1, 20), at(after, 1, 20) + half(at(after, 1, 511)));
  EXPECT_EQ(at(edges, 4, 10), at(after, 4, 10));

  // No saturation: red 0xF0 reflected onto red 0x90 carries into the transparency byte, and the
  // read-back keeps that byte.
  display_instance->fill_rect(0x00F00000u, std::optional<box<int, 2>>(box<int, 2>{{0, 0}, {640, 1}}), draw_state());
  display_instance->fill_rect(0x00900000u, std::optional<box<int, 2>>(box<int, 2>{{0, 40}, {640, 41}}), draw_state());
  display_instance->render_reflection(box<int, 2>{{0, 40}, {2, 41}}, -1000);
  EXPECT_EQ(capture_display().data()->pixels(0, 40), 0x01080000u);
  EXPECT_EQ(capture_display().data()->pixels(2, 40), 0x00900000u);

  // A rectangle reaching outside the buffer is cut to it.
  display_instance->render_reflection(box<int, 2>{{-100, 500}, {2000, 900}}, 300);
  display_instance->render_reflection(box<int, 2>{{-100, -900}, {-10, 900}}, 300);
}

// A quad of the whole source or of the given texel coordinates (16.16) on the rectangle (16.16
// window pixels), its corners listed from the top left, or from the top right when turned is set.
quad rectangle_quad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t u0,
                    std::int32_t v0, std::int32_t u1, std::int32_t v1, bool from_top_right = false) {
  const quad q{quad_vertex{x0, y0, u0, v0}, quad_vertex{x1, y0, u1, v0}, quad_vertex{x1, y1, u1, v1},
               quad_vertex{x0, y1, u0, v1}};
  return from_top_right ? quad{q[1], q[2], q[3], q[0]} : q;
}
constexpr std::int32_t fixed(double x) { return static_cast<std::int32_t>(x * 65536); }

TEST_F(display_on_dummy, a_frame_shows_its_own_draws_over_black_and_nothing_of_the_frames_before) {
  windowed({640, 512}).apply(false);
  const bitmap board = testing::test_checker();  // opaque
  const bitmap ball = testing::test_ball();      // transparent and translucent pixels
  const auto whole = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return rectangle_quad(x0, y0, x1, y1, 0, 0, fixed(32), fixed(32));
  };
  draw_state tinted;
  tinted.unlit = tinted.lit = color_matrix::diagonal(250, 120, 60);
  draw_state shaded;  // lit by the light map alone
  shaded.unlit = color_matrix::zero();
  draw_state translucent;
  translucent.alpha = 100;
  struct frame_case {
    const char* name;
    std::function<void(render_target&)> draw;
  };
  const std::vector<frame_case> cases{
      {"an opaque fill over everything",
       [](render_target& t) { t.fill_rect(0x00204060u, std::optional<box<int, 2>>(), draw_state()); }},
      {"opaque copies over part, then a translucent fill over all",
       [&](render_target& t) {
         t.render_quad(whole(fixed(10), fixed(10), fixed(330), fixed(250)), &board, draw_state());
         t.render_quad(whole(fixed(330), fixed(10), fixed(640), fixed(200)), &board, tinted);
         t.fill_rect(0x00FFFFFFu, std::optional<box<int, 2>>(), translucent);
       }},
      {"mirrored, flipped and fractional copies beside each other, then added light",
       [&](render_target& t) {
         t.render_quad(rectangle_quad(fixed(0), fixed(0), fixed(100.5), fixed(512), fixed(32), 0, 0, fixed(32)), &board,
                       draw_state());
         t.render_quad(
             rectangle_quad(fixed(100.5), fixed(0.25), fixed(333.7), fixed(511.9), 0, fixed(32), fixed(32), 0, true),
             &board, draw_state());
         t.render_quad(rectangle_quad(fixed(333.7), fixed(-3), fixed(700), fixed(600), fixed(32), fixed(32), 0, 0),
                       &board, shaded);
         t.fill_rect(0x00101010u, std::optional<box<int, 2>>(), [] {
           draw_state a;
           a.mode = blend_add;
           return a;
         }());
       }},
      {"texture coordinates reaching past the source, and a range thinner than a texel",
       [&](render_target& t) {
         t.render_quad(rectangle_quad(fixed(0), fixed(0), fixed(320), fixed(256), fixed(-0.6), fixed(-0.2), fixed(33.5),
                                      fixed(32)),
                       &board, draw_state());
         t.render_quad(
             rectangle_quad(fixed(320), fixed(0), fixed(640), fixed(256), fixed(0), fixed(32), fixed(32), fixed(-1)),
             &board, draw_state());
         t.render_quad(rectangle_quad(fixed(0), fixed(256), fixed(640), fixed(512), fixed(32), 0, fixed(32), fixed(32)),
                       &board, draw_state());
         t.render_quad(
             rectangle_quad(fixed(0), fixed(300), fixed(640), fixed(400), fixed(31.99), 0, fixed(32), fixed(32)),
             &board, draw_state());
       }},
      {"turned, keyed, clipped and light-only draws",
       [&](render_target& t) {
         t.render_quad(rectangle_quad(fixed(100), fixed(100), fixed(300), fixed(300), 0, 0, fixed(16), fixed(16)),
                       &ball, draw_state());
         t.render_quad(testing::turned_square(420.0f, 256.0f, 100.0f, 0.3f, 32), &board, draw_state());
         t.render_quad_clipped(whole(fixed(0), fixed(0), fixed(640), fixed(512)), &board, draw_state(),
                               box<int, 2>{{330, 340}, {640, 500}});
         t.fill_rect(0x00FFFFFFu, std::optional<box<int, 2>>(), [] {
           draw_state a;
           a.mode = blend_light_over;
           return a;
         }());
         t.render_quad(whole(fixed(0), fixed(0), fixed(640), fixed(512)), nullptr, translucent);
       }},
      {"an opaque flat quad and a transparent one",
       [&](render_target& t) {
         draw_state clear_colour;
         clear_colour.alpha = 0;
         t.render_quad(whole(fixed(0), fixed(0), fixed(640), fixed(512)), nullptr, clear_colour);
         t.render_quad(whole(fixed(20), fixed(30), fixed(600), fixed(500)), nullptr, tinted);
       }},
  };
  for (const frame_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two bright frames first, so that each of the driver's buffers holds an old picture.
    for (std::uint32_t colour : {0x00C0F0A0u, 0x00F0A0C0u}) {
      display_instance->fill_rect(colour, std::optional<box<int, 2>>(), draw_state());
      present_frame();
    }
    bitmap expected(640, 512);
    expected.fill_rect(0u, std::optional<box<int, 2>>(), draw_state());
    c.draw(*display_instance);
    c.draw(expected);
    const bitmap shot = capture_display();
    ASSERT_EQ(shot.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 640; ++x)
        if (shot.data()->pixels(x, y) != expected.data()->pixels(x, y) && differing++ < 3)
          ADD_FAILURE() << x << "," << y << std::hex << " " << shot.data()->pixels(x, y) << " "
                        << expected.data()->pixels(x, y);
    EXPECT_EQ(differing, 0);
    present_frame();
  }
  EXPECT_TRUE(testing::write_png(capture_display(), "glasswing_frame_over_black.png"));

  // A reflection reads rows the frame has not drawn: they are black, not the old picture.
  display_instance->fill_rect(0x00C0F0A0u, std::optional<box<int, 2>>(), draw_state());
  present_frame();
  display_instance->fill_rect(0x00204080u, std::optional<box<int, 2>>(box<int, 2>{{0, 0}, {640, 200}}), draw_state());
  display_instance->render_reflection(box<int, 2>{{0, 300}, {640, 310}}, 260);
  const bitmap reflected = capture_display();
  EXPECT_EQ(reflected.data()->pixels(5, 100), 0x00204080u);
  EXPECT_EQ(reflected.data()->pixels(5, 250), 0u);
  for (int y = 300; y < 310; ++y) EXPECT_EQ(reflected.data()->pixels(7, y), 0u) << y;  // mirrors black rows 207-223

  // The software driver's buffer agrees with the read-back.
  present_frame();
  display_instance->fill_rect(0x00336699u, std::optional<box<int, 2>>(box<int, 2>{{0, 0}, {640, 10}}), draw_state());
  const std::vector<std::uint32_t>& buffer = software().color_buffer();
  EXPECT_EQ(buffer[5], 0x00336699u);
  EXPECT_EQ(buffer[static_cast<std::size_t>(20) * 640 + 5], 0u);
}

// A black fill leaves its words to the owed clear, a light fill skips the words that already hold
// its light, and a lit draw where the light is known to be one word reads that word: across frames,
// the picture and the light map stay those of a bitmap drawn alike.
TEST_F(display_on_dummy, black_fills_and_repeated_light_fills_leave_the_words_a_bitmap_gets) {
  windowed({640, 512}).apply(false);             // the fills below keep to the top left 320 x 240
  const bitmap board = testing::test_checker();  // opaque
  const bitmap ball = testing::test_ball();      // keyed and translucent: reads what lies under it
  draw_state shaded;                             // lit by the light map alone
  shaded.unlit = color_matrix::zero();
  draw_state mixed;  // unlit and lit words mixed by the light map
  mixed.unlit = color_matrix::diagonal(60, 90, 120);
  const auto with_mode = [](int mode, int alpha = 255) {
    draw_state s;
    s.mode = mode;
    s.alpha = static_cast<std::uint8_t>(alpha);
    return s;
  };
  const auto area = [](int x0, int y0, int x1, int y1) {
    return std::optional<box<int, 2>>(box<int, 2>{{x0, y0}, {x1, y1}});
  };
  const auto over = [](int x0, int y0, int x1, int y1) {
    return rectangle_quad(fixed(x0), fixed(y0), fixed(x1), fixed(y1), 0, 0, fixed(32), fixed(32));
  };
  const auto ambient = [&](render_target& t, std::uint32_t light, int x0, int x1) {
    t.fill_rect(light, area(x0, 0, x1, 240), with_mode(blend_light_over));
  };
  struct frame_case {
    const char* name;
    std::function<void(render_target&)> draw;
  };
  const std::vector<frame_case> frames{
      {"black over a drawn band: past both ends of its rows, inside them, and beside them",
       [&](render_target& t) {
         t.render_quad(over(60, 20, 260, 200), &board, draw_state());
         t.fill_rect(0u, area(0, 0, 100, 120), draw_state());      // covers the runs' left ends
         t.fill_rect(0u, area(230, 100, 320, 240), draw_state());  // their right ends
         t.fill_rect(0u, area(120, 50, 140, 150), draw_state());   // inside them
         t.fill_rect(0u, area(0, 210, 320, 230), draw_state());    // rows owed already
         t.render_quad(over(40, 40, 300, 220), &ball, draw_state());
         t.fill_rect(0u, area(0, 0, 320, 10), draw_state());
         t.render_quad(over(0, 0, 320, 30), &ball, draw_state());
       }},
      {"black over the whole frame, then copies and keyed draws over part of it",
       [&](render_target& t) {
         t.fill_rect(0u, std::optional<box<int, 2>>(), draw_state());
         t.render_quad(over(10, 10, 150, 100), &board, draw_state());
         t.render_quad(over(100, 50, 310, 230), &ball, draw_state());
         t.fill_rect(0u, area(0, 60, 120, 80), draw_state());
       }},
      {"one ambient light per half, a light added, the same ambient again, shaded draws between",
       [&](render_target& t) {
         ambient(t, 0x00808080u, 0, 160);
         ambient(t, 0x00404040u, 160, 320);
         t.render_quad(over(0, 0, 320, 240), &board, shaded);
         t.render_quad(over(10, 110, 150, 230), &ball, shaded);  // one light word under each
         t.render_quad(over(170, 10, 310, 90), &board, mixed);
         t.fill_rect(0x00303030u, area(40, 40, 120, 100), with_mode(blend_light_add));
         t.render_quad(over(30, 30, 130, 110), &ball, shaded);  // over the added light
         t.render_quad(over(0, 30, 150, 50), &board, mixed);
         t.render_quad(over(20, 20, 300, 220), &ball, shaded);
         ambient(t, 0x00808080u, 0, 160);
         ambient(t, 0x00404040u, 160, 320);
         t.render_quad(over(0, 100, 320, 240), &board, shaded);
       }},
      {"the ambient light of the frame before, moved, with lights of every kind cutting it",
       [&](render_target& t) {
         ambient(t, 0x00808080u, 8, 168);
         ambient(t, 0x00404040u, 168, 320);
         t.render_quad(over(-20, 30, 100, 90), &ball, with_mode(blend_light_add));
         t.fill_rect(0x00FFFFFFu, area(150, 0, 200, 240), with_mode(blend_light_over, 90));
         t.fill_rect(0x00202020u, area(250, 10, 280, 60), with_mode(blend_light_subtract));
         t.fill_rect(0x00A0A0A0u, area(0, 200, 320, 210), with_mode(blend_light_max));
         t.render_quad(over(0, 0, 320, 240), &board, shaded);
         ambient(t, 0x00808080u, 0, 320);
         ambient(t, 0x00808080u, 60, 100);
         t.fill_rect(0x00C0C0C0u, area(100, 100, 140, 140), with_mode(blend_light_over));
         t.render_quad(over(0, 0, 320, 240), &ball, shaded);
       }},
      {"the light map emptied, then filled again where it is dark already",
       [&](render_target& t) {
         t.clear(clear_light_map);
         ambient(t, 0u, 0, 320);
         t.render_quad(over(0, 0, 320, 240), &board, shaded);
       }},
  };
  bitmap expected(640, 512);
  display_instance->clear(clear_light_map);
  for (const frame_case& c : frames) {
    SCOPED_TRACE(c.name);
    // A bright frame first, so that the buffer drawn into holds an old picture.
    display_instance->fill_rect(0x00C0F0A0u, std::optional<box<int, 2>>(), draw_state());
    present_frame();
    expected.fill_rect(0u, std::optional<box<int, 2>>(), draw_state());
    c.draw(*display_instance);
    c.draw(expected);
    const bitmap shot = capture_display();
    ASSERT_EQ(shot.size(), expected.size());
    const std::vector<std::uint32_t>& light = software().light_buffer();
    int differing = 0, differing_light = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 640; ++x) {
        if (shot.data()->pixels(x, y) != expected.data()->pixels(x, y) && differing++ < 3)
          ADD_FAILURE() << x << "," << y << std::hex << " " << shot.data()->pixels(x, y) << " "
                        << expected.data()->pixels(x, y);
        const std::uint32_t l = light[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
        const std::uint32_t el = expected.data()->light_pixels.empty() ? 0u : expected.data()->light_pixels(x, y);
        if (l != el && differing_light++ < 3)
          ADD_FAILURE() << "light " << x << "," << y << std::hex << " " << l << " " << el;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(differing_light, 0);
    present_frame();
  }
}

// The owed clear leaves alone the words that the buffer's frame before last left black, and a
// present compares with the picture shown only the columns that are not black in both. Whatever the
// frames draw where those were black or not (at each edge, part of the frame before, black over
// what the frame drew, a fade reading what lies under it, a draw after a present, the first frames
// after a resize), the window shows each frame as a bitmap drawn alike over black.
TEST_F(display_on_dummy, the_owed_clear_writes_every_word_not_left_black) {
  windowed({320, 240}).apply(false);
  const bitmap board = testing::test_checker();  // opaque
  const bitmap ball = testing::test_ball();      // keyed and translucent: reads what lies under it
  const auto over = [](int x0, int y0, int x1, int y1) {
    return rectangle_quad(fixed(x0), fixed(y0), fixed(x1), fixed(y1), 0, 0, fixed(32), fixed(32));
  };
  const auto area = [](int x0, int y0, int x1, int y1) {
    return std::optional<box<int, 2>>(box<int, 2>{{x0, y0}, {x1, y1}});
  };
  using draw = std::function<void(render_target&)>;
  const auto board_at = [&](int x0, int y0, int x1, int y1) -> draw {
    return [=, &board](render_target& t) { t.render_quad(over(x0, y0, x1, y1), &board, draw_state()); };
  };
  // The board over the whole window, clipped: its pixels are those of the whole board's.
  const auto board_clipped = [&](int x0, int y0, int x1, int y1) -> draw {
    return [=, &board](render_target& t) {
      t.render_quad_clipped(over(0, 0, 320, 240), &board, draw_state(), box<int, 2>{{x0, y0}, {x1, y1}});
    };
  };
  const auto both = [](draw a, draw b) -> draw {
    return [=](render_target& t) {
      a(t);
      b(t);
    };
  };
  const auto black = [&](int x0, int y0, int x1, int y1) -> draw {
    return [=](render_target& t) { t.fill_rect(0u, area(x0, y0, x1, y1), draw_state()); };
  };
  const draw fade = [](render_target& t) {
    draw_state half;
    half.alpha = 128;
    t.fill_rect(0x00FFFFFFu, std::optional<box<int, 2>>(), half);
  };
  const draw ball_over_all = [&](render_target& t) { t.render_quad(over(0, 0, 320, 240), &ball, draw_state()); };
  const draw nothing = [](render_target&) {};
  struct step {
    const char* what;
    draw frame;
    std::function<void()> before;  // run before the frame's clear, when given
  };
  struct sequence {
    const char* name;
    std::vector<step> steps;
  };
  const std::vector<sequence> sequences{
      {"drawn at each edge in turn, black elsewhere",
       {{"left", board_at(-40, 0, 100, 240), {}},
        {"right", board_at(220, -10, 360, 240), {}},
        {"top", board_at(0, -30, 320, 60), {}},
        {"bottom", board_at(0, 180, 320, 280), {}},
        {"bottom again", board_at(0, 180, 320, 280), {}},
        {"the corners", both(board_at(-50, -50, 60, 60), board_at(260, 180, 400, 300)), {}},
        {"nothing", nothing, {}},
        {"the middle", board_at(100, 80, 220, 160), {}},
        {"everything", board_at(0, 0, 320, 240), {}},
        {"its left half", board_clipped(0, 0, 160, 240), {}},
        {"all of it again", board_clipped(0, 0, 320, 240), {}},
        {"its right half", board_clipped(160, 0, 320, 240), {}},
        {"all of it once more", board_clipped(0, 0, 320, 240), {}},
        {"its middle", board_clipped(100, 0, 200, 240), {}}}},
      {"black over what the frame drew: past either end of its rows, inside them, over all of them",
       {{"a band", board_at(40, 20, 280, 220), {}},
        {"the band with black at its left end, right end and inside",
         both(board_at(40, 20, 280, 220),
              both(black(0, 0, 100, 120), both(black(230, 100, 320, 240), black(120, 50, 140, 150)))),
         {}},
        {"a keyed draw over all", ball_over_all, {}},
        {"a band wholly blacked out", both(board_at(0, 30, 320, 200), black(0, 0, 320, 240)), {}},
        {"a keyed draw over all again", ball_over_all, {}},
        {"a band blacked out, then drawn into",
         both(board_at(0, 30, 320, 200), both(black(0, 0, 320, 240), board_at(100, 0, 200, 240))),
         {}},
        {"a keyed draw over all once more", ball_over_all, {}}}},
      {"a fade over frames that left black",
       {{"part drawn", board_at(0, 0, 160, 240), {}},
        {"the other part drawn, faded", both(board_at(160, 0, 320, 240), fade), {}},
        {"faded alone", fade, {}},
        {"faded alone again", fade, {}},
        {"a keyed draw, faded", both(ball_over_all, fade), {}}}},
      {"a draw after a present",
       {{"a band", board_at(0, 100, 320, 140), {}},
        {"a band elsewhere", board_at(0, 0, 320, 40), {}},
        {"a keyed draw after the frame before was drawn into past its present", ball_over_all,
         [&] {
           display_instance->fill_rect(0x00C0F0A0u, area(0, 150, 320, 200), draw_state());
           display_instance->present();
           display_instance->fill_rect(0x00F0A0C0u, std::optional<box<int, 2>>(), draw_state());
         }},
        {"the same again", ball_over_all, {}},
        {"and again", ball_over_all, {}}}},
      {"the first frames after a resize",
       {{"a band", board_at(0, 100, 320, 140), {}},
        {"a band elsewhere", board_at(0, 0, 320, 40), {}},
        {"a keyed draw in a larger window", ball_over_all,
         [] {
           windowed({352, 256}).apply(false);
         }},
        {"another", board_at(0, 200, 352, 256), {}},
        {"a keyed draw in a smaller window", ball_over_all,
         [] {
           windowed({288, 224}).apply(false);
         }},
        {"a keyed draw in the first window size", ball_over_all,
         [] {
           windowed({320, 240}).apply(false);
         }},
        {"once more", ball_over_all, {}}}},
  };
  for (const sequence& q : sequences) {
    SCOPED_TRACE(q.name);
    // Two bright frames first, so that each of the buffers holds an old picture.
    for (std::uint32_t colour : {0x00C0F0A0u, 0x00F0A0C0u}) {
      display_instance->fill_rect(colour, std::optional<box<int, 2>>(), draw_state());
      present_frame();
    }
    for (const step& s : q.steps) {
      SCOPED_TRACE(s.what);
      if (s.before) {
        s.before();
        display_instance->clear(clear_color);
      }
      const vector<int, 2> size = display_instance->size();
      bitmap expected(size.x, size.y);
      expected.fill_rect(0u, std::optional<box<int, 2>>(), draw_state());
      s.frame(expected);
      s.frame(*display_instance);
      present_frame();
      EXPECT_EQ(differing_colours(window_surface_picture(display_instance->driver()->window), expected), 0);
    }
  }
}

TEST_F(display_on_dummy, the_display_draws_what_a_bitmap_draws) {
  windowed({640, 512}).apply(false);
  // The scene's origin at the window's top-left; the same context on a bitmap of the window's
  // size, cleared to the display's opaque black.
  draw_context on_display = current_draw_context();
  on_display.translate(on_display.clip_box().min);
  bitmap expected(640, 512);
  expected.fill_rect(0u, std::optional<box<int, 2>>(), draw_state());
  draw_context on_bitmap = on_display;
  on_bitmap.target = &expected;
  testing::draw_test_scene(on_display);
  testing::draw_test_scene(on_bitmap);
  const bitmap shot = capture_display();
  ASSERT_EQ(shot.size(), expected.size());
  const pixel_array& got = shot.data()->pixels;
  const pixel_array& want = expected.data()->pixels;
  int differing = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 640; ++x)
      if (got(x, y) != want(x, y) && differing++ < 5)
        ADD_FAILURE() << x << "," << y << std::hex << " " << got(x, y) << " " << want(x, y);
  EXPECT_EQ(differing, 0);
}

// The game loop draws a picture that stands still less often: the display tells whether a frame
// was drawn exactly as the one before it. Any change of what is drawn, where, how, or of a source's
// pixels makes a new frame; so does reopening the display.
TEST_F(display_on_dummy, a_frame_drawn_as_the_one_before_is_known_as_repeated) {
  windowed({320, 256}).apply(false);
  display& d = *display_instance;
  bitmap sprite = testing::test_ball();
  const bitmap board = testing::test_checker();
  const std::array<quad_vertex, 4> mesh{quad_vertex{0, 0, 0, 0}, quad_vertex{fixed(40), 0, fixed(32), 0},
                                        quad_vertex{fixed(40), fixed(40), fixed(32), fixed(32)},
                                        quad_vertex{0, fixed(40), 0, fixed(32)}};
  const std::array<std::uint16_t, 6> triangles{0, 1, 2, 0, 2, 3};
  // The frame as the game draws it, with one thing changed by `change` (0: nothing).
  const auto frame = [&](int change) {
    draw_state tinted;
    tinted.unlit = color_matrix::diagonal(200, 100, change == 4 ? 51 : 50);
    tinted.alpha = change == 5 ? 254 : 255;
    d.clear(change == 6 ? clear_color | clear_light_map : clear_color);
    d.fill_rect(change == 1 ? 0x00204061u : 0x00204060u, box<float, 2>{{0, 0}, {320, 128}}, draw_state());
    d.draw_bitmap(sprite, box<float, 2>{{change == 2 ? 10.5f : 10.0f, 10}, {42, 42}}, box<float, 2>{{0, 0}, {16, 16}},
                  tinted);
    if (change != 3)
      d.draw_bitmap(board, box<float, 2>{{100, 10}, {132, 42}}, box<float, 2>{{0, 0}, {32, 32}}, draw_state());
    d.render_quad(rectangle_quad(0, fixed(change == 7 ? 101 : 100), fixed(64), fixed(164), 0, 0, fixed(32), fixed(32)),
                  &board, draw_state());
    d.render_quad_clipped(rectangle_quad(0, 0, fixed(64), fixed(64), 0, 0, fixed(32), fixed(32)), &board, draw_state(),
                          box<int, 2>{{0, 0}, {change == 8 ? 31 : 32, 32}});
    std::array<quad_vertex, 4> moved = mesh;
    if (change == 9) moved[2].u = fixed(31);
    d.render_mesh(4, moved.data(), 6, triangles.data(), &board, draw_state(), box<int, 2>{{0, 0}, {320, 256}});
    d.render_reflection(box<int, 2>{{0, 200}, {320, 256}}, change == 10 ? 199 : 200);
    d.present();
  };
  frame(0);
  EXPECT_FALSE(d.last_frame_repeated()) << "the first frame has none before it";
  frame(0);
  EXPECT_TRUE(d.last_frame_repeated());
  const char* changes[] = {"",         "a fill's colour", "a draw's place",  "a draw left out", "a tint",
                           "an alpha", "what is cleared", "a quad's corner", "a clip",          "a mesh's texel"};
  for (int change = 1; change < static_cast<int>(std::size(changes)); ++change) {
    frame(change);
    EXPECT_FALSE(d.last_frame_repeated()) << changes[change];
    frame(0);
    EXPECT_FALSE(d.last_frame_repeated()) << "back from " << changes[change];
    frame(0);
    EXPECT_TRUE(d.last_frame_repeated()) << "again after " << changes[change];
  }
  // New pixels in a source, even in the same store at the same size.
  sprite.fill_rect(0x00FF0000u, box<float, 2>{{0, 0}, {4, 4}}, draw_state());
  frame(0);
  EXPECT_FALSE(d.last_frame_repeated()) << "a source drawn into";
  frame(0);
  EXPECT_TRUE(d.last_frame_repeated());
  // A display opened again (here at another size) starts with no frame before.
  windowed({320, 240}).apply(false);
  frame(0);
  EXPECT_FALSE(d.last_frame_repeated()) << "after reopening";
}

// Drawing that follows the clock alone (a menu's animated cursor) is told apart: a frame in which
// only such a part changed is repeated but for its clock parts, and the frame gives the earliest
// moment its parts will change.
TEST_F(display_on_dummy, a_frame_tells_its_clock_parts_apart) {
  windowed({320, 256}).apply(false);
  display& d = *display_instance;
  ASSERT_EQ(frame_target, &d);
  bitmap sprite = testing::test_ball();
  const auto draw_at = [&](float x) {
    d.draw_bitmap(sprite, box<float, 2>{{x, 10}, {x + 32, 42}}, box<float, 2>{{0, 0}, {16, 16}}, draw_state());
  };
  struct frame {
    const char* what;
    float still_x, clock_x;
    int parts;  // 0: none, 1: one, 2: one with another inside it
    bool repeated, repeated_but_clock;
    std::uint64_t clock_change;
  };
  constexpr std::uint64_t none = display::no_clock_change;
  const frame frames[] = {
      {"the first", 0, 100, 1, false, false, 500},
      {"the same", 0, 100, 1, true, true, 500},
      {"its clock part moved", 0, 110, 1, false, true, 500},
      {"the rest moved", 10, 110, 1, false, false, 500},
      {"its clock part left out", 10, 110, 0, false, false, none},
      {"without one again", 10, 110, 0, true, true, none},
      {"a part inside a part", 10, 110, 2, false, false, 300},
      {"the same with both", 10, 110, 2, true, true, 300},
  };
  for (const frame& f : frames) {
    d.clear(clear_color);
    draw_at(f.still_x);
    if (f.parts > 0) {
      const clock_part part(500);
      draw_at(f.clock_x);
      if (f.parts > 1) {
        const clock_part inner(300);
        draw_at(f.clock_x + 50);
      }
    }
    draw_at(200);
    d.present();
    EXPECT_EQ(d.last_frame_repeated(), f.repeated) << f.what;
    EXPECT_EQ(d.last_frame_repeated_but_clock(), f.repeated_but_clock) << f.what;
    EXPECT_EQ(d.last_frame_clock_change(), f.clock_change) << f.what;
  }
}

}  // namespace
}  // namespace fenmoor::glasswing
