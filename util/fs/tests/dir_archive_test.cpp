#include "util/fs/dir_archive.hpp"
#include "util/fs/tests/fs_test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

#include "util/fs/tests/folder_sync_spy.hpp"
#include "util/fs/tests/stray_temporary.hpp"

namespace fenmoor::fs {

using testing::synced_folder_ids;
using testing::synced_folders_mutex;
namespace {

namespace stdfs = std::filesystem;
using testing::run_unprivileged;
using testing::slurp;
using testing::temp_folder;

// A log sink that records every line and can hold the writer thread at its "Writing file" line: the
// writer logs it before touching the disk, so while the gate is closed every queued write is still
// only in the queue. The test thread must not log while the gate is closed.
class gate_logger : public logger {
 public:
  gate_logger() { register_logger(*this); }
  ~gate_logger() override {
    open();
    unregister_logger(*this);
  }
  void write(int level, const std::string& line) override {
    std::unique_lock lock(mutex_);
    lines_.emplace_back(level, line);
    if (line.find("Writing file (asynchronously)") != std::string::npos) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until the writer stands at the gate.
  void wait_for_writer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ > 0; });
  }
  std::vector<std::pair<int, std::string>> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int count(int level, const std::string& text) {
    int n = 0;
    for (const auto& [l, line] : lines())
      if (l == level && line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::string>> lines_;
  bool open_ = true;
  int held_ = 0;
};

std::string read_all(dir_archive& a, const std::string& name) {
  std::string out;
  a.read(name, out);
  return out;
}

using testing::missing_name;

class DirArchive : public ::testing::Test {
 protected:
  temp_folder dir;
  fenmoor::testing::cerr_capture quiet;
};

TEST_F(DirArchive, QueuedWritesAnswerReadsAndReplaceTheFileWithABackup) {
  dir.put("save/slot.dat", "original");
  gate_logger log;
  log.close();
  {
    dir_archive a(dir.path().string());
    a.write("save/slot.dat", "first");
    a.write("save/slot.dat", "second!");
    a.write("fresh/deep/new.txt", "brand new");
    log.wait_for_writer();
    // Nothing has reached the disk yet; every query answers from the queue, newest first.
    EXPECT_EQ(slurp(dir / "save/slot.dat"), "original");
    EXPECT_FALSE(stdfs::exists(dir / "fresh"));
    EXPECT_EQ(read_all(a, "save/slot.dat"), "second!");
    EXPECT_EQ(read_all(a, "fresh/deep/new.txt"), "brand new");
    EXPECT_TRUE(a.exists("fresh/deep/new.txt"));
    const auto st = a.stat("fresh/deep/new.txt");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, 9u);
    EXPECT_EQ(st->stored_size, 9u);
    // A snapshot does not change with later writes.
    auto snapshot = a.open_streambuf("save/slot.dat", open_mode::read);
    a.write("save/slot.dat", "third");
    std::istream in(snapshot.get());
    std::string seen;
    in >> seen;
    EXPECT_EQ(seen, "second!");

    log.open();
    a.flush();
    // The writes were carried out in order: the file holds the last one, the backup the one before.
    EXPECT_EQ(slurp(dir / "save/slot.dat"), "third");
    EXPECT_EQ(slurp(dir / "save/slot.dat.bak"), "second!");
    EXPECT_FALSE(stdfs::exists(dir / "save/slot.dat.new"));
    EXPECT_EQ(slurp(dir / "fresh/deep/new.txt"), "brand new");
    // The first write of a new name has nothing to back up and says nothing about it.
    EXPECT_FALSE(stdfs::exists(dir / "fresh/deep/new.txt.bak"));
    EXPECT_EQ(log.count(log_level::nfo, "Writing file (asynchronously): '" + (dir / "save/slot.dat").string() + "'"), 3);
    EXPECT_EQ(log.count(log_level::err, ""), 0);
    EXPECT_EQ(read_all(a, "save/slot.dat"), "third");
    a.flush();  // nothing runs: returns at once
  }
}

TEST_F(DirArchive, TwoWritesThenFlushLeaveSecondContentAndFirstAsBackup) {
  dir_archive a(dir.path().string());
  a.write("config", "one");
  EXPECT_EQ(read_all(a, "config"), "one");
  a.write("config", "two");
  EXPECT_EQ(read_all(a, "config"), "two");
  a.flush();
  EXPECT_EQ(slurp(dir / "config"), "two");
  EXPECT_EQ(slurp(dir / "config.bak"), "one");
  EXPECT_FALSE(stdfs::exists(dir / "config.new"));
}

// A rename is durable only once its folder is synced: otherwise a power loss right after a save
// can bring back the old name's file (or no file under a new name).
TEST_F(DirArchive, ReplacingAFileSyncsItsFolder) {
  const stdfs::path folder = dir / "shared";
  stdfs::create_directories(folder);
  struct ::stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
  {
    std::lock_guard lock(synced_folders_mutex);
    synced_folder_ids.erase(id);
  }
  dir_archive a(dir.path().string());
  a.write("shared/slot", "one");
  a.write("shared/slot", "two");
  a.flush();
  EXPECT_EQ(slurp(folder / "slot"), "two");
  std::lock_guard lock(synced_folders_mutex);
  EXPECT_TRUE(synced_folder_ids.count(id));
}

// A new folder is on the disk only once the folder holding it is synced: the first save into a new
// "shared" folder must not be lost with its folder by a crash right after it.
TEST_F(DirArchive, NewFoldersAreSyncedIntoTheFolderAboveThem) {
  const auto id_of = [](const stdfs::path& p) {
    struct ::stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return std::pair<dev_t, ino_t>{info.st_dev, info.st_ino};
  };
  const auto synced = [](const std::pair<dev_t, ino_t>& id) {
    std::lock_guard lock(synced_folders_mutex);
    return synced_folder_ids.count(id) == 1;
  };
  {
    std::lock_guard lock(synced_folders_mutex);
    synced_folder_ids.erase(id_of(dir.path()));
  }
  dir_archive a(dir.path().string());
  a.write("user/shared/slot", "one");
  a.flush();
  EXPECT_EQ(slurp(dir / "user/shared/slot"), "one");
  EXPECT_TRUE(synced(id_of(dir.path()))) << "holds the new folder user";
  EXPECT_TRUE(synced(id_of(dir / "user"))) << "holds the new folder shared";

  // The user folder itself, made before anything is written into it (a path ending in a separator
  // names the same folder).
  const stdfs::path top = dir / "config";
  stdfs::create_directories(top);
  {
    std::lock_guard lock(synced_folders_mutex);
    synced_folder_ids.erase(id_of(top));
  }
  create_folders_durably(top / "Velloran" / "");
  EXPECT_TRUE(stdfs::is_directory(top / "Velloran"));
  EXPECT_TRUE(synced(id_of(top)));
  EXPECT_THROW(create_folders_durably(dir / "user/shared/slot/below"), stdfs::filesystem_error) << "a file in the way";
}

// The old file stays under its name until the new one replaces it in one rename: the backup is a
// second link to the old file (so the name never goes missing), and the name then holds a new file.
TEST_F(DirArchive, ReplacementKeepsTheOldFileInPlaceUntilTheRename) {
  dir.put("slot", "old");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "slot").c_str(), &before), 0);
  dir_archive a(dir.path().string());
  a.write("slot", "new");
  a.flush();
  struct stat backup {}, now {};
  ASSERT_EQ(::stat((dir / "slot.bak").c_str(), &backup), 0);
  ASSERT_EQ(::stat((dir / "slot").c_str(), &now), 0);
  EXPECT_EQ(backup.st_ino, before.st_ino);  // the old file itself became the backup
  EXPECT_NE(now.st_ino, before.st_ino);
  EXPECT_EQ(slurp(dir / "slot"), "new");
  EXPECT_EQ(slurp(dir / "slot.bak"), "old");
}

