// The display's arithmetic without SDL: calibration against the desktop, the settings the display
// configuration asks for, the draw scale, the driver interface's defaults and native-bitmap quads,
// and the driver registry's lookup.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glasswing/display_config.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/display_settings.hpp"
#include "glasswing/render_driver.hpp"
#include "util/process.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::glasswing {
namespace {

using v2 = vector<int, 2>;

// Sets only what a caller asks for; pixel_size and margins keep their defaults, since calibration
// is what fills them in. fill_desktop defaults to true because a single row of the table below
// turns it off.
display_settings settings(v2 size, v2 min_size, v2 max_size, int scale, bool full_screen, bool fill_desktop = true) {
  display_settings s;
  s.size = size;
  s.min_size = min_size;
  s.max_size = max_size;
  s.scale = scale;
  s.full_screen = full_screen;
  s.fill_desktop = fill_desktop;
  s.driver = "software";
  return s;
}

// The logged texts without their prefix, each with its line end.
std::vector<std::string> messages_with_line_ends(const testing::recording_logger& log) {
  // Cuts at the first "] ", so a message that contains that pair itself stays whole. Each captured
  // line has to carry the marker: without it find gives npos, and npos + 2 wraps round to 1.
  std::vector<std::string> out;
  for (const auto& [level, line] : log.snapshot()) out.push_back(line.substr(line.find("] ") + 2));
  return out;
}

// Each row gives a request and a desktop, then the scale, logical size, physical pixel size and
// margins that calibration must arrive at. Where the size times the scale falls short of the
// desktop in full screen, the margins make up the difference.
TEST(display_calibration, table) {
  // Larger than any desktop in the table, so a max_size of big never limits a row.
  constexpr int big = 0xFFFF;
  struct row {
    const char* name;
    display_settings in;
    v2 desktop;
    int scale;
    v2 size, pixel_size;
    box<int, 2> margins;
  };
  // Full screen takes the largest whole scale that fits: 1920 / 960 and 1080 / 540 give 2, while
  // 1920 / 1000 gives 1 and the size grows to the desktop instead. With max_size 900x500 at scale
  // 2, 1920 - 1800 leaves 120 pixels, 60 a side, and 1080 - 1000 leaves 40 a side. In the window
  // asked for at scale 3, the minimum of 512 would need 1536 of 1280 pixels, so the scale drops to
  // 2 and the size to 640x512. For the odd spare pixel, 1275 - 2 * 635 = 5 splits into 2 on the
  // left and 3 on the right.
  const row rows[] = {
      {"windowed as asked",
       settings({1280, 640}, {512, 512}, {1920, 1080}, 1, false),
       {1920, 1080},
       1,
       {1280, 640},
       {1280, 640},
       {}},
      {"full screen, scale 2",
       settings({960, 540}, {960, 540}, {big, big}, 1, true),
       {1920, 1080},
       2,
       {960, 540},
       {1920, 1080},
       {}},
      {"full screen, taller desktop",
       settings({960, 540}, {960, 540}, {big, big}, 1, true),
       {1920, 1200},
       2,
       {960, 600},
       {1920, 1200},
       {}},
      {"full screen, bounded by max only",
       settings({1000, 600}, {1000, 600}, {big, big}, 1, true),
       {1920, 1080},
       1,
       {1920, 1080},
       {1920, 1080},
       {}},
      {"full screen, max_size caps the size",
       settings({960, 540}, {960, 540}, {900, 500}, 1, true),
       {1920, 1080},
       2,
       {900, 500},
       {1920, 1080},
       {{-60, -40}, {60, 40}}},
      {"windowed scale drops to fit",
       settings({1000, 1000}, {512, 512}, {big, big}, 3, false),
       {1280, 1024},
       2,
       {640, 512},
       {1280, 1024},
       {}},
      {"windowed below min is raised",
       settings({100, 100}, {512, 512}, {big, big}, 1, false),
       {1920, 1080},
       1,
       {512, 512},
       {512, 512},
       {}},
      {"full screen without fill_desktop keeps the size",
       settings({801, 600}, {801, 600}, {801, 600}, 1, true, false),
       {1920, 1080},
       1,
       {801, 600},
       {801, 600},
       {}},
      {"full screen, odd spare pixel goes right",
       settings({635, 400}, {635, 400}, {635, 400}, 1, true),
       {1275, 1080},
       2,
       {635, 400},
       {1275, 1080},
       {{-2, -140}, {3, 140}}},
  };
  for (const row& r : rows) {
    // Calibration rewrites its argument in place, so it works on a copy and the table stays
    // constant.
    display_settings s = r.in;
    calibrate_display_settings(s, r.desktop);
    EXPECT_EQ(s.scale, r.scale) << r.name;
    EXPECT_EQ(s.size, r.size) << r.name;
    EXPECT_EQ(s.pixel_size, r.pixel_size) << r.name;
    EXPECT_EQ(s.margins, r.margins) << r.name;
  }
}

// The first message must show the settings as they came in and the second as they went out, so the
// scale goes from x1 to x2 between them. A desktop one pixel wider than 2 * 960 leaves a single
// spare column, which puts 0 on the left and 1 on the right and brings out the margins line.
TEST(display_calibration, logs_what_it_did) {
  testing::recording_logger log;
  display_settings s = settings({960, 540}, {960, 540}, {0xFFFF, 0xFFFF}, 1, true);
  calibrate_display_settings(s, {1921, 1080});
  EXPECT_EQ(messages_with_line_ends(log),
            (std::vector<std::string>{
                "Calibrating display settings 960x540 960x540 65535x65535 x1 full screen for resolution 1921x1080\n",
                "Calibrated display settings to 960x540 960x540 65535x65535 x2 full screen at 1921x1080\n",
                "Margins = (0:1, 0:0)\n"}));
  for (const auto& [level, line] : log.snapshot()) EXPECT_EQ(level, log_level::nfo);
}

// A difference between the minimum and maximum size is enough, even one pixel on one axis as in
// the last case.
TEST(display_calibration, resizable_only_when_sizes_differ) {
  EXPECT_FALSE(settings({600, 600}, {600, 600}, {600, 600}, 1, false).is_resizable());
  EXPECT_TRUE(settings({600, 600}, {512, 512}, {600, 600}, 1, false).is_resizable());
  EXPECT_TRUE(settings({600, 600}, {600, 600}, {600, 601}, 1, false).is_resizable());
}

// ---- The settings the display configuration asks for ----

TEST(display_config_settings, window_and_screen_sizes) {
  using tallow::display_config;
  struct row {
    bool full_screen;
    v2 res, desktop, size, max_size;
  };
  // A window with both sides 0 gets 1280x640, cut to the desktop where that is smaller, as with
  // 1024x600. If just one side is 0, that side becomes the 512 minimum, not the default, so 0x700
  // gives 512x700. Sides are raised to 512 and capped at the desktop independently: 2000x300
  // becomes 1920x512. In full screen 0x0 means the whole desktop, and an explicit resolution is
  // also its own maximum.
  const row rows[] = {
      {false, {300, 200}, {1920, 1080}, {512, 512}, {1920, 1080}},
      {false, {0, 700}, {1920, 1080}, {512, 700}, {1920, 1080}},
      {false, {0, 0}, {1920, 1080}, {1280, 640}, {1920, 1080}},
      {false, {0, 0}, {1024, 600}, {1024, 600}, {1024, 600}},
      {false, {2000, 300}, {1920, 1080}, {1920, 512}, {1920, 1080}},
      {false, {0, 0}, {0, 0}, {0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF}},  // no desktop known
      {true, {0, 0}, {1920, 1080}, {1920, 1080}, {1920, 1080}},
      {true, {800, 600}, {1920, 1080}, {800, 600}, {800, 600}},
  };
  for (const row& r : rows) {
    // The conditional below picks which of the two resolution fields is written, so the one
    // belonging to the other mode keeps its default.
    display_config c;
    c.full_screen = r.full_screen;
    (r.full_screen ? c.screen_res : c.window_res) = r.res;
    c.driver = "opengl3";
    const display_settings s = tallow::make_display_settings(c, r.desktop, "Velloran Demo");
    EXPECT_EQ(s.size, r.size) << r.res.x << "x" << r.res.y;
    EXPECT_EQ(s.max_size, r.max_size) << r.res.x << "x" << r.res.y;
    // Full screen pins the minimum to the size, and with the equal maximum above this leaves no
    // range to resize in. A window keeps 512x512 as its minimum whatever was asked for.
    EXPECT_EQ(s.min_size, r.full_screen ? r.size : v2(512, 512));
    EXPECT_EQ(s.scale, 1);
    EXPECT_EQ(s.fill_desktop, 1);
    EXPECT_EQ(s.driver, "opengl3");
    EXPECT_EQ(s.title, "Velloran Demo");
    EXPECT_EQ(s.margins, (box<int, 2>{}));
  }
}

// The smaller side decides: the scale is the largest power of two that still leaves it at least
// 512 units after dividing. For 2560x1440, 1440 / 2 = 720 fits but 1440 / 4 = 360 does not, so the
// result is 2. For 200x200, a scale of 1/2 gives 400, which is too few, and 1/4 gives 800. The
// pairs 1023 and 1024, and 511 and 512, pin the exact steps.
TEST(display_config_settings, draw_scale_is_a_power_of_two) {
  using boost::rational;
  EXPECT_EQ(tallow::draw_scale_for({1280, 640}), rational<int>(1));
  EXPECT_EQ(tallow::draw_scale_for({2560, 1440}), rational<int>(2));
  EXPECT_EQ(tallow::draw_scale_for({400, 300}), rational<int>(1, 2));
  EXPECT_EQ(tallow::draw_scale_for({200, 200}), rational<int>(1, 4));
  EXPECT_EQ(tallow::draw_scale_for({512, 4000}), rational<int>(1));
  EXPECT_EQ(tallow::draw_scale_for({1023, 1023}), rational<int>(1));
  EXPECT_EQ(tallow::draw_scale_for({1024, 1024}), rational<int>(2));
  EXPECT_EQ(tallow::draw_scale_for({511, 511}), rational<int>(1, 2));
  // No amount of halving brings a side of 0 up to 512, so this size has to be handled apart from
  // the search.
  EXPECT_EQ(tallow::draw_scale_for({0, 700}), rational<int>(1));  // no endless halving
}

// ---- Driver interface defaults, without a window ----

class calibration_driver final : public display_impl {
public:
  // Stands in for a real driver by recording each quad that the inherited drawing functions hand
  // to draw_textured_quad, the single point where they all end up. The three vectors grow
  // together, so one index gives the quad, source and state of the same call.
  calibration_driver() : display_impl(display_settings{}) {}
  std::unique_ptr<native_bitmap> make_native_bitmap(const bitmap& b) override {
    return std::make_unique<native_bitmap>(b.data(), this);
  }
  void draw_textured_quad(const quad& q, native_bitmap* n, const draw_state& s) override {
    quads.push_back(q);
    // Kept only to compare identity; the recorder does not own the bitmap, and a null entry means
    // an untextured quad.
    sources.push_back(n);
    states.push_back(s);
  }
  void present() override {}
  void clear(int) override {}

