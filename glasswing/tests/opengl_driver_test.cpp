// The OpenGL 3 driver on a real X11 window (under Xvfb in the test script, Mesa's llvmpipe): the
// test scene against the software driver's picture, at scale 1 and at scale 4 with margins; light
// max on its own; batching; clears between draws; textures of bitmaps whose pixels change; the
// vertex buffers in rotation and the read-back; a frame that repeats the one on the window is not
// drawn again, unless a window event came or its picture does not follow from its own draws. The
// OpenGL pictures are saved as
// "glasswing_opengl_scene.png" and "glasswing_opengl_scene_scaled.png" in the working folder for a
// person to look at. Skipped without an X display or an OpenGL 3 context.
//
// How close the pictures must be: the software raster floors every quotient by 255 and GL rounds
// its float results to the nearest 8-bit value, so translucent, added and light-mixed pixels may
// differ by up to 3 in a channel; opaque fills and bitmaps drawn at whole scales are equal exactly.
// The software walkers sample edges and texels at whole scanlines, GL at pixel centres, so along
// the edges of turned quads and the texel boundaries inside them a pixel may take the value of a
// neighbour, and a few corner tips and rows of shallow edges (under 1 pixel in 5000) match none.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glasswing/draw_context.hpp"
#include "glasswing/tests/opengl_fixture.hpp"
#include "glasswing/tests/x11_window.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::glasswing {
namespace {

using opengl3_driver::opengl3_display_impl;
using testing::channel_difference;
using testing::compare_pictures;
using testing::picture_difference;

constexpr int tolerance = 3;

// True when some pixel of b at most one pixel away from (x, y) is within the tolerance of a's.
bool matches_a_neighbour(const bitmap& a, const bitmap& b, int x, int y) {
  const std::uint32_t w = a.data()->pixels(x, y);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= b.width() || ny >= b.height()) continue;
      if (channel_difference(w, b.data()->pixels(nx, ny)) <= tolerance) return true;
    }
  }
  return false;
}

// Pixels of either picture that match no neighbour of the other's pixel. The two rasterizers cover
// the tips of sharp corners and the rows along shallow edges differently, so a few remain.
int unmatched_pixels(const bitmap& a, const bitmap& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!matches_a_neighbour(a, b, x, y) || !matches_a_neighbour(b, a, x, y)) ++n;
  return n;
}

bool inside_any(const std::vector<box<int, 2>>& boxes, int x, int y) {
  for (const box<int, 2>& b : boxes)
    if (b.contains({x, y})) return true;
  return false;
}

using fenmoor::testing::message_texts;

std::optional<box<float, 2>> area(float x0, float y0, float x1, float y1) { return box<float, 2>{{x0, y0}, {x1, y1}}; }

draw_state with_mode(int mode) {
  draw_state s;
  s.mode = mode;
  return s;
}

bitmap solid(int w, int h, std::uint32_t color) {
  return bitmap::from_image(pixel_array(box<int, 2>{{0, 0}, {w, h}}, color));
}

quad square(float x, float y, float size, int texels) {
  const auto f = [](float v) { return static_cast<std::int32_t>(v * 65536.0f); };
  const std::int32_t t = texels << 16;
  return {quad_vertex{f(x), f(y), 0, 0}, quad_vertex{f(x + size), f(y), t, 0},
          quad_vertex{f(x + size), f(y + size), t, t}, quad_vertex{f(x), f(y + size), 0, t}};
}

class opengl_driver : public testing::on_x11 {
protected:
  // The test scene through the root draw context of a display opened by the configuration.
  bitmap scene_through_configuration(const char* driver) {
    tallow::display_config c;
    c.full_screen = 0;
    c.window_res = {640, 512};
    c.driver = driver;
    c.apply(false);
    used_driver_ = display_instance->driver()->settings.driver;
    draw_context on_display = current_draw_context();
    on_display.translate(on_display.clip_box().min);
    display_instance->clear(clear_color | clear_light_map);
    testing::draw_test_scene(on_display);
    bitmap shown = capture_display();
    present_frame();
    close_display();
    return shown;
  }