// A remove stops the writer; the next write must start a new one and reach the disk.
TEST_F(DirArchive, WriteAfterRemoveLands) {
  dir_archive a(dir.path().string());
  a.write("slot", "first");
  a.remove("slot");
  a.write("slot", "second");
  a.flush();
  EXPECT_EQ(slurp(dir / "slot"), "second");
}

TEST_F(DirArchive, RemoveWaitsForQueuedWritesRenameDoesNot) {
  gate_logger log;
  dir_archive a(dir.path().string());
  a.write("gone", "data");
  a.remove("gone");  // the write is carried out first, so the file does not come back
  EXPECT_FALSE(stdfs::exists(dir / "gone"));
  EXPECT_FALSE(a.exists("gone"));
  EXPECT_NO_THROW(a.remove("never-existed"));

  log.close();
  a.write("old", "queued");
  log.wait_for_writer();
  EXPECT_THROW(a.rename("old", "new"), stdfs::filesystem_error);  // not on disk yet
  log.open();
  a.flush();
  a.rename("old", "new");
  EXPECT_EQ(slurp(dir / "new"), "queued");
  EXPECT_FALSE(a.exists("old"));
}

TEST_F(DirArchive, ReadsOfMissingFilesAndFoldersThrowFileNotFound) {
  dir.put("sub/file", "x");
  dir_archive a(dir.path().string());
  EXPECT_EQ(missing_name([&] { read_all(a, "nope/file"); }), "nope/file");
  EXPECT_EQ(missing_name([&] { a.open_streambuf("sub", open_mode::read); }), "sub");
  EXPECT_EQ(missing_name([&] { a.open_streambuf("sub/file", 0); }), "sub/file");
  EXPECT_FALSE(a.exists("sub"));
  EXPECT_FALSE(a.stat("sub"));
  EXPECT_FALSE(a.stat("nope"));
  EXPECT_TRUE(a.exists("sub/file"));
  EXPECT_EQ(a.stat("sub/file")->size, 1u);
  EXPECT_EQ(a.try_read("nope").error().value(), 2);

  // A stream opened for writing creates its folders and writes through to the disk.
  {
    auto buffer = a.open_streambuf("logs/deep/log.txt", open_mode::write);
    std::ostream out(buffer.get());
    out << "line\n";
  }
  EXPECT_EQ(slurp(dir / "logs/deep/log.txt"), "line\n");
  // Reading and writing at once keeps the content.
  {
    auto buffer = a.open_streambuf("logs/deep/log.txt", open_mode::read | open_mode::write);
    std::iostream io(buffer.get());
    std::string word;
    io >> word;
    EXPECT_EQ(word, "line");
  }
  EXPECT_EQ(slurp(dir / "logs/deep/log.txt"), "line\n");
}

