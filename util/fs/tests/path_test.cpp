/*
 * Tests how a path text becomes nodes, how nodes find their archive, and how reads, writes and
 * listings use them. A text is split into alternatives and extra nodes, which come from a shared
 * table and hang below mounts such as BASE; resolving a node gives it an archive and a name inside
 * that archive. Reads try the alternatives in order, while writes go to the first. Mounts and the
 * base folder are shared by the whole program, so the fixtures give each test a folder named after
 * it, and log lines are counted to see how often archives are opened.
 */
#include "util/fs/path.hpp"

#include "util/fs/cache.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/res_archive.hpp"
#include "util/fs/tests/archive_builder.hpp"
#include "util/fs/tests/base_fixture.hpp"
#include "util/fs/tests/fs_test_helpers.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

#include <boost/exception/get_error_info.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace fenmoor::fs {
namespace {

using testing::archive_builder;
using testing::put_in_base;
using testing::missing_name;
using testing::names;
using testing::texts;
using testing::v;

// Counts log lines that contain the text, whatever their level; a line with several matches counts
// once.
int count_lines(const fenmoor::testing::recording_logger& log, const std::string& text) {
  int n = 0;
  for (const auto& [level, line] : log.snapshot())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// The native folder behind an archive. A null pointer or another kind of archive gives the marker
// text, so a comparison fails with a readable value instead of crashing.
std::filesystem::path archive_root(const boost::shared_ptr<archive>& a) {
  auto* folder = dynamic_cast<dir_archive*>(a.get());
  return folder ? folder->native_path("") : std::filesystem::path("<not a folder archive>");
}

// ---------------------------------------------------------------------------------------------
// Mounts

TEST(Mounts, BaseFollowsBaseDirTxtOfTheProgramFolder) {
  // The lines below dereference the mount, so a missing one has to end the test here.
  const auto base = get_mount("BASE");
  ASSERT_TRUE(base);
  // "base_dir.txt" ends in CR LF: decoding makes it one LF, which is removed.
  EXPECT_EQ(archive_root(base->own_archive), testing::base_folder() / "");
  EXPECT_EQ(archive_root(get_mount("ROOT")->own_archive), std::filesystem::path("/"));
  EXPECT_EQ(archive_root(get_mount("PWD")->own_archive), std::filesystem::path(""));
  EXPECT_FALSE(get_mount("NOWHERE"));
  EXPECT_EQ(get_node("BASE"), base);
  // A mount starts out resolved to its own archive, without a call to resolve().
  EXPECT_TRUE(base->is_resolved() && base->is_archive_tried());
  // The mounts exist now; the hook cannot move them any more.
  EXPECT_FALSE(set_program_folder_for_testing("/elsewhere"));
}

TEST(Mounts, BaseFolderFromBaseDirTxt) {
  testing::temp_folder program;
  // Without a base_dir.txt the program folder itself is the base folder.
  EXPECT_EQ(base_folder_from(program.path().string()), program.path().string());
  const struct {
    std::string file, folder;
  } cases[] = {
      {"/data/game\r\n", "/data/game"},
      {"/data/game\n\n", "/data/game\n"},  // only one line feed is removed
      {"\xEF\xBB\xBF../game", "../game"},  // used as written: relative to the current folder
  };
  // The cases overwrite the same file in turn, so base_folder_from has to read it anew on each
  // call.
  for (const auto& c : cases) {
    program.put("base_dir.txt", c.file);
    EXPECT_EQ(base_folder_from(program.path().string()), c.folder);
  }
}

// ---------------------------------------------------------------------------------------------
// Path texts

TEST(PathText, PartsSeparatorsAndEscapes) {
  // Separators are found before escapes are decoded: "%7c" gives a "|" inside a name and does not
  // start another alternative. Incomplete or invalid escapes stay as written. "BASE/y/../x" folds
  // to BASE/x, so next to "BASE/x" it counts as a repeat. A bare unknown mount leaves an empty
  // reference in the list, whereas an empty piece leaves nothing.
  const struct {
    std::string text;
    names alternatives, extra;
  } cases[] = {
      {"BASE/a|BASE/b&BASE/c", {"BASE/a", "BASE/b"}, {"BASE/c"}},
      {"BASE/a||BASE/b", {"BASE/a", "BASE/b"}, {}},
      {"|BASE/a|", {"BASE/a"}, {}},
      {"&BASE/c", {}, {"BASE/c"}},
      {"BASE/a%7cb", {"BASE/a|b"}, {}},
      {"BASE/100%", {"BASE/100%"}, {}},
      {"BASE/%zz%4", {"BASE/%zz%4"}, {}},
      {"BASE/%41%2F%2f", {"BASE/A//"}, {}},
      {"BASE/x|BASE/x", {"BASE/x"}, {}},
      {"BASE/x|BASE/y/../x", {"BASE/x"}, {}},
      {"", {}, {}},
      {"NOWHERE", {"<empty>"}, {}},
  };
  for (const auto& c : cases) {
    const path p(c.text);
    EXPECT_EQ(texts(p.alternatives), c.alternatives) << c.text;
    EXPECT_EQ(texts(p.extra_nodes), c.extra) << c.text;
  }
}

TEST(PathText, ToStringEscapesAndBuildsTheSameNodesBack) {
  // Covers what must be escaped: "|", "&", "%", bytes outside ASCII, and control characters
  // including 0x7f. The space stays plain, and the hex digits are lower case.
  const path p("BASE/a%7cb c%26%c3%a9%25%0a%7f|BASE/plain&BASE/extra");
  EXPECT_EQ(p.to_string(), "BASE/a%7cb c%26%c3%a9%25%0a%7f|BASE/plain&BASE/extra");
  // The node lists hold pointers, so equality here means the very same nodes; p keeps them alive
  // in the meantime.
  const path again(p.to_string());
  EXPECT_EQ(again.alternatives, p.alternatives);
  EXPECT_EQ(again.extra_nodes, p.extra_nodes);
  // Empty references are left out of the text form.
  EXPECT_EQ(path("NOWHERE|BASE/a&NOWHERE").to_string(), "BASE/a");
}

// Random texts built from the syntax's pieces: building never fails, and the text form builds the
// same nodes back (empty references, which the text form leaves out, aside).
TEST(PathText, RandomTextsRoundTrip) {
  const std::vector<std::string> pieces = {"BASE", "ROOT", "PWD", "NOWHERE", "/", "/", "..", ".", "|", "&",
                                           "%", "%7c", "%7C", "%2", "%zz", "a", "b c", "\xc3\xa9", "\x01", "\x7f"};
  // The seed is fixed and the values are used through "%", not through a distribution, so a
  // failing text comes up again on the next run.
  std::mt19937 rng(12345);
  // Leaves out empty references and then adjacent repeats. In BASE, empty, BASE the two equal
  // nodes become neighbours once the empty one is gone, so one BASE remains. Both sides of the
  // comparison go through this.
  const auto non_empty = [](const path::node_list& nodes) {
    path::node_list out;
    for (const auto& n : nodes)
      if (n && (out.empty() || out.back() != n)) out.push_back(n);
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Joins 0 to 11 pieces, so the empty text is tried too.
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) text += pieces[rng() % pieces.size()];
    const path p(text);
    const path again(p.to_string());
    EXPECT_EQ(non_empty(again.alternatives), non_empty(p.alternatives)) << text;
    EXPECT_EQ(non_empty(again.extra_nodes), non_empty(p.extra_nodes)) << text;
    EXPECT_EQ(again.to_string(), p.to_string()) << text;
  }
}

TEST(PathText, DropDuplicatesRemovesOnlyAdjacentRepeats) {
  const path a("BASE/a"), b("BASE/b");
  path p;
  // The last entry equals the first two but has b before it, so it must stay. The list is filled
  // by hand because building from a text already drops adjacent repeats.
  p.alternatives = {a.alternatives[0], a.alternatives[0], b.alternatives[0], a.alternatives[0]};
  p.extra_nodes = {b.alternatives[0], b.alternatives[0]};
  p.drop_duplicates();
  EXPECT_EQ(texts(p.alternatives), (names{"BASE/a", "BASE/b", "BASE/a"}));
  EXPECT_EQ(texts(p.extra_nodes), (names{"BASE/b"}));
}

// ---------------------------------------------------------------------------------------------
// Nodes and the node table

TEST(NodeTable, OneLiveNodePerTextAndNewOnesAfterDeath) {
  // The weak pointer watches the node without keeping it alive, which shows that the table does
  // not own its nodes either.
  boost::weak_ptr<node> weak;
  {
    const path a("BASE/table/x"), b("BASE/table/x");
    EXPECT_EQ(a.alternatives[0], b.alternatives[0]);
    EXPECT_EQ(a.alternatives[0]->parent, get_node("BASE/table"));
    EXPECT_EQ(a.alternatives[0]->parent->parent, get_mount("BASE"));
    EXPECT_EQ(a.alternatives[0]->name, "x");
    weak = a.alternatives[0];
  }
  EXPECT_TRUE(weak.expired());
  // The text can be used again after its node has died; the table then has to make a new node and
  // must not hand out the dead one.
  EXPECT_TRUE(get_node("BASE/table/x"));
  EXPECT_FALSE(get_node(""));
}

// A fold removes the component before "/.." and can be repeated: "BASE/a/b/../../c" becomes
// "BASE/a/../c" and then "BASE/c". The search stops at the first "/.." even when that is the start
// of a longer name such as "..b", which leaves a later real ".." in place.
TEST(NodeTable, FoldsTheFirstParentReferenceWhereItCan) {
  const struct {
    std::string text, full_path;
  } cases[] = {
      {"BASE/a/b/../c", "BASE/a/c"},
      {"BASE/a/..", "BASE"},
      {"BASE/a/b/../../c", "BASE/c"},
      {"BASE/../x", "BASE/../x"},              // no component before it inside the text
      {"BASE/..", "BASE/.."},
      {"BASE/a/..b/../c", "BASE/a/..b/../c"},  // only the first "/.." is looked at
      {"BASE/a/b/..c", "BASE/a/b/..c"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_node(c.text)->full_path, c.full_path) << c.text;
  EXPECT_EQ(get_node("BASE/a/b/../c"), get_node("BASE/a/c"));
}

TEST(NodeTable, TextsThatNameNoMount) {
  // With a component after it, an unknown mount still gives a node, though one without a parent.
  // Its reads and writes throw with the full text, and its listing is empty.
  const auto n = get_node("NOWHERE/x");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->parent);
  EXPECT_EQ(missing_name([&] { n->read(); }), "NOWHERE/x");
  EXPECT_EQ(missing_name([&] { n->write("x"); }), "NOWHERE/x");
  EXPECT_TRUE(n->list().empty());
  // Here the only alternative is an empty reference. The text form leaves it out, so the
  // exceptions carry an empty name, and joining a component onto it keeps it empty.
  const path bare("NOWHERE");
  EXPECT_FALSE(bare.exists());
  EXPECT_EQ(missing_name([&] { bare.read(); }), "");
  EXPECT_EQ(missing_name([&] { bare.write("x"); }), "");
  EXPECT_TRUE((bare / "x").alternatives[0] == nullptr);
}

TEST(NodeTable, TooManyComponentsAreRefused) {
  std::string deep = "BASE";
  // Adds max_node_depth - 1 components to the mount, so the text has exactly the highest count
  // allowed. With a limit of 3 it would be "BASE/d/d", and one more "/d" must be refused.
  for (std::size_t i = 0; i + 1 < max_node_depth; ++i) deep += "/d";
  EXPECT_EQ(get_node(deep)->full_path.size(), deep.size());
  EXPECT_THROW(get_node(deep + "/d"), data_error);
  // Cutting off the five characters of "BASE/" gives a relative name; joined to BASE with one more
  // "/d" it is again one component too deep, so joins must check the limit as well.
  EXPECT_THROW(path("BASE") /= deep.substr(5) + "/d", data_error);
}

TEST(NodeTable, ResolvesIntoTheMountArchive) {
  const auto n = get_node("BASE/data/x");
  // The archive and inner name are read after resolve(), which is what sets them for a node that
  // is not a mount.
  n->resolve();
  EXPECT_EQ(n->archive, get_mount("BASE")->own_archive);
  EXPECT_EQ(n->inner_name, "data/x");
  // An empty component next to the mount does not make the name absolute.
  const auto odd = get_node("PWD//etc/passwd");
  odd->resolve();
  EXPECT_EQ(odd->archive, get_mount("PWD")->own_archive);
  EXPECT_EQ(odd->inner_name, "etc/passwd");
}

TEST(NativePath, RootJoinedWithTheNativeText) {
  const path p = native_path("/home/user/save.dat");
  ASSERT_EQ(texts(p.alternatives), names{"ROOT/home/user/save.dat"});
  p.alternatives[0]->resolve();
  EXPECT_EQ(p.alternatives[0]->archive, get_mount("ROOT")->own_archive);
  EXPECT_EQ(p.alternatives[0]->inner_name, "home/user/save.dat");
  // Native paths are trusted: ".." stays (and is folded where it can be).
  EXPECT_EQ(texts(native_path("/home/user/../x").alternatives), names{"ROOT/home/x"});
  // A relative native path is first made absolute with the current folder, so that it can hang
  // below ROOT.
  EXPECT_EQ(texts(native_path("rel/x").alternatives),
            names{"ROOT" + (std::filesystem::current_path() / "rel/x").string()});
  EXPECT_THROW(native_path(""), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// Joining

TEST(Join, ComponentsAndSuffixes) {
  // Joins and suffixes apply to the extra nodes as well as to the alternatives.
  path p("BASE/j1|BASE/j2&BASE/j3");
  p /= "scripts/main";
  p += ".script";
  EXPECT_EQ(p.to_string(), "BASE/j1/scripts/main.script|BASE/j2/scripts/main.script&BASE/j3/scripts/main.script");
  // The suffix extends the last component: "main" becomes "main.script" under the same parent, and
  // no new level is added.
  EXPECT_EQ(p.alternatives[0]->parent->full_path, "BASE/j1/scripts");
  EXPECT_EQ(p.alternatives[0]->name, "main.script");
  // Not unescaped: "%41" stays.
  EXPECT_EQ((path("BASE") / "a%41").to_string(), "BASE/a%2541");
}

TEST(Join, NamesThatWouldLeaveTheirFolderAreRefused) {
  const path data("BASE/data/game");
  // Any ".." component is refused, even in "a/..", which would end up in the starting folder, and
  // so is a leading "/". Dots within a longer name, as in "x.." or "..x", are fine.
  for (const std::string bad : {"..", "../x", "a/../../x", "a/..", "/etc/passwd", "/"}) {
    path p = data;
    EXPECT_THROW(p /= bad, data_error) << bad;
    // Compares node pointers, so a refused join may not even replace a node with an equal one.
    EXPECT_EQ(p.alternatives, data.alternatives) << "a refused join leaves the path as it was";
  }
  for (const std::string fine : {"..x/y", "x..", "a/.b", "a//b"}) EXPECT_NO_THROW(data / fine) << fine;
  path p = data;
  EXPECT_THROW(p += "/../x", data_error);
  // After a trailing "/" the suffix ".." would become a whole component of its own, although the
  // suffix itself contains no "/".
  EXPECT_THROW(path("BASE/data/") += "..", data_error);
  EXPECT_NO_THROW(p += ".webp");
  EXPECT_THROW(read_text(data, "../../secret.txt"), data_error);
}

TEST(Join, DataNamesMayNotNameAMountEither) {
  // A mount name is refused when it is the whole first component, in exactly that spelling.
  // "ROOTS", "root/x" and "x/ROOT" therefore pass, and so does the empty name.
  for (const std::string bad : {"..", "a/../b", "/etc/passwd", "ROOT/etc/passwd", "PWD", "BASE/data/x"})
    EXPECT_THROW(check_data_name(bad), data_error) << bad;
  for (const std::string fine : {"demo", "books/demo", "ROOTS", "root/x", "x/ROOT", ""})
    EXPECT_NO_THROW(check_data_name(fine)) << fine;
}

// ---------------------------------------------------------------------------------------------
// Walking into resource archives

class IntoArchives : public ::testing::Test {
protected:
  // The inner archive is built first because its bytes become an entry of the outer one. Two
  // entries are compressed in different ways, so reads go through both decoders.
  void SetUp() override {
    const std::string inner = archive_builder(1).add("deep.txt", "from the inner archive").build();
    put_in_base(folder + "/res/game.kelomira",
                archive_builder(1)
                    .add("scripts/main.script", "main", testing::compression::zstd)
                    .add("scripts/other.script", "other", testing::compression::xz)
                    .add("nested.kelomira", inner)
                    .build());
    put_in_base(folder + "/plain.txt", "just text, no archive magic");
  }
  std::string folder = std::string("into_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fenmoor::testing::cerr_capture quiet;
};

TEST_F(IntoArchives, ReadsEntriesAndOpensTheArchiveOnce) {
  // The logger has to exist before the first read, or the opening of the archive would not be
  // counted.
  fenmoor::testing::recording_logger log;
  // Held for the whole test: the joined paths below are temporaries, and without this node the
  // archive could be closed and opened again between them.
  const path game("BASE/" + folder + "/res/game.kelomira");
  EXPECT_EQ((game / "scripts/main.script").read(), "main");
  EXPECT_EQ((game / "scripts" / "other.script").read(), "other");
  EXPECT_EQ((game / "nested.kelomira/deep.txt").read(), "from the inner archive");
  EXPECT_TRUE((game / "scripts/main.script").exists());
  EXPECT_FALSE((game / "scripts/none").exists());
  EXPECT_EQ(count_lines(log, "Opening res_archive"), 2);  // the game archive and the nested one

  const auto entry = (game / "scripts/main.script").alternatives[0];
  entry->resolve();
  // The inner name starts at the nearest archive, so the "res/game.kelomira" part is gone.
  EXPECT_EQ(entry->inner_name, "scripts/main.script");
  // The entry shares the archive object owned by the file's node, not a second one for the same
  // file.
  EXPECT_EQ(entry->archive, game.alternatives[0]->own_archive);
  EXPECT_TRUE(dynamic_cast<res_archive*>(entry->archive.get()));

  // Listing the archive file lists its entries; listing a folder inside it lists that folder.
  EXPECT_EQ(v(game.list()), (names{"nested.kelomira", "scripts/main.script", "scripts/other.script"}));
  EXPECT_EQ(v((game / "scripts").list()), (names{"main.script", "other.script"}));
  // Still two: the listings used the open archive, and the nested one was listed as a plain entry.
  EXPECT_EQ(count_lines(log, "Opening res_archive"), 2);
  // The read-only archive refuses writes through a path and reports nothing to the caller.
  EXPECT_NO_THROW((game / "scripts/main.script").write("changed"));
  EXPECT_EQ(count_lines(log, "Cannot write file 'scripts/main.script': archive not configured for writing."), 1);
  EXPECT_EQ((game / "scripts/main.script").read(), "main");
}

TEST_F(IntoArchives, ConcurrentFirstUseOpensTheArchiveOnce) {
  fenmoor::testing::recording_logger log;
  const std::string game = "BASE/" + folder + "/res/game.kelomira";
  // Keeps the archive's node alive, so that a thread that is done early does not take it along.
  const path holder(game);
  // Sized before the threads start, so that each thread writes to an element of its own and the
  // vector never reallocates. Results are checked after the joins.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      results[i] = path(game + (i % 2 ? "/scripts/main.script" : "/scripts/other.script")).read();
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i % 2 ? "main" : "other");
  EXPECT_EQ(count_lines(log, "Opening res_archive"), 1);
}

TEST_F(IntoArchives, BelowAPlainFileThereIsNothing) {
  fenmoor::testing::recording_logger log;
  const path below("BASE/" + folder + "/plain.txt/x");
  // Resolving tries plain.txt as an archive, which logs one refusal, and then falls back to the
  // archive around it with the longer inner name. The name now points below a file, so the read
  // finds nothing.
  below.alternatives[0]->resolve();
  EXPECT_EQ(count_lines(log, "Not a valid achive."), 1);
  EXPECT_EQ(below.alternatives[0]->archive, get_mount("BASE")->own_archive);
  EXPECT_EQ(below.alternatives[0]->inner_name, folder + "/plain.txt/x");
  EXPECT_EQ(missing_name([&] { below.read(); }), "BASE/" + folder + "/plain.txt/x");
  EXPECT_EQ(path("BASE/" + folder + "/plain.txt").read(), "just text, no archive magic");
}

TEST_F(IntoArchives, OnlyAMissingFileMovesTheSearchOn) {
  archive_builder damaged(1);
  damaged.add("f.txt", "archived");
  // The digest no longer belongs to the contents, so the entry is found but fails its check on
  // reading.
  damaged.entries()[0].digest = std::string(64, '\0');
  put_in_base(folder + "/bad.kelomira", damaged.build());
  put_in_base(folder + "/loose/f.txt", "loose");
  const std::string base = "BASE/" + folder;
  EXPECT_EQ((path(base + "/nothing|" + base + "/loose") / "f.txt").read(), "loose");
  // The damaged entry must be reported; going on to the loose copy would hide the damage.
  EXPECT_THROW((path(base + "/bad.kelomira|" + base + "/loose") / "f.txt").read(), data_error);
}

// ---------------------------------------------------------------------------------------------
// File operations on paths

class PathOperations : public ::testing::Test {
protected:
  std::string folder = std::string("ops_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Built from folder, so it has to be declared after it: members are initialized in the order of
  // their declaration.
  std::string base = "BASE/" + folder;
  fenmoor::testing::cerr_capture quiet;
  // Files a run wrote would answer the next run's reads (repeated runs share the base folder).
  PathOperations() { std::filesystem::remove_all(testing::base_folder() / folder); }
};

TEST_F(PathOperations, ReadSearchesTheAlternativesAndWriteUsesTheFirst) {
  put_in_base(folder + "/second/f.txt", "from the second");
  const path p = path(base + "/first|" + base + "/second") / "f.txt";
  EXPECT_EQ(p.read(), "from the second");
  EXPECT_TRUE(p.exists());
  p.write("written");
  // The write went to the first alternative, which now answers before the second, even though
  // nothing has been flushed yet.
  EXPECT_EQ(p.read(), "written");
  // Writes are queued, so the files can be compared on disk only after this.
  flush_all_archives();
  EXPECT_EQ(testing::slurp(testing::base_folder() / folder / "first/f.txt"), "written");
  EXPECT_EQ(testing::slurp(testing::base_folder() / folder / "second/f.txt"), "from the second");
}

TEST_F(PathOperations, MissingFileNamesEveryAlternative) {
  // The second alternative is named "b|c". The message escapes that "|" again, so it cannot be
  // taken for a separator. Extra nodes are named too, after the "&".
  const path p = path(base + "/a|" + base + "/b%7cc&" + base + "/extra") / "none.txt";
  EXPECT_EQ(missing_name([&] { p.read(); }),
            base + "/a/none.txt|" + base + "/b%7cc/none.txt&" + base + "/extra/none.txt");
  EXPECT_FALSE(p.exists());
  EXPECT_EQ(missing_name([&] { path().read(); }), "");
}

TEST_F(PathOperations, WriteNeedsAFirstAlternative) {
  // An extra node is no target for a write: without an alternative the write throws, and the file
  // is not created.
  const path extras_only("&" + base + "/e.txt");
  EXPECT_EQ(missing_name([&] { extras_only.write("x"); }), "&" + base + "/e.txt");
  EXPECT_EQ(missing_name([&] { path().write("x"); }), "");
  EXPECT_FALSE(path(base + "/e.txt").exists());
}

// b.txt is in both folders but is listed once, the missing folder adds nothing, and the merged
// names are sorted.
TEST_F(PathOperations, ListMergesAlternatives) {
  put_in_base(folder + "/one/a.txt", "");
  put_in_base(folder + "/one/b.txt", "");
  put_in_base(folder + "/two/b.txt", "");
  put_in_base(folder + "/two/sub/c.txt", "");
  EXPECT_EQ(v(path(base + "/one|" + base + "/two|" + base + "/missing").list()),
            (names{"a.txt", "b.txt", "sub/c.txt"}));
  EXPECT_EQ(v(path(base + "/two").list()), (names{"b.txt", "sub/c.txt"}));
  EXPECT_TRUE(path().list().empty());
  EXPECT_TRUE(path("NOWHERE").list().empty());
}

TEST_F(PathOperations, ReadTextDecodes) {
  put_in_base(folder + "/texts/sub/crlf.txt", "a\r\nb\rc");
  // The length is given because the text contains zero bytes, at which a plain literal would end:
  // two bytes of byte-order mark and four characters of two bytes make 10.
  put_in_base(folder + "/texts/utf16.txt", std::string("\xFF\xFE" "h\0i\0\r\0\n\0", 10));
  const path texts_folder(base + "/texts");
  EXPECT_EQ(read_text(texts_folder, "sub/crlf.txt"), "a\nb\nc");
  EXPECT_EQ(read_text(texts_folder, "utf16.txt"), "hi\n");
  EXPECT_EQ((texts_folder / "utf16.txt").read_text(), "hi\n");
  EXPECT_THROW(read_text(texts_folder, "none.txt"), file_not_found);
}

TEST_F(PathOperations, FileStreamsOnAlternatives) {
  put_in_base(folder + "/s2/f.txt", "streamed");
  const path p = path(base + "/s1|" + base + "/s2") / "f.txt";
  // The first folder has no f.txt, so the reading stream has to open the second alternative.
  file_stream<generic_stream<std::istream>, open_mode::read> in(p);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "streamed");
  {
    // The inner scope closes the stream, so its text is on disk before the file is read back; the
    // folder s1 does not exist until then.
    file_stream<generic_stream<std::ostream>, open_mode::write> out(p);
    out << "to the first";
  }
  EXPECT_EQ(testing::slurp(testing::base_folder() / folder / "s1/f.txt"), "to the first");
  // A writing stream never looks past the first alternative.
  const path first_is_folder = path(base + "/s2|" + base + "/s1") / "";
  // The first alternative is now an existing folder, which cannot be opened as a file. The failure
  // shows as a stream without a buffer, not as an exception.
  file_stream<generic_stream<std::ostream>, open_mode::write> bad(first_is_folder);
  EXPECT_FALSE(bad.has_buffer());
}

TEST_F(PathOperations, FlushAllArchivesPutsQueuedWritesOnDisk) {
  fenmoor::testing::recording_logger log;
  const path p(base + "/queued.txt");
  p.write("queued");
  flush_all_archives();
  EXPECT_EQ(testing::slurp(testing::base_folder() / folder / "queued.txt"), "queued");
  // back() on an empty log would be undefined, so this check has to stop the test.
  ASSERT_FALSE(log.snapshot().empty());
  EXPECT_EQ(log.snapshot().back().first, log_level::nfo);
  EXPECT_NE(log.snapshot().back().second.find("Shutting down..."), std::string::npos);
}

}  // namespace
}  // namespace fenmoor::fs
