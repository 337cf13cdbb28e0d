#pragma once
// Helpers of the display tests: SDL's video subsystem on a chosen driver, a project folder holding
// the window icon, a scene drawn through a draw context, and a PNG writer for pictures a person
// looks at.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/display.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/pixel.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/libs/sdl/tests/dummy_drivers.hpp"

namespace fenmoor::glasswing::testing {

// Runs SDL's video subsystem on the named driver, restarting it (and closing the display) when
// another driver runs. False when SDL cannot start that driver.
inline bool use_video_driver(const char* name) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    const char* current = SDL_GetCurrentVideoDriver();
    if (current && std::strcmp(current, name) == 0) return true;
    close_display();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The hint outranks the SDL_VIDEO_DRIVER the test runner sets for everything else.
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, name, SDL_HINT_OVERRIDE);
  forget_desktop_size();
  return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

// The bytes of a ".bitmap" file.
inline std::string bitmap_file_bytes(int w, int h, std::uint32_t color) {
  std::string bytes("Kelomira bitmap", 15);
  bytes.push_back('\0');
  const auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(0);
  put(static_cast<std::uint32_t>(w));
  put(static_cast<std::uint32_t>(h));
  for (int i = 0; i < w * h; ++i) put(color);
  return bytes;
}

// A project folder with "bitmaps/window_icon.bitmap", and a settings store of its own, for the
// length of a test.
class display_environment {
public:
  display_environment() {
    folder_.put("data/bitmaps/window_icon.bitmap", bitmap_file_bytes(16, 16, 0x00C08040u));
    fs::set_project_path(fs::native_path(folder_.path() / "data"));
    config::reset_for_testing();
    std::filesystem::create_directories(folder_.path() / "user");
    config::set_folder(fs::native_path(folder_.path() / "user"));
  }
  ~display_environment() {
    close_display();
    fs::flush_all_archives();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
  }
  display_environment(const display_environment&) = delete;
  display_environment& operator=(const display_environment&) = delete;

  const fs::testing::temp_folder& folder() const { return folder_; }

private:
  fs::testing::temp_folder folder_;
};

// An opaque RGB file of the bitmap's colour pixels.
inline bool write_png(const bitmap& b, const std::string& file) {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height()) * 3);
  b.data()->allocate_pixels();
  const pixel_array& p = b.data()->pixels;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t w = p(x, y);
      rgb.push_back(static_cast<unsigned char>(red_of(w)));
      rgb.push_back(static_cast<unsigned char>(green_of(w)));
      rgb.push_back(static_cast<unsigned char>(blue_of(w)));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(b.width());
  image.height = static_cast<png_uint_32>(b.height());
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// A 16 x 16 ball: shaded, transparent outside, with a translucent rim.
inline bitmap test_ball() {
  pixel_array a(box<int, 2>{{0, 0}, {16, 16}}, transparent_pixel);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5, d = std::sqrt(dx * dx + dy * dy);
      if (d > 8) continue;
      const std::uint32_t alpha = d > 7 ? 128 : 255;
      const double shade = 1.0 - 0.6 * std::hypot(x - 5.0, y - 5.0) / 12.0;
      const auto ch = [&](double c) { return static_cast<std::uint32_t>(c * shade * alpha); };
      a(x, y) = ((255 - alpha) << 24) | (ch(0.95) << 16) | (ch(0.55) << 8) | ch(0.2);
    }
  }
  return bitmap::from_image(a);
}

// A 32 x 32 checkerboard with a red first column, to show orientation.
inline bitmap test_checker() {
  pixel_array a(box<int, 2>{{0, 0}, {32, 32}});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) a(x, y) = x < 4 ? 0x00E02020 : (((x / 4) + (y / 4)) % 2 ? 0x00F0F0F0 : 0x00305090);
  return bitmap::from_image(a);
}