  // The test scene, at half size, on a full-screen display of 300 x 190 units: on the 1280 x 800
  // screen of the test script that is scale 4 with margins of 40 and 20 pixels.
  bitmap scaled_scene(const char* driver) {
    display d;
    display_settings s = windowed({300, 190}, 1, driver);
    s.full_screen = 1;
    s.fill_desktop = 1;
    d.open(s);
    used_driver_ = d.driver()->settings.driver;
    settings_ = d.driver()->settings;
    d.clear(clear_color | clear_light_map);
    draw_context root(d);
    root.scale(boost::rational<int>(1, 2));
    testing::draw_test_scene(root);
    bitmap shown = d.driver()->read_pixels();
    d.present();
    return shown;
  }

  std::string used_driver_;
  display_settings settings_;
};

TEST_F(opengl_driver, draws_the_test_scene_like_the_software_driver) {
  const bitmap gl = scene_through_configuration("opengl3");
  if (used_driver_ != "opengl3") GTEST_SKIP() << "no OpenGL 3 context on this display";
  EXPECT_TRUE(testing::write_png(gl, "glasswing_opengl_scene.png"));
  const bitmap sw = scene_through_configuration("software");
  ASSERT_EQ(used_driver_, "software");
  ASSERT_EQ(gl.size(), sw.size());

  // Opaque fills and bitmaps at whole scales (sky, ground, the straight, doubled and mirrored
  // boards, the cleared rows below the scene): equal.
  for (const box<int, 2>& exact :
       {box<int, 2>{{0, 0}, {640, 14}}, box<int, 2>{{16, 16}, {48, 48}}, box<int, 2>{{64, 16}, {128, 80}},
        box<int, 2>{{140, 16}, {172, 48}}, box<int, 2>{{0, 320}, {640, 512}}}) {
    const picture_difference d = compare_pictures(gl, sw, exact, 0);
    EXPECT_EQ(d.differing, 0) << exact;
  }
  // Turned quads (the five boards, the glass, the glow, the clipped board) have edges and texel
  // boundaries; everywhere else the arithmetic differs by rounding at most.
  const std::vector<box<int, 2>> turned{
      {{270, 25}, {545, 100}}, {{45, 115}, {195, 265}}, {{425, 135}, {535, 245}}, {{225, 165}, {295, 235}}};
  int beyond = 0;
  for (int y = 0; y < gl.height(); ++y)
    for (int x = 0; x < gl.width(); ++x)
      if (!inside_any(turned, x, y) && channel_difference(gl.data()->pixels(x, y), sw.data()->pixels(x, y)) > tolerance)
        ++beyond;
  EXPECT_EQ(beyond, 0);
  EXPECT_LT(unmatched_pixels(gl, sw), gl.width() * gl.height() / 5000);
  // The scene really shows the light pool: lit sprites keep their colours, unlit ones are dark.
  EXPECT_EQ(gl.data()->pixels(400 + 7, 290 + 7) & channel_mask, sw.data()->pixels(400 + 7, 290 + 7) & channel_mask);
  EXPECT_GT(red_of(gl.data()->pixels(400 + 7, 290 + 7)), 100u);
  EXPECT_LT(red_of(gl.data()->pixels(40 + 7, 290 + 7)), 60u);
}

TEST_F(opengl_driver, scale_and_margins_place_the_picture_like_the_software_driver) {
  const bitmap gl = scaled_scene("opengl3");
  if (used_driver_ != "opengl3") GTEST_SKIP() << "no OpenGL 3 context on this display";
  const display_settings s = settings_;
  // The scale, margins and places below are those of a 1280 x 800 screen (the test script's);
  // another screen gives the picture another scale and margins.
  if (s.pixel_size != vector<int, 2>{1280, 800})
    GTEST_SKIP() << "the figures are for a 1280 x 800 screen; this one is " << s.pixel_size.x << " x "
                 << s.pixel_size.y;
  ASSERT_EQ(s.scale, 4);
  ASSERT_EQ(s.margins, (box<int, 2>{{-40, -20}, {40, 20}}));
  EXPECT_EQ(gl.size(), s.pixel_size);
  EXPECT_EQ(settings_.pixel_size, (vector<int, 2>{1280, 800}));
  EXPECT_TRUE(testing::write_png(gl, "glasswing_opengl_scene_scaled.png"));
  const bitmap sw = scaled_scene("software");
  ASSERT_EQ(used_driver_, "software");
  ASSERT_EQ(gl.size(), sw.size());

  // The sky band at the top of the drawn area (inside the margins): equal.
  EXPECT_EQ(compare_pictures(gl, sw, {{40, 20}, {1240, 26}}, 0).differing, 0);
  // The straight board, 8 units in and 4 times as large: equal, with its red column in place.
  EXPECT_EQ(compare_pictures(gl, sw, {{40 + 32, 20 + 32}, {40 + 96, 20 + 96}}, 0).differing, 0);
  EXPECT_EQ(gl.data()->pixels(40 + 33, 20 + 40) & channel_mask, 0x00E02020u);
  const picture_difference whole = compare_pictures(gl, sw, {{0, 0}, gl.size()}, tolerance);
  EXPECT_LT(whole.beyond_tolerance, gl.width() * gl.height() / 100) << "largest " << whole.largest;
  EXPECT_LT(unmatched_pixels(gl, sw), gl.width() * gl.height() / 5000);
}

