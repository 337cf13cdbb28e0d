// The real game played by the same input on both display drivers, "software" and "opengl3", in a
// window of a real X display (under Xvfb in the test script, where GL is Mesa's llvmpipe); chosen
// frames are kept whole as they are presented and compared pixel by pixel. Skipped without an X
// display, or when the display offers no OpenGL 3 context (the game then falls back to software).
//
// A scene passes when at most 0.5 % of its pixels differ by more than 8 in a colour channel. Two
// differences are by design and are measured around: only the software driver draws the rippled
// reflection in the bands the game asks to reflect (the ground below the meadow, the cave's pool,
// the floor of the depths; the OpenGL driver draws none), so those bands are left out; and GL
// filters pictures drawn smaller than they are linearly where the software raster takes the
// nearest texel (the stars of the title's picture, the phone's outline and keys, and the arcade's
// maze, whose walls and dots shrink to half size), which is why the phone and the arcade have limits
// of their own (all of the phone scene's differences lie on the phone).
// Elsewhere the two rasterizers differ by rounding alone: blends, the light map's mix and the edges
// of glyphs differ by a few steps in a channel. Each scene's figures are printed; on a failure the
// two pictures and a difference picture (red beyond the tolerance, grey within it, dark blue the
// reflection bands, the software picture dimmed elsewhere) are saved beside the test binary as
// "driver_<scene>_software.png", "driver_<scene>_opengl3.png" and "driver_<scene>_difference.png".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/playthrough/playthrough.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::app_testing {
namespace {

namespace stdfs = std::filesystem;

constexpr int channel_tolerance = 8;

struct scene {
  const char* name;
  int tick;  // the frame drawn after this tick
  // The share of the compared pixels that may differ by more than the tolerance.
  double allowed_percent = 0.5;
};

struct scene_run {
  const char* name;
  std::string input;
  std::vector<scene> scenes;
};

const std::vector<scene_run>& scene_runs() {
  static const std::vector<scene_run> runs{
      // The title screen, its menu, the load window and the settings menu.
      {"menus",
       R"(
# The menu opens on the first key; the next keys bring the load window, back to the menu and on to
# "Settings".
wait 60
tap Z 40
tap Down 20
tap Z 60
tap Escape 40
tap Up 20
tap Z 60
)",
       {{"title_menu", 70}, {"load_window", 130}, {"settings", 280}}},
      // The meadow (sky, the void west of the level, the reflection band), the dark cave with its
      // lamp, and the phone on its post in the depths with its menu and the arcade game.
      {"phone",
       std::string(route_to_the_lever) + R"(
# On to the phone's post and use it; its menu's fourth entry is the arcade game, played a little.
hold Right 58
wait 10
tap Up 40
tap Down 20
tap Down 20
tap Down 20
tap Z 60
hold Right 30
wait 60
)",
       {{"meadow", 270}, {"cave", 630}, {"phone", 1010, 1.0}, {"arcade", 1190, 2.5}}},
      // On along the depths into the old arena, where the champion speaks.
      {"arena",
       std::string(route_to_the_lever) + route_to_the_gallery + "wait 20\nhold Right 200\nwait 100\n",
       {{"speech_bubble", 1535}}},
  };
  return runs;
}

// Plays a run on a driver in a fresh user folder below `base` and returns its frames.
playthrough_result play_on(const scene_run& run, const std::string& driver, const stdfs::path& base) {
  const stdfs::path config = base / (std::string(run.name) + "_" + driver);
  stdfs::create_directories(config / "Velloran");
  std::ofstream(config / "Velloran" / "config")
      << "display.driver=" << driver << "\ndisplay.full_screen=false\ndisplay.window_res=1024x720\n"
      << "display.show_fps=true\n";
  playthrough_plan plan;
  plan.input = input_script::parse(run.input);
  plan.opengl = true;  // SDL's x11 video driver for both: only the display driver differs
  for (const scene& s : run.scenes) plan.frame_ticks.push_back(s.tick);
  plan.tick_limit = plan.input.end_tick() + 10;
  return play(plan, config, base / (std::string(run.name) + "_" + driver + "_work"));
}

