// Cost of drawing the phone with its home menu over a 1280 x 720 canvas, as ratios measured in the
// same run:
//
// - "frame_per_blit": one frame of the phone (picture, twelve keys with their labels, the menu)
//   divided by one blit of a 1280 x 720 bitmap onto the same canvas.
// - "fresh_labels_per_frame": laying out and drawing the twelve key labels afresh (as every frame did
//   before the phone kept them) divided by that frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "game_specific/phone/phone_overlay.hpp"
#include "glasswing/bitmap_data.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "tallow1/interaction/text_block.hpp"
#include "text_layout/font_library.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util_managed/resource_cache.hpp"

namespace {

using namespace fenmoor;
using namespace fenmoor::tallow;
using clock_type = std::chrono::steady_clock;

void start() {
  static const bool started = [] {
    if (!garbage_collector::get()) auto_init::initialize_all();
    const std::filesystem::path user = std::filesystem::temp_directory_path() / "velloran_phone_bench";
    std::filesystem::create_directories(user);
    config::set_folder(fs::native_path(user));
    fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
    auto& fonts = text_layout::font_library::instance();
    fonts.font_src = fs::project_path();
    fonts.font_src /= "font_src";
    fonts.font_maps = fs::project_path();
    fonts.font_maps /= "font_maps";
    static resource_cache sprites(fs::project_path());
    set_sprite_cache(&sprites);
    return true;
  }();
  (void)started;
}

void BM_phone_menu_frame(benchmark::State& state) {
  start();
  const gc_ptr<phone_overlay> phone = gc_new<phone_overlay>();
  glasswing::bitmap canvas(1280, 720);
  canvas.data()->allocate_pixels();
  glasswing::bitmap full(1280, 720);
  full.data()->allocate_pixels();
  const glasswing::draw_context context(canvas);
  glasswing::push_draw_context(context);
  phone->draw(context);  // loads the picture, sprites and fonts
  double frame = 0, blit = 0, labels = 0;
  for (auto _ : state) {
    auto at = clock_type::now();
    phone->draw(context);
    frame += std::chrono::duration<double>(clock_type::now() - at).count();
    at = clock_type::now();
    context.draw(full);
    blit += std::chrono::duration<double>(clock_type::now() - at).count();
    at = clock_type::now();
    for (const char* label : {"1 OK", "2", "3 Cancel", "4", "5", "6", "7", "8", "9", "*", "0", "#"}) {
      text_block block(istring(label), small_text_format(false, 0xffffff), false, {0, 0});
      glasswing::draw_context c = context;
      c.scale2();
      block.draw(c);
    }
    labels += std::chrono::duration<double>(clock_type::now() - at).count();
  }
  glasswing::pop_draw_context();
  state.counters["frame_per_blit"] = frame / blit;
  state.counters["fresh_labels_per_frame"] = labels / frame;
}
BENCHMARK(BM_phone_menu_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