TEST_F(opengl_driver, light_max_draws_into_the_picture) {
  // The software driver raises the light map; the OpenGL driver, by design, the colours.
  for (const char* driver : {"opengl3", "software"}) {
    display d;
    d.open(windowed({64, 48}, 1, driver));
    if (std::string(driver) == "opengl3" && !gl_driver_of(d)) GTEST_SKIP() << "no OpenGL 3 context";
    d.clear(clear_color | clear_light_map);
    d.fill_rect(0x00305070u, area(0, 0, 64, 48), draw_state());
    d.fill_rect(0x00604020u, area(8, 8, 40, 40), with_mode(blend_light_max));
    const bitmap shown = d.driver()->read_pixels();
    const std::uint32_t inside = shown.data()->pixels(20, 20) & channel_mask;
    const std::uint32_t outside = shown.data()->pixels(50, 44) & channel_mask;
    EXPECT_EQ(outside, 0x00305070u) << driver;
    EXPECT_EQ(inside, std::string(driver) == "opengl3" ? 0x00605070u : 0x00305070u) << driver;
  }
}

// A bitmap's driver copy holds its colour pixels only: a light map raised in the bitmap and then
// cleared changes nothing the display shows of the bitmap, on either driver; a draw into it after
// the clear is mixed by the new, empty light map and shows at once.
TEST_F(opengl_driver, a_bitmaps_light_map_and_its_clear_show_only_through_its_colours) {
  for (const char* driver : {"opengl3", "software"}) {
    SCOPED_TRACE(driver);
    display d;
    d.open(windowed({64, 48}, 1, driver));
    if (std::string(driver) == "opengl3" && !gl_driver_of(d)) GTEST_SKIP() << "no OpenGL 3 context";
    bitmap b = solid(16, 16, 0x00C08040u);
    const auto shown = [&] {
      d.clear(clear_color | clear_light_map);
      d.draw_bitmap(b, box<float, 2>{{0, 0}, {16, 16}}, box<float, 2>{{0, 0}, {16, 16}}, draw_state());
      return d.driver()->read_pixels();
    };
    const auto at = [](const bitmap& picture, int x, int y) { return picture.data()->pixels(x, y) & channel_mask; };
    b.fill_rect(0x00FFFFFFu, area(0, 0, 16, 16), with_mode(blend_light_add));  // the bitmap fully lit
    const bitmap lit = shown();
    EXPECT_EQ(at(lit, 4, 4), 0x00C08040u);
    b.clear(clear_light_map);
    const bitmap cleared = shown();
    EXPECT_EQ(compare_pictures(cleared, lit, {{0, 0}, {64, 48}}, 0).differing, 0);
    // White where the bitmap is lit, black where not: after the clear, nowhere.
    draw_state mixed;
    mixed.unlit = color_matrix::zero();
    b.fill_rect(0x00FFFFFFu, area(0, 0, 8, 16), mixed);
    const bitmap after = shown();
    EXPECT_EQ(at(after, 4, 4), 0x00000000u);
    EXPECT_EQ(at(after, 12, 4), 0x00C08040u);
    d.present();
  }
}

