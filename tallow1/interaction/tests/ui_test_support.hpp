#pragma once
// Shared set-up of the user-interface tests: the demo data as the project path (its font maps use
// Debian's DejaVu fonts), a settings store of the test's own, and helpers that look at pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/serialization/tests/object_streams.hpp"
#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "core/serialization/serializer.hpp"
#include "glasswing/bitmap.hpp"
#include "glasswing/bitmap_data.hpp"
#include "glasswing/display_config.hpp"
#include "glasswing/render_driver.hpp"
#include "glasswing/software/sw_driver.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/input.hpp"
#include "tallow1/interaction/input_bindings.hpp"
#include "tallow1/interaction/tests/input_test_support.hpp"
#include "text_layout/font_library.hpp"
#include "util/config.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::testing {

// The demo data as the project path, and the font library over its fonts: the library is
// process-wide, so it is pointed there whatever built it first.
inline void use_demo_data_and_fonts() {
  fs::set_project_path(fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo"));
  auto& fonts = text_layout::font_library::instance();
  fonts.clear();
  fonts.font_src = fs::project_path();
  fonts.font_src /= "font_src";
  fonts.font_maps = fs::project_path();
  fonts.font_maps /= "font_maps";
}

class ui_data {
public:
  ui_data() {
    // Fonts and font maps are collected objects.
    if (!garbage_collector::get()) auto_init::initialize_all();
    config::reset_for_testing();
    std::filesystem::create_directories(folder_.path() / "user");
    config::set_folder(fs::native_path(folder_.path() / "user"));
    config::get("dyslexic-font");  // loads the (empty) store
    use_demo_data_and_fonts();
    previous_scale_ = draw_scale;
    draw_scale = boost::rational<int>(1, 1);
    input_sys::reset_for_testing();
    // The keyboard with its default bindings, so that action tags name keys.
    EXPECT_TRUE(input_sys::testing::sdl_running());
    input_sys::devices[-1] = make_keyboard();
    input_sys::load_bindings(qstring("keyboard"));
  }
  ~ui_data() {
    draw_scale = previous_scale_;
    input_sys::reset_for_testing();
    text_layout::font_library::instance().clear();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
  }

private:
  fs::testing::temp_folder folder_;
  boost::rational<int> previous_scale_;
};

// Writes an object as a saved stream in the given mode, and reads one back.
using ::fenmoor::stream_testing::read_stream;
using ::fenmoor::stream_testing::write_stream;

// Pixels of the bitmap with some opacity.
inline int opaque_pixels(const glasswing::bitmap& b) {
  if (b.empty()) return 0;
  b.data()->allocate_pixels();
  const glasswing::pixel_array& p = b.data()->pixels;
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (glasswing::alpha_of(p(x, y)) != 0) ++n;
  return n;
}

// A transparent canvas.
inline glasswing::bitmap blank_canvas(int w, int h) {
  glasswing::bitmap b(w, h);
  b.data()->allocate_pixels();
  return b;
}

// A software display under another driver name, so that there is a second driver to switch to.
inline std::unique_ptr<glasswing::display_impl> make_test_driver(const glasswing::display_settings& s) {
  return std::make_unique<glasswing::software_driver::sw_display_impl>(s);
}

// A render driver registered for the lifetime of the object.
struct scoped_driver {
  glasswing::render_driver entry;
  scoped_driver(glasswing::driver_factory f, const char* name) : entry{f, name} {
    glasswing::push_render_driver(entry);
  }
  ~scoped_driver() { glasswing::remove_render_driver(entry); }
};

// Reads the blocks of a script text into the achievement table, each introduced by the word
// "achievement".
inline void load_achievements(const std::string& text) {
  const token_list tokens = tokenize(text, qstring("achievements.txt"));
  token_scanner scanner(tokens);
  while (!scanner.at_end()) {
    scanner.expect_keyword("achievement");
    read_achievement_block(scanner);
  }
}

}  // namespace fenmoor::tallow::testing