  std::vector<quad> quads;
  std::vector<native_bitmap*> sources;
  std::vector<draw_state> states;
};

TEST(display_driver_defaults, native_bitmap_quads_in_fixed_point) {
  calibration_driver driver;
  bitmap b(8, 8);
  // Built directly on the pixel data and the recorder, so draw runs its box-to-quad conversion
  // without a window.
  native_bitmap n(b.data(), &driver);
  n.draw(box<float, 2>{{10.5f, 0.0f}, {20.0f, 8.0f}}, box<float, 2>{{0.0f, 0.0f}, {8.0f, 8.0f}}, draw_state());
  n.draw(box<float, 2>{{-0.5f, 1.0f}, {2.0f, 3.0f}}, box<float, 2>{{1.0f, 2.0f}, {3.0f, 4.0f}}, draw_state());
  ASSERT_EQ(driver.quads.size(), 2u);
  EXPECT_EQ(driver.sources[0], &n);
  // Coordinates are 16.16 fixed point, so 10.5 becomes 10 * 65536 + 32768. Corners run clockwise
  // from the top left, each with its destination x and y followed by the source u and v.
  const quad expected{quad_vertex{10 * 65536 + 32768, 0, 0, 0}, quad_vertex{20 << 16, 0, 8 << 16, 0},
                      quad_vertex{20 << 16, 8 << 16, 8 << 16, 8 << 16},
                      quad_vertex{10 * 65536 + 32768, 8 << 16, 0, 8 << 16}};
  EXPECT_EQ(driver.quads[0], expected);
  EXPECT_EQ(driver.quads[1][0].x, -32768);  // truncated toward zero
  EXPECT_EQ(driver.quads[1][0].u, 1 << 16);
  EXPECT_EQ(driver.quads[1][0].v, 2 << 16);
}

// The mirrors swap L with R or T with B first. Transposing then gives each corner the source of
// the next corner clockwise, which turns the picture a quarter counter-clockwise: with no mirrors
// the top left shows (R, T), and with mirror_x it shows (L, T).
TEST(display_driver_defaults, orientation_of_the_source_corners) {
  // Source corners (L, T) = (0, 0) and (R, B) = (4, 2); the expected (u, v) of the corners
  // top-left, top-right, bottom-right, bottom-left for every combination of the three flags.
  constexpr int L = 0, R = 4 << 16, T = 0, B = 2 << 16;
  struct row {
    int mx, my, tr;
    int uv[4][2];
  };
  const row rows[] = {
      {0, 0, 0, {{L, T}, {R, T}, {R, B}, {L, B}}}, {0, 0, 1, {{R, T}, {R, B}, {L, B}, {L, T}}},
      {0, 1, 0, {{L, B}, {R, B}, {R, T}, {L, T}}}, {0, 1, 1, {{R, B}, {R, T}, {L, T}, {L, B}}},
      {1, 0, 0, {{R, T}, {L, T}, {L, B}, {R, B}}}, {1, 0, 1, {{L, T}, {L, B}, {R, B}, {R, T}}},
      {1, 1, 0, {{R, B}, {L, B}, {L, T}, {R, T}}}, {1, 1, 1, {{L, B}, {L, T}, {R, T}, {R, B}}},
  };
  calibration_driver driver;
  bitmap b(4, 2);
  native_bitmap n(b.data(), &driver);
  for (const row& r : rows) {
    draw_state s;
    s.mirror_x = static_cast<std::uint8_t>(r.mx);
    s.mirror_y = static_cast<std::uint8_t>(r.my);
    s.transposed = static_cast<std::uint8_t>(r.tr);
    n.draw(box<float, 2>{{0.0f, 0.0f}, {2.0f, 4.0f}}, box<float, 2>{{0.0f, 0.0f}, {4.0f, 2.0f}}, s);
    // The recorder keeps the quads of earlier rows too, so the newest one is the last. The
    // reference must not outlive this pass, because the next draw may reallocate the vector.
    const quad& q = driver.quads.back();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(q[i].u, r.uv[i][0]) << r.mx << r.my << r.tr << " corner " << i;
      EXPECT_EQ(q[i].v, r.uv[i][1]) << r.mx << r.my << r.tr << " corner " << i;
    }
  }
}