TEST_F(DirArchive, WritingStreamWaitsForQueuedWritesOfItsName) {
  dir_archive a(dir.path().string());
  a.write("log.txt", "queued");
  {
    auto buffer = a.open_streambuf("log.txt", open_mode::write);
    std::ostream out(buffer.get());
    out << "streamed";
  }
  a.flush();
  EXPECT_EQ(slurp(dir / "log.txt"), "streamed");  // the older queued write did not overwrite it
}

TEST(DirArchiveNames, MapOntoTheNativeFileSystem) {
  EXPECT_EQ(dir_archive("/").native_path("etc/x"), stdfs::path("/etc/x"));
  EXPECT_EQ(dir_archive("/").native_path(""), stdfs::path("/"));
  EXPECT_EQ(dir_archive("").native_path("a/b"), stdfs::path("a/b"));
  EXPECT_EQ(dir_archive("/data").native_path("a/b"), stdfs::path("/data/a/b"));
  EXPECT_EQ(dir_archive("rel").native_path("a"), stdfs::path("rel/a"));
  EXPECT_EQ(dir_archive("/data").native_path("/abs"), stdfs::path("/abs"));
  EXPECT_EQ(dir_archive("/data").native_path(""), stdfs::path("/data/"));

  temp_folder dir;
  dir.put("hello", "hi");
  dir_archive root("/");
  EXPECT_EQ(read_all(root, (dir / "hello").string().substr(1)), "hi");
}

TEST_F(DirArchive, WritesUnderTheRootLogTheWholePath) {
  gate_logger log;
  const std::string file = (dir / "user/config").string();
  {
    dir_archive root("/");
    root.write(file.substr(1), "key=value");  // the name under the root, without its leading "/"
  }
  EXPECT_EQ(slurp(dir / "user/config"), "key=value");
  EXPECT_EQ(log.count(log_level::nfo, "Writing file (asynchronously): '" + file + "'"), 1);
}

