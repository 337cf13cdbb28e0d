/*
 * Tests how a project name is turned into a search path, and how files are then read through it.
 * make_project_path puts the project's own folders first, then the folders of the names in
 * dependencies.txt, and its resource archive last; a read takes the first alternative that has the
 * file. The tests write their files below the shared BASE folder under names made from the test
 * name, then compare node texts, file contents and log records. The last test covers
 * ensure_directory, which creates the folders a native path needs.
 */
#include "util/fs/project_path.hpp"

#include "util/fs/cache.hpp"
#include "util/fs/tests/archive_builder.hpp"
#include "util/fs/tests/base_fixture.hpp"
#include "util/fs/tests/fs_test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace fenmoor::fs {
namespace {

using testing::archive_builder;
using testing::put_in_base;
using testing::missing_name;
using testing::names;
using testing::texts;

// Turns log records into pairs of level and bare text, so that they can be compared without the
// time. Each line must contain "] ".
std::vector<std::pair<int, std::string>> texts_of(const fenmoor::testing::recording_logger& log) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& [level, line] : log.snapshot()) {
    // "[<time> <lvl>] <text>\n"
    const std::size_t start = line.find("] ");
    // Takes off the two characters of "] " and the final line feed. For "[t i] hi\n" the size is 9
    // and start is 4, so 9 - 4 - 3 = 2 characters from position 6 give "hi".
    out.emplace_back(level, line.substr(start + 2, line.size() - start - 3));
  }
  return out;
}

class ProjectPath : public ::testing::Test {
protected:
  // Every test has a project of its own below the shared BASE fixture.
  std::string project = std::string("proj_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fenmoor::testing::cerr_capture quiet;
};

TEST_F(ProjectPath, OneDependencyEveryAlternativeInOrder) {
  const std::string dep = project + "_common";
  put_in_base("data/" + project + "/dependencies.txt", dep + "\n");
  // f<i> exists in alternatives i to 5, with a content that names the alternative.
  const std::string locations[] = {"data/" + project, "intermediate/data/" + project, "data/" + dep,
                                   "intermediate/data/" + dep};
  archive_builder archive(1);
  // Location number at holds f1 up to f<at>, each with the text of at. So f3 is in locations 3 and
  // 4 and in the archive, and a read must return "3". For i = 5 the inner loop does not run, which
  // leaves f5 in the archive alone.
  for (int i = 1; i <= 5; ++i) {
    for (int at = i; at <= 4; ++at)
      put_in_base(locations[at - 1] + "/f" + std::to_string(i) + ".txt", std::to_string(at));
    archive.add("f" + std::to_string(i) + ".txt", "5", testing::compression::xz);
  }
  put_in_base("res/" + project + ".kelomira", archive.build());

  fenmoor::testing::recording_logger log;
  const path p = make_project_path(project);
  EXPECT_EQ(texts(p.alternatives),
            (names{"BASE/data/" + project, "BASE/intermediate/data/" + project, "BASE/data/" + dep,
                   "BASE/intermediate/data/" + dep, "BASE/res/" + project + ".kelomira"}));
  EXPECT_TRUE(p.extra_nodes.empty());
  const auto logged = texts_of(log);
  // The two records are read by index below, so a shorter log must end the test here.
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged[0], std::make_pair(2, "Initializing project path: " + project));
  EXPECT_EQ(logged[1], std::make_pair(2, "Adding to project path: " + dep));

  for (int i = 1; i <= 5; ++i) EXPECT_EQ(read(p, "f" + std::to_string(i) + ".txt"), std::to_string(i)) << i;

  EXPECT_EQ(missing_name([&] { read(p, "none.txt"); }),
            "BASE/data/" + project + "/none.txt|BASE/intermediate/data/" + project + "/none.txt|BASE/data/" + dep +
                "/none.txt|BASE/intermediate/data/" + dep + "/none.txt|BASE/res/" + project + ".kelomira/none.txt");

  // The global project path and reads relative to it.
  set_project_path(p);
  EXPECT_EQ(project_path().alternatives, p.alternatives);
  EXPECT_EQ(read_project_file("f3.txt"), "3");
  // The file exists at that place, but a name with ".." is refused before any search.
  EXPECT_THROW(read_project_file("../" + project + "/f1.txt"), data_error);
  // The project path is global, so it is emptied again for the tests that run later in the same
  // process.
  set_project_path(path());
  EXPECT_TRUE(project_path().alternatives.empty());
}