// The last lines of a run's trace, for a failure message.
std::string last_lines(const std::string& trace, std::size_t lines = 5) {
  std::size_t at = trace.size();
  for (std::size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = trace.rfind('\n', at - 1);
  return at == std::string::npos ? trace : trace.substr(at);
}

struct difference_figures {
  int compared = 0;  // pixels outside the reflection bands
  int beyond = 0;    // of those, pixels with a channel differing by more than the tolerance
  int largest = 0;
  glasswing::bitmap picture;
};

difference_figures compare(const glasswing::bitmap& a, const glasswing::bitmap& b,
                           const std::vector<box<int, 2>>& reflections) {
  difference_figures f;
  f.picture = glasswing::bitmap(a.width(), a.height());
  f.picture.data()->allocate_pixels();
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (std::any_of(reflections.begin(), reflections.end(),
                      [&](const box<int, 2>& r) { return r.contains({x, y}); })) {
        f.picture.data()->pixels(x, y) = 0x000060u;
        continue;
      }
      ++f.compared;
      const std::uint32_t p = a.data()->pixels(x, y), q = b.data()->pixels(x, y);
      int d = 0;
      for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
      f.largest = std::max(f.largest, d);
      std::uint32_t shown = (p >> 2) & 0x3F3F3Fu;
      if (d > channel_tolerance) {
        ++f.beyond;
        shown = 0xFF0000u;
      } else if (d > 0) {
        shown = 0x808080u;
      }
      f.picture.data()->pixels(x, y) = shown;
    }
  }
  return f;
}

TEST(driver_comparison, the_game_draws_the_same_scenes_on_both_drivers) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) GTEST_SKIP() << "no X display (DISPLAY is not set) for the opengl3 driver";
  const fs::testing::temp_folder root;
  for (const scene_run& run : scene_runs()) {
    SCOPED_TRACE(run.name);
    const playthrough_result gl = play_on(run, "opengl3", root.path());
    ASSERT_EQ(gl.status, 0) << gl.error_log;
    if (gl.log.find("Opened display with driver 'opengl3'.") == std::string::npos)
      GTEST_SKIP() << "no OpenGL 3 context on this display: the game fell back to the software driver";
    const playthrough_result sw = play_on(run, "software", root.path());
    ASSERT_EQ(sw.status, 0) << sw.error_log;
    ASSERT_NE(sw.log.find("Opened display with driver 'software'."), std::string::npos);
    ASSERT_EQ(gl.frames.size(), run.scenes.size()) << "opengl3 run, last ticks:\n" << last_lines(gl.trace);
    ASSERT_EQ(sw.frames.size(), run.scenes.size()) << "software run, last ticks:\n" << last_lines(sw.trace);
    for (std::size_t i = 0; i < run.scenes.size(); ++i) {
      const std::string name = run.scenes[i].name;
      const glasswing::bitmap& a = sw.frames[i];
      const glasswing::bitmap& b = gl.frames[i];
      ASSERT_EQ(a.size(), b.size()) << name;
      ASSERT_GT(a.width() * a.height(), 0) << name;
      ASSERT_EQ(sw.frame_reflections.size(), run.scenes.size());
      const difference_figures f = compare(a, b, sw.frame_reflections[i]);
      ASSERT_GT(f.compared, 0) << name;
      const double percent = 100.0 * f.beyond / f.compared;
      std::printf("scene %-14s %6.3f %% of %d pixels differ by more than %d (largest difference %d); %d pixels of "
                  "reflection bands left out\n",
                  name.c_str(), percent, f.compared, channel_tolerance, f.largest,
                  a.width() * a.height() - f.compared);
      ::testing::Test::RecordProperty("percent_" + name, std::to_string(percent));
      const double allowed = run.scenes[i].allowed_percent;
      EXPECT_LE(percent, allowed) << name << ": see driver_" << name << "_*.png beside the test";
      if (percent > allowed) {
        tallow::testing::write_png(a, "driver_" + name + "_software.png");
        tallow::testing::write_png(b, "driver_" + name + "_opengl3.png");
        tallow::testing::write_png(f.picture, "driver_" + name + "_difference.png");
      }
    }
  }
}

}  // namespace
}  // namespace fenmoor::app_testing
