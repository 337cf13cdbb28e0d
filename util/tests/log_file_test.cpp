#include "util/log_file.hpp"

#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace fenmoor {
namespace {

using fs::testing::slurp;
using fs::testing::temp_folder;
using fenmoor::testing::mask_time;

// One run of the program as far as the log files are concerned: the two files live for the run.
void run(const temp_folder& folder, const std::string& tag) {
  log_file log(folder / "log.txt", log_level::nfo);
  log_file errors(folder / "error_log.txt", log_level::err);
  EXPECT_TRUE(log.registered() && errors.registered());
  write_log(log_level::dbg, tag + " debug");
  write_log(log_level::wrn, tag + " warning");
  write_log(log_level::err, tag + " error");
  write_log(log_level::crt, tag + " critical");
}

TEST(LogFile, EachFileHoldsTheLastRunFromItsLevelUp) {
  temp_folder folder;
  fenmoor::testing::cerr_capture console;
  run(folder, "first");
  run(folder, "second");
  write_log(log_level::err, "after the run");

  EXPECT_EQ(mask_time(slurp(folder / "log.txt")),
            "[T wrn] second warning\n[T err] second error\n[T crt] second critical\n");
  EXPECT_EQ(mask_time(slurp(folder / "error_log.txt")), "[T err] second error\n[T crt] second critical\n");
  // Standard error has every level, coloured; the files have no colour sequences.
  EXPECT_NE(console.text().find("second debug"), std::string::npos);
  EXPECT_NE(console.text().find("\33["), std::string::npos);
}

TEST(LogFile, CreatesMissingFolders) {
  temp_folder folder;
  fenmoor::testing::cerr_capture console;
  {
    log_file log(folder / "user/data/log.txt", log_level::nfo);
    write_log(log_level::nfo, "hello");
  }
  EXPECT_EQ(mask_time(slurp(folder / "user/data/log.txt")), "[T nfo] hello\n");
}

TEST(LogFile, AFileThatCannotBeOpenedLosesItsLinesQuietly) {
  temp_folder folder;
  fenmoor::testing::cerr_capture console;
  fenmoor::testing::recording_logger sink;
  {
    // The name is a folder: no stream buffer can be had.
    log_file log(folder.path(), log_level::trc);
    EXPECT_TRUE(log.registered());
    write_log(log_level::err, "lost");
  }
  ASSERT_FALSE(sink.snapshot().empty());
  EXPECT_NE(sink.snapshot().front().second.find("Cannot open the log file"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

// What a careless or hostile hand leaves at the log's name must never receive the log: the thing
// goes, the log says it went, and a new regular file holds the lines.
TEST(LogFile, NothingButARegularFileOfItsOwnIsWrittenAtTheName) {
  struct row {
    const char* what;
    std::function<void(const temp_folder&)> place;  // puts it at log.txt; notes.txt is the user's file
  };
  const std::vector<row> rows = {
      {"a symbolic link",
       [](const temp_folder& f) { std::filesystem::create_symlink(f / "notes.txt", f / "log.txt"); }},
      {"a symbolic link",
       [](const temp_folder& f) { std::filesystem::create_symlink(f / "missing.txt", f / "log.txt"); }},
      {"a FIFO", [](const temp_folder& f) { ASSERT_EQ(::mkfifo((f / "log.txt").c_str(), 0600), 0); }},
      {"a file of several names",
       [](const temp_folder& f) { std::filesystem::create_hard_link(f / "notes.txt", f / "log.txt"); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_folder folder;
    folder.put("notes.txt", "my notes\n");
    r.place(folder);
    fenmoor::testing::cerr_capture console;
    {
      log_file log(folder / "log.txt", log_level::nfo);
      write_log(log_level::nfo, "hello");
    }
    EXPECT_EQ(slurp(folder / "notes.txt"), "my notes\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.txt"));
    EXPECT_EQ(std::filesystem::symlink_status(folder / "log.txt").type(), std::filesystem::file_type::regular);
    EXPECT_EQ(mask_time(slurp(folder / "log.txt")),
              "[T wrn] Removed " + std::string(r.what) + " that stood at the log file's name '" +
                  (folder / "log.txt").string() + "'.\n[T nfo] hello\n");
  }
}

}  // namespace
}  // namespace fenmoor