// The colour travels in the matrices, not in the vertices: fill_rect passes no source and
// multiplies the colour into both the unlit and the lit matrix.
TEST(display_driver_defaults, fill_rect_draws_an_untextured_quad_in_the_colour) {
  calibration_driver driver;
  draw_state st;
  st.lit = color_matrix::diagonal(255, 128, 0);
  driver.fill_rect(box<float, 2>{{1.0f, 2.0f}, {3.5f, 4.0f}}, 0xFF804020u, st);
  ASSERT_EQ(driver.quads.size(), 1u);
  EXPECT_EQ(driver.sources[0], nullptr);
  EXPECT_EQ(driver.quads[0][2], (quad_vertex{3 * 65536 + 32768, 4 << 16, 0, 0}));
  // The colour acts first, then the state's matrices; its top byte does not count.
  EXPECT_EQ(driver.states[0].unlit.color_of_white(), 0x00804020u);
  // Green is 64 * 128 / 255 = 32 after truncation, red keeps its 128 because its factor is 255,
  // and blue is wiped out by the 0.
  EXPECT_EQ(driver.states[0].lit, color_matrix::diagonal(0x80, 0x40 * 128 / 255, 0));
}

// Two identical calls must log two warnings, so the message is not limited to the first
// occurrence. A clipped quad still reaches the driver unclipped, whereas a mesh is dropped after
// its warning.
TEST(display_driver_defaults, clipping_and_meshes_warn_on_every_call) {
  testing::recording_logger log;
  calibration_driver driver;
  const quad q{};
  driver.draw_quad(q, nullptr, draw_state(), box<int, 2>{{0, 0}, {1, 1}});
  driver.draw_quad(q, nullptr, draw_state(), box<int, 2>{{0, 0}, {1, 1}});
  EXPECT_EQ(driver.quads.size(), 2u);  // drawn whole
  driver.render_mesh(0, nullptr, 0, nullptr, nullptr, draw_state(), box<int, 2>{});
  EXPECT_EQ(driver.quads.size(), 2u);
  EXPECT_EQ(messages_with_line_ends(log),
            (std::vector<std::string>{"Clipping not implemented yet.\n", "Clipping not implemented yet.\n",
                                      "Mesh rendering not implemented yet.\n"}));
  EXPECT_EQ(log.snapshot()[0].first, log_level::wrn);
  EXPECT_TRUE(driver.read_pixels().empty());
}