TEST_F(DirArchive, DestroyingTheArchiveCarriesOutEveryQueuedWrite) {
  {
    dir_archive a(dir.path().string());
    for (int i = 0; i < 20; ++i)
      a.write(std::string("f").append(std::to_string(i)), std::string(1000, static_cast<char>('a' + i)));
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(slurp(dir / std::string("f").append(std::to_string(i))), std::string(1000, 'a' + i));
}

// The writer survives failures: each is logged with its own text, the old file stays intact, the
// caller is never told and the next queued write is carried out.
TEST_F(DirArchive, WriterLogsFailuresKeepsOldFilesAndGoesOn) {
  dir.put("open_fails", "old open");
  stdfs::create_directory(dir / "open_fails.new");  // a folder cannot be opened as a file
  dir.put("write_fails", "old write");
  dir.put("blocked", "a file where a folder should be");

  // A folder in the file's place: the new file is written, but cannot be renamed over it.
  dir.put("rename_fails/inside", "a folder's file");

  take_write_failures();  // what earlier tests left
  gate_logger log;
  {
    dir_archive a(dir.path().string());
    a.write("open_fails", "new open");
    // A file may grow to 4 bytes only while this write is carried out: the rest fails ("File too
    // large"), as on a full disk.
    {
      a.flush();
      struct rlimit old_limit {};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      struct rlimit small = old_limit;
      small.rlim_cur = 4;
      const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      a.write("write_fails", "new write");
      a.flush();
      ::setrlimit(RLIMIT_FSIZE, &old_limit);
      std::signal(SIGXFSZ, old_handler);
    }
    a.write("blocked/inside", "cannot create the folder");
    a.write("rename_fails", "new rename");
    a.write("fine", "still written");
  }
  const std::string d = dir.path().string();
  EXPECT_EQ(log.count(log_level::err, "Failed to open file '" + d + "/open_fails.new' for writing."), 1);
  EXPECT_EQ(slurp(dir / "open_fails"), "old open");

  EXPECT_EQ(log.count(log_level::err, "Failed to write 9 bytes to '" + d + "/write_fails.new'."), 1);
  EXPECT_EQ(slurp(dir / "write_fails"), "old write");
  EXPECT_FALSE(
      stdfs::exists(stdfs::symlink_status(dir / "write_fails.new")));  // the failed temporary is gone

  EXPECT_EQ(log.count(log_level::err, "Exception occurred while writing to file '" + d + "/blocked/inside'"), 1);
  EXPECT_EQ(slurp(dir / "blocked"), "a file where a folder should be");

  EXPECT_EQ(log.count(log_level::err, "Error renaming '" + d + "/rename_fails.new': Is a directory"), 1);
  EXPECT_EQ(slurp(dir / "rename_fails/inside"), "a folder's file");
  EXPECT_FALSE(stdfs::exists(dir / "rename_fails.new"));  // nothing left behind beside it

  EXPECT_EQ(slurp(dir / "fine"), "still written");
  EXPECT_FALSE(stdfs::exists(dir / "open_fails.bak"));
  EXPECT_FALSE(stdfs::exists(dir / "write_fails.bak"));

  // Each failure is handed over once, with the system's reason, for a caller that tells the user.
  std::map<std::string, std::string> causes;
  for (const write_failure& f : take_write_failures()) causes[f.file] = f.cause;
  EXPECT_EQ(causes[d + "/open_fails"], "Is a directory");
  EXPECT_EQ(causes[d + "/write_fails"], "File too large");
  EXPECT_EQ(causes[d + "/rename_fails"], "Is a directory");
  EXPECT_FALSE(causes[d + "/blocked/inside"].empty());
  EXPECT_EQ(causes.count(d + "/fine"), 0u);
  EXPECT_TRUE(take_write_failures().empty());
}

// What stands at the temporary name is neither followed nor waited for: it goes, the new file is
// written there and renamed into place, and the name holds a regular file, never a link.
TEST_F(DirArchive, WhatStandsAtTheTemporaryNameIsNeitherFollowedNorWaitedFor) {
  for (const testing::stray_case& stray : testing::stray_cases) {
    SCOPED_TRACE(stray.label);
    const temp_folder user;
    const temp_folder elsewhere;
    const stdfs::path outside = elsewhere / "notes.txt";
    const bool outside_file =
        stray.kind == testing::stray_kind::link || stray.kind == testing::stray_kind::hard_link;
    if (outside_file) elsewhere.put("notes.txt", "my notes");
    const std::string name = "shared/slot000.tallow_saved_game";
    user.put(name, "old slot");
    testing::put_stray(stray.kind, user / (name + ".new"), outside);

    dir_archive a(user.path().string());
    a.write(name, "new slot");
    EXPECT_TRUE(testing::flush_without_hanging([&] { a.flush(); }, {user / (name + ".new")}))
        << "the writer blocked on the temporary name";
    EXPECT_EQ(stdfs::symlink_status(user / name).type(), stdfs::file_type::regular);
    EXPECT_EQ(slurp(user / name), "new slot");
    EXPECT_EQ(slurp(user / (name + ".bak")), "old slot");
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(user / (name + ".new"))));
    if (outside_file)
      EXPECT_EQ(slurp(outside), "my notes");
    else
      EXPECT_FALSE(stdfs::exists(outside));

    // The next write goes the same way.
    a.write(name, "newer slot");
    a.flush();
    EXPECT_EQ(stdfs::symlink_status(user / name).type(), stdfs::file_type::regular);
    EXPECT_EQ(slurp(user / name), "newer slot");
  }
}