inline quad turned_square(float cx, float cy, float half, float angle, int texels) {
  quad q;
  const float c = std::cos(angle), s = std::sin(angle);
  const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  const int uv[4][2] = {{0, 0}, {texels, 0}, {texels, texels}, {0, texels}};
  for (std::size_t i = 0; i < 4; ++i) {
    const float x = cx + corners[i][0] * c - corners[i][1] * s, y = cy + corners[i][0] * s + corners[i][1] * c;
    q[i] = {static_cast<std::int32_t>(x * 65536), static_cast<std::int32_t>(y * 65536), uv[i][0] << 16, uv[i][1] << 16};
  }
  return q;
}

// Draws a scene through the given context (its origin is the scene's top-left; the scene is
// 640 x 400 units): an opaque sky, ground, a light pool with lit and unlit sprites, straight,
// scaled, mirrored and turned bitmaps, textured and flat quads (the quads in the target's own
// pixels, offset by the context's translation), and outlines. Every target pixel inside the scene
// is covered by an opaque fill first, so that targets with different clear colours agree.
inline void draw_test_scene(const draw_context& base) {
  push_draw_context(base);
  for (int y = 0; y < 400; y += 8) {
    const std::uint32_t v = static_cast<std::uint32_t>(30 + y / 4);
    fill_box(box<int, 2>{{0, y}, {640, y + 8}}, (v / 2 << 16) | (v << 8) | std::min(255u, v * 2));
  }
  fill_box(box<int, 2>{{0, 320}, {640, 400}}, 0x00303828);
  {
    draw_context c = current_draw_context();
    c.clip(box<int, 2>{{360, 220}, {600, 400}});
    c.fill(0x00FFFFFF, blend_light_add);
  }
  const bitmap ball = test_ball();
  const color_matrix night(std::array<std::int16_t, 12>{40, 0, 0, 0, 0, 50, 0, 0, 0, 0, 120, 0});
  for (int i = 0; i < 16; ++i) {
    draw_context c = current_draw_context();
    c.transform_colors(night, color_matrix::identity());
    c.translate(vector<int, 2>{40 + i * 36, 290});
    c.draw(ball);
  }
  const bitmap board = test_checker();
  {
    draw_context c = current_draw_context();
    c.translate(vector<int, 2>{16, 16});
    c.blit(board, blend_over);
    c.translate(vector<int, 2>{48, 0});
    c.scale2();
    c.blit(board, blend_over);
  }
  bitmap::draw_flipped(board, {140 * 256, 16 * 256}, {32 * 256, 32 * 256}, 1, color_matrix::identity());
  bitmap::draw_flipped(board, {190 * 256, 16 * 256}, {48 * 256, 48 * 256}, 4, color_matrix::identity());
  const draw_context now = current_draw_context();
  const float ox = now.translation.x, oy = now.translation.y;
  for (int i = 0; i < 5; ++i)
    now.target->render_quad(turned_square(ox + 300.0f + 52.0f * i, oy + 60.0f, 20.0f, 0.3f * (i + 1), 32), &board,
                            now.state);
  draw_state glass = now.state;
  glass.alpha = 110;
  glass.unlit = glass.lit = color_matrix::diagonal(90, 200, 255);
  now.target->render_quad(turned_square(ox + 120.0f, oy + 190.0f, 50.0f, 0.5f, 0), nullptr, glass);
  draw_state glow = now.state;
  glow.mode = blend_add;
  glow.alpha = 90;
  glow.unlit = glow.lit = color_matrix::diagonal(255, 160, 60);
  now.target->render_quad(turned_square(ox + 480.0f, oy + 190.0f, 36.0f, 0.785f, 0), nullptr, glow);
  now.target->render_quad_clipped(turned_square(ox + 260.0f, oy + 200.0f, 40.0f, 0.2f, 32), &board, now.state,
                                  box<int, 2>{{static_cast<int>(ox) + 230, static_cast<int>(oy) + 170},
                                              {static_cast<int>(ox) + 290, static_cast<int>(oy) + 230}});
  draw_outline_rect(4, 4, 632, 392);
  outline_box_fine(box<int, 2>{{360 * 256, 220 * 256}, {600 * 256, 320 * 256}}, 0x00FFD040);
  pop_draw_context();
}

}  // namespace fenmoor::glasswing::testing