TEST_F(opengl_driver, batches_share_state_bitmap_and_scissor) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  opengl3_display_impl& gl = *gl_driver_of(d);
  d.clear(clear_color | clear_light_map);
  const bitmap red = solid(4, 4, 0x00FF0000u);
  const draw_state plain;

  d.render_quad(square(0, 0, 16, 4), &red, plain);
  d.render_quad(square(16, 0, 16, 4), &red, plain);
  ASSERT_EQ(gl.batches().size(), 1u);
  EXPECT_EQ(gl.batches()[0].vertex_count, 12);
  EXPECT_EQ(gl.vertices().size(), 48u);
  // Corner 0 of the first quad: the window's top-left in normalised coordinates, texel (0, 0).
  EXPECT_EQ(std::vector<float>(gl.vertices().begin(), gl.vertices().begin() + 4),
            (std::vector<float>{-1.0f, -1.0f, 0.0f, 0.0f}));

  // A scissored mesh between two quads: three batches; a second mesh with the same clip joins it.
  const quad green_corners = square(0, 16, 64, 0);
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  draw_state green;
  green.unlit = green.lit = color_matrix::diagonal(0, 255, 0);
  const box<int, 2> clip{{8, 20}, {24, 28}};
  d.render_mesh(4, green_corners.data(), 6, indices, nullptr, green, clip);
  d.render_mesh(4, green_corners.data(), 6, indices, nullptr, green, clip);
  d.render_quad(square(32, 0, 16, 4), &red, plain);
  ASSERT_EQ(gl.batches().size(), 3u);
  EXPECT_TRUE(gl.batches()[1].scissor);
  EXPECT_EQ(gl.batches()[1].scissor_box, clip);
  EXPECT_EQ(gl.batches()[1].vertex_count, 12);
  EXPECT_EQ(gl.batches()[2].vertex_count, 6);

  // Nothing is queued for alpha 0, a clip outside the window, or an index past the vertices.
  draw_state invisible;
  invisible.alpha = 0;
  d.render_quad(square(0, 0, 8, 4), &red, invisible);
  d.render_mesh(4, green_corners.data(), 6, indices, nullptr, green, {{64, 0}, {80, 48}});
  fenmoor::testing::recording_logger log;
  const std::uint16_t bad[3] = {0, 1, 4};
  d.render_mesh(4, green_corners.data(), 3, bad, nullptr, green, clip);
  EXPECT_EQ(gl.batches().size(), 3u);
  EXPECT_EQ(gl.vertices().size(), 4u * 30u);
  EXPECT_EQ(message_texts(log), (std::vector<std::string>{"Mesh index 4 out of range for 4 vertices."}));

  const bitmap shown = gl.read_pixels();
  EXPECT_TRUE(gl.batches().empty());
  const auto at = [&](int x, int y) { return shown.data()->pixels(x, y) & channel_mask; };
  EXPECT_EQ(at(1, 1), 0x00FF0000u);
  EXPECT_EQ(at(47, 15), 0x00FF0000u);
  EXPECT_EQ(at(50, 1), 0u);
  EXPECT_EQ(at(8, 20), 0x0000FF00u);  // the mesh, inside its clip only
  EXPECT_EQ(at(23, 27), 0x0000FF00u);
  EXPECT_EQ(at(7, 20), 0u);
  EXPECT_EQ(at(24, 27), 0u);
  EXPECT_EQ(at(8, 28), 0u);
}

TEST_F(opengl_driver, a_clear_comes_after_the_draws_queued_before_it) {
  for (const char* driver : {"opengl3", "software"}) {
    display d;
    d.open(windowed({64, 48}, 1, driver));
    if (std::string(driver) == "opengl3" && !gl_driver_of(d)) GTEST_SKIP() << "no OpenGL 3 context";
    d.clear(clear_color | clear_light_map);
    d.fill_rect(0x00FFFFFFu, area(0, 0, 64, 48), with_mode(blend_light_add));
    d.fill_rect(0x00FF0000u, area(0, 0, 32, 48), draw_state());
    d.clear(clear_color | clear_light_map);
    // Dark blue where unlit, white where lit: the light drawn before the clear is gone.
    draw_state lit_white;
    lit_white.unlit = color_matrix::diagonal(0, 0, 128);
    d.fill_rect(0x00FFFFFFu, area(16, 0, 48, 48), lit_white);
    const bitmap shown = d.driver()->read_pixels();
    EXPECT_EQ(shown.data()->pixels(8, 8) & channel_mask, 0u) << driver;
    EXPECT_EQ(shown.data()->pixels(20, 8) & channel_mask, 0x00000080u) << driver;
  }
}

