/*
 * Checks which names a dir_archive returns from list_folder and list_with_prefix, and in what
 * order. The fixture fills a temporary folder before a test runs, and the test then opens an
 * archive on that folder. Listings are turned into plain string vectors by v(), so results can be
 * compared, edited and kept. The cases go from ordinary walks through missing folders, queued
 * writes, links and loops to a folder that cannot be read.
 */
#include "util/fs/dir_archive.hpp"
#include "util/fs/tests/fs_test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

#include <gtest/gtest.h>

namespace fenmoor::fs {
namespace {

namespace stdfs = std::filesystem;
using testing::temp_folder;

using testing::names;
using testing::v;

class Listing : public ::testing::Test {
 protected:
  // The two names with a leading dot, music/.hidden and music/.secret/z.ogg, appear in none of the
  // expected listings. A new file here changes the full lists below and the total of 11 in the
  // current-folder test.
  void SetUp() override {
    for (const char* name :
         {"music/a.ogg", "music/ambient/x.ogg", "music/ambient/deeper/y.ogg", "music/b/a.ogg", "music/B.txt",
          "music/a0", "music/a/b", "music/.hidden", "music/.secret/z.ogg", "music/song.ogg.bak",
          "music/song.ogg.new", "musicbox/m.ogg", "top.txt"})
      dir.put(name, "x");
  }
  temp_folder dir;
  fenmoor::testing::cerr_capture quiet;
};

TEST_F(Listing, WithPrefixWalksTheFolderOfThePrefix) {
  dir_archive a(dir.path().string());
  const names all = {"music/B.txt",
                     "music/a.ogg",
                     "music/a/b",
                     "music/a0",
                     "music/ambient/deeper/y.ogg",
                     "music/ambient/x.ogg",
                     "music/b/a.ogg",
                     "music/song.ogg.bak",
                     "music/song.ogg.new"};
  EXPECT_EQ(v(a.list_with_prefix("music/")), all);
  // Only the first level must match the rest of the text; below a matching folder everything counts.
  EXPECT_EQ(v(a.list_with_prefix("music/a")), (names{"music/a.ogg", "music/a/b", "music/a0",
                                                     "music/ambient/deeper/y.ogg", "music/ambient/x.ogg"}));
  // Without "/" the prefix is matched in the archive's own folder: music and musicbox both match.
  names music_and_box = all;
  // Appending keeps the list sorted: "music/..." comes before "musicbox/..." because "/" (0x2F) is
  // less than "b" (0x62).
  music_and_box.push_back("musicbox/m.ogg");
  EXPECT_EQ(v(a.list_with_prefix("music")), music_and_box);
}

// Sorting compares whole relative names byte by byte: "B" (0x42) precedes "a" (0x61), and after a
// common "a" come "." (0x2E), "/" (0x2F) and "0" (0x30), hence a.ogg, a/b, a0.
TEST_F(Listing, FolderNamesAreRelativeAndSortedByBytes) {
  dir_archive a(dir.path().string());
  const names l = v(a.list_folder("music"));
  EXPECT_EQ(l, (names{"B.txt", "a.ogg", "a/b", "a0", "ambient/deeper/y.ogg", "ambient/x.ogg", "b/a.ogg",
                      "song.ogg.bak", "song.ogg.new"}));
  auto with_prefix = v(a.list_with_prefix("music/"));
  // Removes the six characters of "music/", after which both ways of listing must give the same
  // names in the same order.
  for (std::string& s : with_prefix) s.erase(0, 6);
  EXPECT_EQ(l, with_prefix);
  EXPECT_EQ(v(a.list_folder("music/ambient")), (names{"deeper/y.ogg", "x.ogg"}));
}

TEST_F(Listing, MissingFoldersAndFilesListNothing) {
  dir_archive a(dir.path().string());
  EXPECT_TRUE(a.list_folder("nothing").empty());
  // A plain file named as a folder gives an empty listing, not an error.
  EXPECT_TRUE(a.list_folder("top.txt").empty());
  EXPECT_TRUE(a.list_with_prefix("nothing/").empty());
  EXPECT_TRUE(a.list_with_prefix("top.txt/").empty());
}

TEST_F(Listing, QueuedWritesAreListed) {
  dir_archive a(dir.path().string());
  // There is no flush between the writes and the listings, and the folder music/new does not exist
  // beforehand.
  a.write("music/new/fresh.ogg", "queued");
  a.write("music/zz.ogg", "queued");
  const names l = v(a.list_folder("music/new"));
  EXPECT_EQ(l, (names{"fresh.ogg"}));
  EXPECT_EQ(v(a.list_with_prefix("music/z")), (names{"music/zz.ogg"}));
}

TEST_F(Listing, LinksAreFollowedButLoopsAreNot) {
  stdfs::create_directory_symlink(dir / "music/ambient", dir / "music/link");
  stdfs::create_directory_symlink(dir / "music", dir / "music/ambient/loop");  // back to an ancestor
  stdfs::create_symlink(dir / "nowhere", dir / "music/broken");
  dir_archive a(dir.path().string());
  // From ambient, "loop" leads to music, which is walked once; inside it, ambient and link lead back to
  // the folder being walked and are not entered again.
  EXPECT_EQ(v(a.list_folder("music/ambient")),
            (names{"deeper/y.ogg", "loop/B.txt", "loop/a.ogg", "loop/a/b", "loop/a0", "loop/b/a.ogg",
                   "loop/broken", "loop/song.ogg.bak", "loop/song.ogg.new", "x.ogg"}));
  const names m = v(a.list_with_prefix("music/l"));
  // Through the link the walk reaches ambient, whose "loop" leads back to music, an ancestor.
  EXPECT_EQ(m, (names{"music/link/deeper/y.ogg", "music/link/x.ogg"}));
  EXPECT_EQ(v(a.list_with_prefix("music/br")), (names{"music/broken"}));  // a broken link counts as a file
}

TEST_F(Listing, TheCurrentFolderArchiveListsTheCurrentFolder) {
  const stdfs::path old = stdfs::current_path();
  // The current folder belongs to the whole process, so it is put back before the checks; the
  // results are already copied by then.
  stdfs::current_path(dir.path());
  dir_archive pwd("");
  const names top = v(pwd.list_with_prefix("to"));
  const names music = v(pwd.list_with_prefix("musicb"));
  const std::size_t everything = pwd.list_folder("").size();
  stdfs::current_path(old);
  EXPECT_EQ(top, (names{"top.txt"}));
  EXPECT_EQ(music, (names{"musicbox/m.ogg"}));
  // Thirteen files were put in and the two dotted ones are left out, which leaves 11.
  EXPECT_EQ(everything, 11u);
}

TEST(ListingErrors, UnreadableFolderThrows) {
  temp_folder dir;
  dir.put("locked/inner/x", "x");
  // Root ignores permission bits, so the listing has to run without privileges for the locked
  // folder to matter. The lambda reports by string: empty means the expected exception came.
  const std::string failure = testing::run_unprivileged(dir.path(), [&]() -> std::string {
    stdfs::permissions(dir / "locked/inner", stdfs::perms::none);
    dir_archive a(dir.path().string());
    try {
      // The folder asked for is readable; the failure comes from its subfolder "inner", so the
      // walk must not skip a folder it cannot open.
      a.list_folder("locked");
    } catch (const stdfs::filesystem_error&) {
      return "";
    }
    return "no filesystem_error";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace fenmoor::fs