TEST_F(ProjectPath, DependenciesTxtIsTextWithLines) {
  // A byte-order mark, CR LF, empty lines, a repeated name and the project itself.
  put_in_base("intermediate/data/" + project + "/dependencies.txt", "\xEF\xBB\xBF" "one\r\n\r\ntwo\r\n\none\n" + project);
  // The file is found in the intermediate folder, as the data folder has none. Empty lines are
  // skipped and the last name needs no line end. Repeated names stay, because their nodes are not
  // next to each other in the list.
  const path p = make_project_path(project);
  EXPECT_EQ(texts(p.alternatives),
            (names{"BASE/data/" + project, "BASE/intermediate/data/" + project, "BASE/data/one",
                   "BASE/intermediate/data/one", "BASE/data/two", "BASE/intermediate/data/two", "BASE/data/one",
                   "BASE/intermediate/data/one", "BASE/data/" + project, "BASE/intermediate/data/" + project,
                   "BASE/res/" + project + ".kelomira"}));
  put_in_base("data/one/shared.txt", "a");
  put_in_base("data/two/shared.txt", "b");
  // The count holds as long as no other test puts files into data/one or data/two, whose names are
  // not made from the test name.
  EXPECT_EQ(p.list().size(), 2u);  // the dependencies file itself and shared.txt, each once
}

TEST_F(ProjectPath, WithoutDependenciesTxt) {
  fenmoor::testing::recording_logger log;
  const path p = make_project_path(project);
  // The data folder, the intermediate folder and the archive, which is added even though no such
  // file exists.
  EXPECT_EQ(p.alternatives.size(), 3u);
  const auto logged = texts_of(log);
  EXPECT_NE(std::find(logged.begin(), logged.end(), std::make_pair(3, std::string("No dependencies.txt."))),
            logged.end());
}

TEST_F(ProjectPath, DependenciesThatLeaveTheBaseFolderAreIgnored) {
  // A line is judged by the nodes it would give, after escapes and separators are applied:
  // "%2e%2e/x" is refused like "../x", and "x|ROOT/etc" is dropped as a whole.
  // "sub/dep|BASE/data/also" stays within BASE, so it is kept and adds its second alternative once
  // for each of the two folders.
  put_in_base("data/" + project + "/dependencies.txt",
              "../../etc\nx|ROOT/etc\n%2e%2e/x\nok&PWD/y\nfine\nsub/dep|BASE/data/also\n");
  fenmoor::testing::recording_logger log;
  const path p = make_project_path(project);
  EXPECT_EQ(texts(p.alternatives),
            (names{"BASE/data/" + project, "BASE/intermediate/data/" + project, "BASE/data/fine",
                   "BASE/intermediate/data/fine", "BASE/data/sub/dep", "BASE/data/also",
                   "BASE/intermediate/data/sub/dep", "BASE/data/also", "BASE/res/" + project + ".kelomira"}));
  int refused = 0;
  for (const auto& [level, text] : texts_of(log))
    if (level == log_level::err && text.starts_with("Ignoring dependency")) ++refused;
  EXPECT_EQ(refused, 4);
}

TEST_F(ProjectPath, ResourceArchiveAloneDoesNotSeeLooseFiles) {
  put_in_base("data/" + project + "/loose.txt", "loose");
  put_in_base("res/" + project + ".kelomira", archive_builder(1).add("packed.txt", "packed").build());
  const path res_only("BASE/res/" + project + ".kelomira");
  EXPECT_EQ(read(res_only, "packed.txt"), "packed");
  EXPECT_THROW(read(res_only, "loose.txt"), file_not_found);
  // Without the archive file the archive alternative simply never has anything.
  const path p = make_project_path(project + "_noarchive");
  // The message begins with the first alternative, the data folder; "BASE/data/" is 10 characters
  // long.
  EXPECT_EQ(missing_name([&] { read(p, "x"); }).substr(0, 10), "BASE/data/");
}

TEST(EnsureDirectory, CreatesTheParentFolders) {
  testing::temp_folder tmp;
  // The trailing "/" makes b a folder to create. In the second case the text after the last "/" is
  // taken as a file name, and that file is not created.
  const std::string folder = (tmp / "a/b/").string();
  EXPECT_EQ(ensure_directory(folder.data(), folder.size()), std::filesystem::path(folder));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b"));
  const std::string file = (tmp / "c/d/file.txt").string();
  ensure_directory(file.data(), file.size());
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "c/d"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "c/d/file.txt"));
  // A name without any "/" has no folder part, which is an error.
  EXPECT_THROW(ensure_directory("bare", 4), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace fenmoor::fs