// A frame as the game draws it: the window cleared with the light map, filled black, light drawn
// into the light map, then colours into the window; and the same again after a present. Every
// colour drawn after the light map keeps its channels, on both drivers alike (on a GL whose
// window has no stencil buffer, Mesa's llvmpipe drew them through a path that rotated the channels
// from pixel to pixel: black came out as red, green and blue stripes).
TEST_F(opengl_driver, colours_drawn_after_the_light_map_keep_their_channels) {
  const bitmap board = solid(4, 4, 0x00208040u);
  struct expected_area {
    box<int, 2> area;
    std::uint32_t color;
  };
  const std::vector<expected_area> expected{{{{0, 0}, {64, 8}}, 0u},
                                            {{{0, 8}, {16, 24}}, 0x00FF0000u},
                                            {{{16, 8}, {32, 24}}, 0x0000FF00u},
                                            {{{32, 8}, {48, 24}}, 0x000000FFu},
                                            {{{48, 8}, {64, 24}}, 0x00208040u},
                                            {{{0, 24}, {64, 48}}, 0u}};
  for (const char* driver : {"opengl3", "software"}) {
    display d;
    d.open(windowed({64, 48}, 1, driver));
    if (std::string(driver) == "opengl3" && !gl_driver_of(d)) GTEST_SKIP() << "no OpenGL 3 context";
    for (int frame = 0; frame < 2; ++frame) {
      d.clear(clear_color | clear_light_map);
      d.fill_rect(0u, area(0, 0, 64, 48), draw_state());
      d.fill_rect(0x00FFFFFFu, area(0, 40, 8, 48), with_mode(blend_light_add));
      d.fill_rect(0x00FF0000u, area(0, 8, 16, 24), draw_state());
      d.fill_rect(0x0000FF00u, area(16, 8, 32, 24), draw_state());
      d.fill_rect(0x000000FFu, area(32, 8, 48, 24), draw_state());
      d.draw_bitmap(board, box<float, 2>{{48, 8}, {64, 24}}, box<float, 2>{{0, 0}, {4, 4}}, draw_state());
      const bitmap shown = d.driver()->read_pixels();
      if (frame == 0 && std::string(driver) == "opengl3") {
        EXPECT_TRUE(testing::write_png(shown, "glasswing_opengl_after_light_map.png"));
      }
      for (const expected_area& e : expected) {
        int wrong = 0;
        for (int y = e.area.min.y; y < e.area.max.y; ++y)
          for (int x = e.area.min.x; x < e.area.max.x; ++x)
            if ((shown.data()->pixels(x, y) & channel_mask) != e.color) ++wrong;
        EXPECT_EQ(wrong, 0) << driver << ", frame " << frame << ", " << e.area;
      }
      d.present();
    }
  }
}

TEST_F(opengl_driver, a_bitmap_changed_before_the_frame_is_drawn_shows_the_pixels_it_was_drawn_with) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  d.clear(clear_color | clear_light_map);
  const bitmap b = solid(4, 4, 0x00FF0000u);
  d.draw_bitmap(b, box<float, 2>{{0, 0}, {4, 4}}, box<float, 2>{{0, 0}, {4, 4}}, draw_state());
  ASSERT_NE(b.data()->native(), nullptr);
  // A writer of the store: the pixels change and the texture is dropped while the draw is queued.
  b.data()->pixels.fill(0x000000FFu);
  b.data()->pixels_changed();
  EXPECT_EQ(b.data()->native(), nullptr);
  EXPECT_EQ(d.driver()->read_pixels().data()->pixels(1, 1) & channel_mask, 0x00FF0000u);
  // The next draw uploads the new pixels.
  d.draw_bitmap(b, box<float, 2>{{0, 0}, {4, 4}}, box<float, 2>{{0, 0}, {4, 4}}, draw_state());
  EXPECT_EQ(d.driver()->read_pixels().data()->pixels(1, 1) & channel_mask, 0x000000FFu);
}

TEST_F(opengl_driver, a_bitmap_whose_pixel_box_is_off_the_origin_is_uploaded_from_its_own_rows) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  d.clear(clear_color | clear_light_map);
  pixel_array a(box<int, 2>{{10, 20}, {14, 24}}, 0x000000FFu);
  a(10, 20) = 0x00FF0000u;
  const bitmap b = bitmap::from_pixels(a);
  d.draw_bitmap(b, box<float, 2>{{0, 0}, {4, 4}}, box<float, 2>{{0, 0}, {4, 4}}, draw_state());
  const bitmap shown = d.driver()->read_pixels();
  EXPECT_EQ(shown.data()->pixels(0, 0) & channel_mask, 0x00FF0000u);
  EXPECT_EQ(shown.data()->pixels(3, 3) & channel_mask, 0x000000FFu);
}

