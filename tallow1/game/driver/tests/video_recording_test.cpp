/*
 * Records frames into a temporary folder through the recorder's own calls, then checks which files
 * appear and what pixels they decode to. The fixture gives the game shell a data folder and a
 * clock that stands still, so folder names are predictable and two recordings made in one test get
 * the same time. The shell's functions take no arguments, so the folder reaches them through a
 * variable that lives outside the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/video_recording.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/image/webp.hpp"

namespace fenmoor::tallow::test {
namespace {

fs::path user_data;
const fs::path& user_data_path() { return user_data; }
std::string fixed_time() { return "2026-12-14T06:20:33"; }

class video_recording_test : public ::testing::Test {
protected:
  void SetUp() override {
    user_data = fs::native_path(folder.path());
    game::set_game_shell({nullptr, "", &user_data_path, &fixed_time});
    // The recorder's state is static and outlives a test, so a folder chosen earlier would
    // otherwise be kept here.
    game::end_video_recording();
  }
  void TearDown() override {
    game::end_video_recording();
    game::set_game_shell({});
    user_data = fs::path();
  }
  std::vector<std::string> files() const {
    // The listing reads the disk directly, so frames still held by the fs layer must be written
    // out first.
    fs::flush_all_archives();
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
      found.push_back(std::filesystem::relative(e.path(), folder.path()).string());
    // Directory iteration has no fixed order; sorted, the list can be compared with a literal one.
    std::sort(found.begin(), found.end());
    return found;
  }
  fs::testing::temp_folder folder;
};

TEST(video_time_text, iso_text_becomes_a_file_name) {
  EXPECT_EQ(game::file_time_text("2026-12-14T06:20:33"), "2026-12-14_06h20m33");
  EXPECT_EQ(game::file_time_text("2026-12-14T06:20:33.125"), "2026-12-14_06h20m33.125");
  EXPECT_EQ(game::file_time_text("2026-12-14"), "2026-12-14");
}

TEST_F(video_recording_test, frames_go_to_a_new_folder_per_recording_and_none_without_frames) {
  // A recording that ends without frames leaves nothing.
  game::end_video_recording();
  EXPECT_TRUE(files().empty());
  glasswing::bitmap drawn = glasswing::bitmap::from_pixels(glasswing::pixel_array(box<int, 2>{{0, 0}, {4, 3}}, 0x00102030u));
  game::store_video_frame(drawn);
  game::store_video_frame(glasswing::bitmap(4, 3));  // no pixel data: transparent black
  EXPECT_EQ(game::recorded_frame_count(), 2u);
  game::end_video_recording();
  game::store_video_frame(drawn);  // the same second: the next counter
  EXPECT_EQ(files(), (std::vector<std::string>{
                         "video_2026-12-14_06h20m33s1", "video_2026-12-14_06h20m33s1/frame0000.webp",
                         "video_2026-12-14_06h20m33s1/frame0001.webp", "video_2026-12-14_06h20m33s2",
                         "video_2026-12-14_06h20m33s2/frame0000.webp"}));
  const auto read = [&](const char* name) {
    fs::path p = user_data;
    p /= name;
    return decode_webp(p.read());
  };
  const auto blank = read("video_2026-12-14_06h20m33s1/frame0001.webp");
  EXPECT_EQ(blank.bounds().max, (vector<int, 2>{4, 3}));
  // The high byte counts transparency: 0xFF here is fully transparent, while the drawn frame's
  // 0x00 is opaque.
  EXPECT_EQ((blank[{0, 0}]), 0xFF000000u);
  EXPECT_EQ((read("video_2026-12-14_06h20m33s2/frame0000.webp")[{3, 2}]), 0x00102030u);
}

}  // namespace
}  // namespace fenmoor::tallow::test