TEST_F(DirArchive, WriteIntoAReadOnlyFolderIsLoggedAndTheOldFileStays) {
  dir.put("ro/settings", "old settings");
  const std::string failure = run_unprivileged(dir.path(), [&]() -> std::string {
    stdfs::permissions(dir / "ro", stdfs::perms::owner_read | stdfs::perms::owner_exec);
    if (::access((dir / "ro").c_str(), W_OK) == 0) return "the folder is still writable";
    gate_logger log;
    {
      dir_archive a(dir.path().string());
      a.write("ro/settings", "new settings");  // returns normally: the caller is never told
      // While the write waits in the queue a read sees it; once the writer has failed, the file on
      // disk. Which of the two a read meets depends on the writer thread's timing.
      const std::string read = read_all(a, "ro/settings");
      if (read != "new settings" && read != "old settings") return std::string("read back: ").append(read);
    }
    const std::string expected =
        "Failed to open file '" + (dir / "ro/settings.new").string() + "' for writing.";
    if (log.count(log_level::err, expected) != 1) return "not logged: " + expected;
    if (slurp(dir / "ro/settings") != "old settings") return "the old file was changed";
    if (stdfs::exists(dir / "ro/settings.bak")) return "a backup was made";
    dir_archive b(dir.path().string());
    if (read_all(b, "ro/settings") != "old settings") return "the old file does not read back";
    return "";
  });
  EXPECT_EQ(failure, "");
}

// Writes from one thread while another flushes: no write may be left in the queue without a writer.
TEST_F(DirArchive, WritesRacingFlushesAreNeverStranded) {
  dir_archive a(dir.path().string());
  constexpr int count = 150;
  std::atomic<bool> done{false};
  std::thread flusher([&] {
    while (!done) a.flush();
  });
  for (int i = 0; i < count; ++i) a.write(std::string("r").append(std::to_string(i)), std::to_string(i));
  done = true;
  flusher.join();
  // Without a final flush: every write must still reach the disk, carried out by a live writer.
  for (int i = 0; i < count; ++i) {
    const stdfs::path p = dir / std::string("r").append(std::to_string(i));
    for (int tries = 0; tries < 2000 && !stdfs::exists(p); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(stdfs::exists(p)) << p;
  }
  a.flush();
  for (int i = 0; i < count; ++i) EXPECT_EQ(slurp(dir / std::string("r").append(std::to_string(i))), std::to_string(i));
}

// Two archives on one folder (two games on the same saves) replacing the same file at once: every
// read of the name, during the writes and after them, finds one whole version, never two mixed or a
// cut one.
TEST_F(DirArchive, TwoArchivesReplacingOneFileLeaveItWholeAtEveryMoment) {
  constexpr std::size_t size = 64 * 1024;
  constexpr int rounds = 60;
  dir_archive first(dir.path().string()), second(dir.path().string());
  std::atomic<bool> done{false};
  std::vector<std::string> broken;
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(dir / "slot", std::ios::binary);
      if (!in) continue;
      const std::string seen(std::istreambuf_iterator<char>(in), {});
      const bool whole = seen.size() == size && seen.find_first_not_of(seen[0]) == std::string::npos;
      if (!whole && broken.size() < 5) broken.push_back(std::to_string(seen.size()) + " bytes");
    }
  });
  std::thread other([&] {
    for (int i = 0; i < rounds; ++i) second.write("slot", std::string(size, static_cast<char>('a' + i % 26)));
    second.flush();
  });
  for (int i = 0; i < rounds; ++i) first.write("slot", std::string(size, static_cast<char>('A' + i % 26)));
  first.flush();
  other.join();
  done = true;
  reader.join();
  EXPECT_EQ(broken, std::vector<std::string>{});
  const std::string last = slurp(dir / "slot");
  EXPECT_TRUE(last.size() == size && last.find_first_not_of(last[0]) == std::string::npos) << last.size();
  EXPECT_FALSE(stdfs::exists(dir / "slot.new"));
}

