// The display configuration keys: what load reads from the settings store, what save writes, and
// the round trip through the "config" file.

#include <gtest/gtest.h>

#include <string>

#include "glasswing/display_config.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow {
namespace {

// Both the settings store and the record behind display_config::instance() are process-wide, so
// the fixture gives each test a store in its own temporary folder and puts both back afterwards.
// Writes are queued, which is why the helpers flush before they touch or read the file.
class display_config_keys : public ::testing::Test {
protected:
  void SetUp() override { open_store(); }
  void TearDown() override {
    // Finishes queued writes while folder_ still exists; the member is destroyed only after
    // TearDown.
    fs::flush_all_archives();
    config::reset_for_testing();
    // Without this, values a test assigns would leak into the next one, and the first test expects
    // the untouched defaults here.
    display_config::instance() = display_config();
  }

  void open_store() {
    config::reset_for_testing();
    config::set_folder(fs::native_path(folder_.path()));
  }
  // An empty store: the file of earlier writes is gone.
  void fresh_store() {
    // A write still queued could otherwise bring the file back after its removal.
    fs::flush_all_archives();
    // Removing a file that does not exist is no error, so this also works before anything has been
    // written.
    std::filesystem::remove(folder_ / "config");
    open_store();
  }
  // The file as written, once every queued write is done.
  std::string file() {
    fs::flush_all_archives();
    return fs::testing::slurp(folder_ / "config");
  }

