// The run wrapper inside the test process, with game functions that the real game cannot be made to
// run: ones that quit, fail or return a status of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/profiler.hpp"
#include "app/run_main.hpp"
#include "app/user_folders.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/process.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

namespace stdfs = std::filesystem;
using fs::testing::slurp;
using fenmoor::testing::mask_time;

// The user-data folder is worked out once per process: every test here shares one, chosen with
// "--config-dir" before anything looks at the command line.
class user_folder_environment : public ::testing::Environment {
public:
  // Runs before the first test, so the arguments are in place when the folder is first asked for.
  void SetUp() override {
    root_.emplace();
    command_line_arguments = {"app_tests", "--config-dir=" + (root_->path() / "cfg").string()};
  }
  // Ends the temporary folder's life here instead of leaving it to static destruction after main.
  void TearDown() override { root_.reset(); }
  // Valid only between SetUp and TearDown, because root_ is empty outside them. The "Velloran"
  // part is added by the program below the folder given on the command line.
  static stdfs::path folder() { return root_->path() / "cfg" / "Velloran"; }

private:
  static inline std::optional<fs::testing::temp_folder> root_;
};

// Registered during static initialization, so it is known before the tests are run. GoogleTest
// takes ownership of the object, which is why nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new user_folder_environment);

std::string log_text() { return mask_time(slurp(user_folder_environment::folder() / "log.txt")); }
std::string error_log_text() { return mask_time(slurp(user_folder_environment::folder() / "error_log.txt")); }

// What a run's log must end with when the game leaves no collectable objects behind. The "0
// objects" count is part of the match, so a leftover object fails the tests that use it.
const std::string shutdown_tail =
    "[T nfo] Shutting down...\n"
    "[T nfo] Uninitializing serializer...\n"
    "[T nfo] Uninitializing garbage collector...\n"
    "[T nfo] Collecting garbage, generation 3, 0 objects.\n"
    "[T nfo] All systems shut down.\n\n";

// The size check comes first because the subtraction is unsigned: 3 characters against a tail of 5
// would wrap to a huge position, and compare would throw.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(run_main, game_result_is_the_status_and_services_run_around_the_game) {
  // Leftover events would add a profiler report before the shutdown lines and break the exact log
  // comparison below.
  profile() = {};
  bool services_running = false;
  const int status = do_run_main([&] {
    // Sampled inside the game function, since both services are gone again once do_run_main
    // returns.
    services_running = garbage_collector::get() != nullptr && serialization_registry() != nullptr;
    // 7 differs from the 0 of a quit and the 1 of a failure, so it can only be the game's own
    // result.
    return 7;
  });
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(services_running);
  EXPECT_EQ(garbage_collector::get(), nullptr);
  EXPECT_EQ(serialization_registry(), nullptr);
  EXPECT_EQ(log_text(),
            "[T nfo] Initializing garbage collector...\n"
            "[T nfo] Initializing serializer...\n"
            "[T nfo] All systems initialized.\n\n" +
                shutdown_tail);

  // A second run in the same process starts the services again in the same order.
  EXPECT_EQ(do_run_main([] { return 0; }), 0);
  // rfind with position 0 tries only the start of the text, so a result of 0 means the log begins
  // with these lines.
  EXPECT_EQ(mask_time(slurp(user_folder_environment::folder() / "log.txt")).rfind(
                "[T nfo] Initializing garbage collector...\n[T nfo] Initializing serializer...\n", 0),
            0u);
}

TEST(run_main, quit_request_shuts_down_and_is_a_normal_end) {
  profile() = {};
  fenmoor::testing::cerr_capture console;
  // The return type is spelled out because a body that only throws would be deduced as void, not
  // the int status a game function gives.
  EXPECT_EQ(do_run_main([]() -> int { FENMOOR_THROW(quit_exception()); }), 0);
  EXPECT_TRUE(ends_with(log_text(), shutdown_tail)) << log_text();
  EXPECT_EQ(error_log_text(), "");
  EXPECT_EQ(console.text().find(" err]"), std::string::npos) << console.text();
}

TEST(run_main, failure_shuts_down_then_is_reported_with_a_non_zero_status) {
  profile() = {};
  fenmoor::testing::cerr_capture console;
  // The same shutdown as for a quit, but the exception becomes status 1.
  EXPECT_EQ(do_run_main([]() -> int { FENMOOR_THROW(error("the game fell over")); }), 1);
  EXPECT_TRUE(ends_with(log_text(), shutdown_tail)) << log_text();
  // Reported after the log files are closed: on the console only.
  const std::string text = console.text();
  const std::size_t down = text.find("All systems shut down.");
  const std::size_t report = text.find("the game fell over");
  // Both texts must be found before their order means anything: a missing report gives npos, the
  // largest value, and would pass the comparison below.
  EXPECT_NE(down, std::string::npos);
  EXPECT_NE(report, std::string::npos);
  EXPECT_LT(down, report);
}

TEST(run_main, profiler_report_comes_first_in_the_shutdown) {
  profile() = {};
  EXPECT_EQ(do_run_main([] {
              count_profile_event("level loads");
              return 0;
            }),
            0);
  // The shutdown tail is joined straight onto the event row, so no line may come between the
  // report and the shutdown. A search is used because the startup lines come first.
  EXPECT_NE(log_text().find("[T nfo] Profile data:\n"
                            "[T nfo]   The program was profiled for 0ms.\n"
                            "[T nfo]   Events:\n"
                            "[T nfo]     level loads                             1\n" +
                            shutdown_tail),
            std::string::npos)
      << log_text();
  // Clears the counted event so that it does not show up in a later report.
  profile() = {};
}

TEST(user_folders, config_dir_folder_and_its_file_system_paths) {
  const stdfs::path folder = user_folder_environment::folder();
  EXPECT_EQ(tallow::user_data_directory(), folder);
  EXPECT_TRUE(stdfs::is_directory(folder));
  EXPECT_EQ(tallow::user_data_path().to_string(), "ROOT" + folder.string());
  EXPECT_EQ(tallow::shared_data_path().to_string(), "ROOT" + folder.string() + "/shared");
  // Asking for the shared path must not create the folder.
  EXPECT_FALSE(stdfs::exists(folder / "shared"));
  // Writing through the path lands in the folder.
  (tallow::user_data_path() / "probe.txt").write("probe");
  // Flushed first, because slurp reads the real file and the write may still be held by the file
  // system layer.
  fs::flush_all_archives();
  EXPECT_EQ(slurp(folder / "probe.txt"), "probe");
}

}  // namespace
}  // namespace fenmoor