TEST_F(opengl_driver, frames_rotate_through_eight_vertex_buffers) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  opengl3_display_impl& gl = *gl_driver_of(d);
  // Frames of growing and shrinking vertex counts: buffers are filled anew when they are too
  // small and overwritten in place otherwise, and each frame shows only its own rectangles.
  const int counts[] = {1, 3, 2, 8, 1, 5, 2, 1, 12, 1, 4};
  for (int frame = 0; frame < 11; ++frame) {
    EXPECT_EQ(gl.next_buffer(), frame % 8);
    d.clear(clear_color);
    const int n = counts[frame];
    for (int i = 0; i < n; ++i) d.fill_rect(0x0000FF00u, area(4.0f * i, 0, 4.0f * i + 3, 4), draw_state());
    const bitmap shown = gl.read_pixels();
    for (int i = 0; i < 14; ++i)
      EXPECT_EQ(shown.data()->pixels(4 * i + 1, 1) & channel_mask, i < n ? 0x0000FF00u : 0u)
          << "frame " << frame << " rectangle " << i;
  }
}

TEST_F(opengl_driver, read_back_puts_the_top_row_first) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  d.clear(clear_color | clear_light_map);
  d.fill_rect(0x00FF0000u, area(0, 47, 1, 48), draw_state());  // the bottom-left pixel
  const bitmap shown = d.driver()->read_pixels();
  ASSERT_EQ(shown.size(), (vector<int, 2>{64, 48}));
  EXPECT_EQ(shown.data()->pixels(0, 47), 0x00FF0000u);
  EXPECT_EQ(shown.data()->pixels(0, 0), 0u);
}

constexpr std::uint32_t mark_color = 0x00FF00FFu;

// Frames drawn as the game draws them (cleared after each present, then drawn); the window is
// marked after the first of two equal frames and shows whether the second was sent.
TEST_F(opengl_driver, a_frame_that_repeats_the_one_on_the_window_is_not_sent_again) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  const bitmap board = solid(4, 4, 0x00FF0000u);
  draw_state lit_by_the_map;
  lit_by_the_map.unlit = color_matrix::diagonal(0, 0, 128);
  const auto frame = [&](std::uint32_t sky, const std::function<void()>& more) {
    d.fill_rect(sky, area(0, 0, 64, 48), draw_state());
    d.draw_bitmap(board, box<float, 2>{{40, 8}, {48, 16}}, box<float, 2>{{0, 0}, {4, 4}}, draw_state());
    if (more) more();
    d.present();
    d.clear(clear_color);
  };
  SDL_Window* window = d.driver()->window;
  // A mark put on the window (as another window covering it leaves) stays until a frame is sent.
  const auto mark = [&] { ASSERT_TRUE(testing::mark_x11_window(window, 3, 3, mark_color)); };
  const auto shown = [&](int x, int y) {
    const bitmap picture = testing::x11_window_picture(window);
    return picture.width() > x && picture.height() > y ? picture.data()->pixels(x, y) : 0xDEADBEEFu;
  };
  // Sends frame (marking the window after it), then the same again; whether the mark is gone.
  const auto repeat_was_sent = [&](std::uint32_t sky, const std::function<void()>& more = {}) {
    frame(sky, more);
    mark();
    EXPECT_EQ(shown(3, 3), mark_color);
    frame(sky, more);
    return shown(3, 3) != mark_color;
  };

  d.clear(clear_color | clear_light_map);
  frame(0x00102030u, {});
  EXPECT_EQ(shown(3, 3), 0x00102030u);
  EXPECT_EQ(shown(41, 9), 0x00FF0000u);
  EXPECT_FALSE(repeat_was_sent(0x00102030u));
  EXPECT_TRUE(testing::write_png(testing::x11_window_picture(window), "glasswing_opengl_repeated_frame.png"));
  // Another picture is sent.
  frame(0x00405060u, {});
  EXPECT_EQ(shown(3, 3), 0x00405060u);
  // A window event (here exposure) sends the next frame whatever it holds.
  mark();
  SDL_Event exposed{};
  exposed.type = SDL_EVENT_WINDOW_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(window);
  ASSERT_TRUE(SDL_PushEvent(&exposed));
  frame(0x00405060u, {});
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  EXPECT_EQ(shown(3, 3), 0x00405060u);
  // The same draws of a bitmap whose pixels changed are another picture.
  mark();
  board.data()->pixels.fill(0x0000FF00u);
  board.data()->pixels_changed();
  frame(0x00405060u, {});
  EXPECT_EQ(shown(41, 9), 0x0000FF00u);
  EXPECT_EQ(shown(3, 3), 0x00405060u);

  // The light map: a frame that mixes by light it has not set itself depends on what the light
  // map held before it (here: light added in the frame before), so it is drawn every time; light
  // set by the frame's own clear or opaque light-over rectangle, and mixed inside it, is not.
  const auto add_light_then_mix = [&] {
    d.fill_rect(0x00FFFFFFu, area(16, 0, 32, 48), with_mode(blend_light_add));
    d.fill_rect(0x00FFFFFFu, area(0, 0, 32, 48), lit_by_the_map);
  };
  EXPECT_TRUE(repeat_was_sent(0x00102030u, add_light_then_mix));
  const auto set_light_then_mix = [&](int set_width) {
    return [&d, &lit_by_the_map, set_width] {
      d.fill_rect(0x00202020u, area(0, 0, static_cast<float>(set_width), 48), with_mode(blend_light_over));
      d.fill_rect(0x00FFFFFFu, area(16, 0, 24, 48), with_mode(blend_light_add));
      d.fill_rect(0x00FFFFFFu, area(0, 0, 32, 48), lit_by_the_map);
    };
  };
  EXPECT_FALSE(repeat_was_sent(0x00102030u, set_light_then_mix(32)));
  EXPECT_TRUE(repeat_was_sent(0x00102030u, set_light_then_mix(31)));
  const auto clear_light_then_mix = [&] {
    d.clear(clear_light_map);
    add_light_then_mix();
  };
  EXPECT_FALSE(repeat_was_sent(0x00102030u, clear_light_then_mix));
  EXPECT_EQ(shown(20, 8), 0x00FFFFFFu);
  EXPECT_EQ(shown(8, 8), 0x00000080u);

  // A frame read back before its present has been drawn in part already: it is always sent.
  const auto read_back = [&] { (void)d.driver()->read_pixels(); };
  EXPECT_TRUE(repeat_was_sent(0x00102030u, read_back));
}

}  // namespace
}  // namespace fenmoor::glasswing