// "slot" holds "old", and another process in the middle of writing it holds its temporary file
// "slot.new" ("theirs") locked: the descriptor of the lock, or -1.
int held_by_another_writer(temp_folder& dir) {
  dir.put("slot", "old");
  dir.put("slot.new", "theirs");
  const int fd = ::open((dir / "slot.new").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX) == 0) return fd;
  ::close(fd);
  return -1;
}

// Another process in the middle of writing the name holds its temporary file: this writer waits for
// it, then writes a fresh temporary of its own (the held one became the file meanwhile).
TEST_F(DirArchive, AWriterWaitsWhileAnotherHoldsTheTemporaryFile) {
  const int theirs = held_by_another_writer(dir);
  ASSERT_GE(theirs, 0);
  dir_archive a(dir.path().string());
  a.write("slot", "mine");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(slurp(dir / "slot"), "old");
  EXPECT_EQ(slurp(dir / "slot.new"), "theirs");
  stdfs::rename(dir / "slot.new", dir / "slot");  // the other writer's replacement
  ::close(theirs);
  a.flush();
  EXPECT_EQ(slurp(dir / "slot"), "mine");
  EXPECT_EQ(slurp(dir / "slot.bak"), "theirs");
  EXPECT_FALSE(stdfs::exists(dir / "slot.new"));
}

// Another process holds the temporary file to the end of the wait (a game stopped while it saved):
// the write gives up, and says why in words a player can follow, not the system's "Resource
// temporarily unavailable".
TEST_F(DirArchive, AWriterThatWaitsInVainSaysAnotherGameIsSaving) {
  const int theirs = held_by_another_writer(dir);
  ASSERT_GE(theirs, 0);
  take_write_failures();  // what earlier tests left
  gate_logger log;
  {
    dir_archive a(dir.path().string());
    a.write("slot", "mine");
    a.flush();
  }
  ::close(theirs);
  const std::string d = dir.path().string();
  const std::vector<write_failure> failures = take_write_failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].file, d + "/slot");
  EXPECT_EQ(failures[0].cause, "Another copy of the game is saving into the same folder");
  EXPECT_EQ(log.count(log_level::err,
                      "'" + d + "/slot' was not written: another copy of the game is saving into the same folder."),
            1);
  EXPECT_EQ(log.count(log_level::err, "Failed to open file"), 0);
  EXPECT_EQ(slurp(dir / "slot"), "old");
  EXPECT_EQ(slurp(dir / "slot.new"), "theirs");
}

TEST_F(DirArchive, ConcurrentFlushesBothWaitForTheQueue) {
  gate_logger log;
  dir_archive a(dir.path().string());
  log.close();
  a.write("x", "1");
  log.wait_for_writer();
  std::atomic<int> returned{0};
  std::thread first([&] {
    a.flush();
    ++returned;
  });
  std::thread second([&] {
    a.flush();
    ++returned;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(returned, 0);  // neither flush returns while the write is held
  log.open();
  first.join();
  second.join();
  EXPECT_EQ(slurp(dir / "x"), "1");
}

}  // namespace
}  // namespace fenmoor::fs