// ---- Registry ----

TEST(render_driver_registry, lookup_is_by_exact_name) {
  const render_driver* first = render_driver_list();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "software");
  EXPECT_EQ(find_render_driver("software"), first);
  // Near misses must all fail: another version number, another case, a shortened name and an empty
  // one. A prefix or case-blind comparison would be caught here.
  EXPECT_EQ(find_render_driver("opengl2"), nullptr);
  EXPECT_EQ(find_render_driver("Software"), nullptr);
  EXPECT_EQ(find_render_driver("softwar"), nullptr);
  EXPECT_EQ(find_render_driver(""), nullptr);

  // The list links the object itself, which lives on this stack frame, so it has to be removed
  // before the test returns or later lookups would follow a dangling pointer. New drivers go to
  // the front, which is why the head changes and then goes back to first.
  render_driver extra{nullptr, "extra"};
  push_render_driver(extra);
  EXPECT_EQ(render_driver_list(), &extra);
  EXPECT_EQ(find_render_driver("extra"), &extra);
  remove_render_driver(extra);
  EXPECT_EQ(render_driver_list(), first);
  EXPECT_EQ(find_render_driver("extra"), nullptr);
}

// SDL's end empties the list; a second start in the same process finds both drivers again.
TEST(render_driver_registry, the_drivers_are_there_again_after_sdl_quits) {
  ASSERT_NE(find_render_driver("software"), nullptr);
  // Nothing registers the drivers again explicitly after this call, so they must be back by the
  // time the list is next asked for, with software at its head as before.
  run_quit_functions();
  ASSERT_NE(render_driver_list(), nullptr);
  EXPECT_STREQ(render_driver_list()->name, "software");
  EXPECT_NE(find_render_driver("opengl3"), nullptr);
}

}  // namespace
}  // namespace fenmoor::glasswing