namespace fenmoor::glasswing {
namespace {

// Frames that change in small areas (a light and a board that move, a mark drawn every other
// frame: a batch more or less) are drawn there alone over the kept picture; each must show what
// the same frame shows drawn whole on a new display.
TEST_F(opengl_driver, a_frame_changed_in_small_areas_shows_what_the_whole_frame_draws) {
  const bitmap board = solid(4, 4, 0x00FF0000u);
  draw_state lit;
  lit.unlit = color_matrix::diagonal(0, 0, 128);
  const auto draw = [&](display& d, int step) {
    d.fill_rect(0x00102030u, area(0, 0, 64, 48), draw_state());
    d.fill_rect(0x00202020u, area(0, 0, 64, 48), with_mode(blend_light_over));
    d.fill_rect(0x00FFFFFFu, area(4 + step, 4, 12 + step, 12), with_mode(blend_light_add));
    d.fill_rect(0x00FFFFFFu, area(0, 0, 32, 48), lit);
    d.draw_bitmap(board, box<float, 2>{{40, 30.0f - step}, {48, 38.0f - step}}, box<float, 2>{{0, 0}, {4, 4}},
                  draw_state());
    if (step % 2) d.fill_rect(0x0000FF00u, area(50, 2, 54, 6), draw_state());
    d.present();
    d.clear(clear_color);
  };
  const auto whole = [&](int step) {
    display fresh;
    fresh.open(windowed({64, 48}, 1, "opengl3"));
    fresh.clear(clear_color | clear_light_map);
    draw(fresh, step);
    return testing::x11_window_picture(fresh.driver()->window);
  };
  std::vector<bitmap> expected;
  for (int step = 0; step < 4; ++step) expected.push_back(whole(step));
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  d.clear(clear_color | clear_light_map);
  for (int step = 0; step < 4; ++step) {
    draw(d, step);
    const bitmap shown = testing::x11_window_picture(d.driver()->window);
    ASSERT_EQ(shown.size(), expected[static_cast<std::size_t>(step)].size());
    EXPECT_EQ(compare_pictures(shown, expected[static_cast<std::size_t>(step)], {{0, 0}, shown.size()}, 0).differing, 0)
        << "step " << step;
  }
}

}  // namespace
}  // namespace fenmoor::glasswing
