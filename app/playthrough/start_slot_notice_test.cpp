// The program started with "--load-slot" on a slot whose saved game does not load: it ends on the
// title screen, and the frame it shows there tells the player why, as the title reached from the
// load window does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/playthrough/playthrough.hpp"
#include "glasswing/bitmap_data.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/test_output.hpp"

namespace fenmoor::app_testing {
namespace {

namespace stdfs = std::filesystem;

// The tick whose frame is kept: the title's notice has faded in.
constexpr int shown_tick = 60;

// The kept frame of a run from the title screen, with the given arguments.
glasswing::bitmap title_frame(const stdfs::path& config, const stdfs::path& work,
                              const std::vector<std::string>& arguments) {
  playthrough_plan plan;
  plan.arguments = arguments;
  plan.input.wait(shown_tick + 10).quit();
  plan.frame_ticks = {shown_tick};
  const playthrough_result r = play(plan, config, work);
  EXPECT_EQ(r.status, 0) << r.error_log;
  EXPECT_EQ(r.frames.size(), 1u) << r.console;
  return r.frames.empty() ? glasswing::bitmap() : r.frames.front();
}

// The rows in which two frames of the same size differ, as [first, last]; {-1, -1} for none.
std::pair<int, int> differing_rows(const glasswing::bitmap& a, const glasswing::bitmap& b) {
  std::pair<int, int> rows{-1, -1};
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.data()->pixels(x, y) != b.data()->pixels(x, y)) {
        if (rows.first < 0) rows.first = y;
        rows.second = y;
        break;
      }
  return rows;
}

TEST(start_slot_notice, a_slot_that_does_not_load_leaves_its_notice_on_the_title_screen) {
  const fs::testing::temp_folder root;
  const stdfs::path config = root.path() / "config";
  stdfs::create_directories(config / "Velloran" / "shared");
  std::ofstream(config / "Velloran" / "config")
      << "display.driver=software\ndisplay.full_screen=false\ndisplay.window_res=1024x720\n";

  // The title screen as it shows without a notice.
  const glasswing::bitmap plain = title_frame(config, root.path() / "plain", {});

  // A slot whose header reads but whose body is no saved game.
  tallow::saved_game record;
  record.slot = 1;
  record.thumbnail = tallow::game::make_thumbnail(glasswing::bitmap());
  std::ofstream(config / "Velloran" / "shared" / record.file_name(), std::ios::binary)
      << record.file_bytes("[ 'savegame', 142, :player &0 \"nonsense");
  const glasswing::bitmap failed = title_frame(config, root.path() / "failed", {"--load-slot=1"});
  ASSERT_TRUE(plain.width() > 0 && failed.width() == plain.width() && failed.height() == plain.height());
  const stdfs::path picture = fenmoor::testing::beside_test_program("start_slot_notice.png");
  tallow::testing::write_png(failed, picture.string());
  fenmoor::testing::say_where("The title screen after the failed load", picture);

  // The same title screen, with the notice's line of text under the title's picture, in the lower
  // half of the screen.
  const auto [first, last] = differing_rows(plain, failed);
  ASSERT_GE(first, 0) << "no notice on the title screen";
  EXPECT_GT(first, plain.height() / 2);
  EXPECT_LT(last - first, plain.height() / 8);
}

}  // namespace
}  // namespace fenmoor::app_testing