  fs::testing::temp_folder folder_;
};

TEST_F(display_config_keys, defaults_before_and_after_loading_nothing) {
  const display_config before;
  EXPECT_EQ(before.driver, "software");
  EXPECT_EQ(before.full_screen, 0);
  EXPECT_EQ(before.brightness, 1.0f);
  EXPECT_EQ(display_config::instance(), before);

  display_config c;
  // With no keys stored, load puts in its own defaults, which differ from the constructor's: the
  // driver goes from "software" to "opengl3" and full_screen from 0 to 1.
  c.load();
  EXPECT_EQ(c.driver, "opengl3");
  EXPECT_EQ(c.full_screen, 1);
  EXPECT_EQ(c.maximized, 0);
  EXPECT_EQ(c.colorblind, 0);
  EXPECT_EQ(c.brightness, 1.0f);
  EXPECT_EQ(c.screen_res, (vector<int, 2>{0, 0}));
  EXPECT_EQ(c.window_res, (vector<int, 2>{0, 0}));
}

TEST_F(display_config_keys, stored_values_read_as) {
  // One key's text with the whole record expected from it, so a key that changes a field other
  // than its own fails too.
  struct row {
    const char* key;
    const char* text;
    std::string driver;
    int full_screen, maximized, colorblind;
    float brightness;
    vector<int, 2> screen_res, window_res;
  };
  // Text that cannot be parsed gives the key's default. Brightness is stored in 1/256 steps and is
  // not clamped at zero: 128 reads as 0.5 and -64 as -0.25.
  const row rows[] = {
      {"display.driver", "opengl2", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.driver", "", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.driver", "software", "software", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.driver", "vulkan", "vulkan", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},  // kept; the display falls back
      {"display.full_screen", "off", "opengl3", 0, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.full_screen", "maybe", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.maximized", "yes", "opengl3", 1, 1, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.colorblind", "1", "opengl3", 1, 0, 1, 1.0f, {0, 0}, {0, 0}},
      {"display.brightness", "128", "opengl3", 1, 0, 0, 0.5f, {0, 0}, {0, 0}},
      {"display.brightness", "bright", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.brightness", "-64", "opengl3", 1, 0, 0, -0.25f, {0, 0}, {0, 0}},
      {"display.screen_res", "default", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.screen_res", "1600x900", "opengl3", 1, 0, 0, 1.0f, {1600, 900}, {0, 0}},
      {"display.screen_res", "wide", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
      {"display.window_res", "1024x700", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {1024, 700}},
      {"display.window_res", "default", "opengl3", 1, 0, 0, 1.0f, {0, 0}, {0, 0}},
  };
  for (const row& r : rows) {
    // Drops the key set by the row before, which would otherwise still be read.
    fresh_store();
    config::set(r.key, r.text);
    display_config c;
    c.load();
    const std::string what = std::string(r.key) + "=" + r.text;
    EXPECT_EQ(c.driver, r.driver) << what;
    EXPECT_EQ(c.full_screen, r.full_screen) << what;
    EXPECT_EQ(c.maximized, r.maximized) << what;
    EXPECT_EQ(c.colorblind, r.colorblind) << what;
    EXPECT_EQ(c.brightness, r.brightness) << what;
    EXPECT_EQ(c.screen_res, r.screen_res) << what;
    EXPECT_EQ(c.window_res, r.window_res) << what;
  }
}

TEST_F(display_config_keys, save_writes_the_process_wide_record) {
  display_config& global = display_config::instance();
  global.driver = "software";
  global.full_screen = 0;
  global.maximized = 1;
  global.colorblind = 0;
  // 0.9999 * 256 is about 255.97 and is written as 255, so rounding instead of truncating would
  // show up as 256.
  global.brightness = 0.9999f;
  global.screen_res = {0, 0};
  global.window_res = {1280, 640};

  display_config local;  // save ignores the record it is called through
  local.driver = "opengl3";
  (void)config::get("display.driver");  // the store's first read, which creates the missing file
  // Gets the write that creates the file out of the way before the logger starts, so that the
  // count below covers save alone.
  fs::flush_all_archives();
  fenmoor::testing::recording_logger log;
  local.save();
  fs::flush_all_archives();
  EXPECT_EQ(log.count(log_level::nfo, "Writing file (asynchronously)"), 1) << "one write for the record";
  // Compares the whole file, which pins the key order and the spelling of switches as true or
  // false, although load also takes words such as "off" and "yes".
  EXPECT_EQ(file(),
            "display.brightness=255\n"
            "display.colorblind=false\n"
            "display.driver=software\n"
            "display.full_screen=false\n"
            "display.maximized=true\n"
            "display.screen_res=default\n"
            "display.window_res=1280x640\n");

  global.brightness = 0.5f;
  global.screen_res = {1920, 1080};
  display_config::save();
  const std::string text = file();
  EXPECT_NE(text.find("display.brightness=128\n"), std::string::npos);
  EXPECT_NE(text.find("display.screen_res=1920x1080\n"), std::string::npos);
}

TEST_F(display_config_keys, round_trip_through_the_file) {
  display_config& global = display_config::instance();
  global.driver = "software";
  global.full_screen = 1;
  global.maximized = 0;
  global.colorblind = 1;
  // 0.75 is exactly 192/256, so it survives storage and the records can be compared for equality.
  global.brightness = 0.75f;
  global.screen_res = {1600, 900};
  global.window_res = {800, 600};
  display_config::save();
  // The reopened store could otherwise read the file before the queued write reached it.
  fs::flush_all_archives();

  open_store();  // a fresh start reads the file again
  display_config read;
  read.load();
  EXPECT_EQ(read, global);

  // Values that do not survive unchanged: 0 x 0 screen sizes go through "default", and a
  // brightness keeps only 1/256 steps.
  global.screen_res = {0, 0};
  // 0.30 * 256 is 76.8, stored as 76 and read back as 0.296875.
  global.brightness = 0.30f;
  display_config::save();
  fs::flush_all_archives();
  open_store();
  // The record still holds 1600 x 900 from the first load, so the zeros below show that "default"
  // overwrites a field instead of leaving it alone.
  read.load();
  EXPECT_EQ(read.screen_res, (vector<int, 2>{0, 0}));
  EXPECT_EQ(read.brightness, 76.0f / 256.0f);
}

TEST(display_config_brightness, stored_as_a_truncated_int) {
  EXPECT_EQ(stored_brightness(1.0f), 256);
  EXPECT_EQ(stored_brightness(0.9999f), 255);
  EXPECT_EQ(stored_brightness(-0.001f), 0);  // toward zero
  EXPECT_EQ(stored_brightness(-0.25f), -64);
  // The product is far beyond the int range and is held at the largest int; a plain cast of such a
  // float would be undefined behaviour.
  EXPECT_EQ(stored_brightness(1e30f), 2147483647);
}

}  // namespace
}  // namespace fenmoor::tallow
