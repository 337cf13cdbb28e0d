#include "util_managed/persistent_data.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "quillon/value.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/stray_temporary.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/secret_key_crypto.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

using quillon::value;
namespace pd = persistent_data;

// The key the fixture puts into the settings, as bytes and as the setting's text.
std::string test_key() {
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(0xA0 + i));
  return key;
}
const std::string test_key_text = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";

// The description of the fenmoor::error that f throws, or "" when it throws nothing.
template <class F>
std::string failure(F f) {
  try {
    f();
  } catch (const error& e) {
    const std::string* text = boost::get_error_info<error_description_info>(e);
    return text ? *text : "<no description>";
  }
  return "";
}

class persistent_store : public ::testing::Test {
protected:
  void SetUp() override { start(test_key_text); }
  void TearDown() override {
    fs::flush_all_archives();
    pd::reset_for_testing();
    config::reset_for_testing();
  }

  // A fresh process: the settings (with the key setting) and the store's folder.
  void start(const std::string& key_setting) {
    fs::flush_all_archives();
    config::reset_for_testing();
    pd::reset_for_testing();
    folder_.put("config", "persistent_data.key=" + key_setting + "\n");
    config::set_folder(fs::native_path(folder_.path()));
    pd::set_folder(fs::native_path(folder_ / "shared"));
  }

  // The file on disk once every queued write is done.
  std::string file() {
    fs::flush_all_archives();
    return fs::testing::slurp(folder_ / "shared/persist.dat");
  }
  // The copy a damaged store was kept as ("" when there is none), removed for the next case.
  std::string take_damaged(const std::string& name = "persist.dat.damaged") {
    fs::flush_all_archives();
    const std::filesystem::path kept = folder_.path() / "shared" / name;
    if (!std::filesystem::exists(kept)) return "";
    std::string bytes = fs::testing::slurp(kept);
    std::filesystem::remove(kept);
    return bytes;
  }
  std::string plaintext() {
    const std::string data = file();
    EXPECT_EQ(data.at(0), '\0');
    return secret_key_crypto::decrypt(data.substr(1), test_key());
  }
  void put_file(const std::string& data) {
    fs::flush_all_archives();
    folder_.put("shared/persist.dat", data);
  }

  // The texts of the lines logged at level err and above, without their prefix.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& [level, line] : log_.snapshot())
      if (level >= log_level::err) out.push_back(line.substr(line.find("] ") + 2, line.size() - line.find("] ") - 3));
    return out;
  }

  fs::testing::temp_folder folder_;
  testing::recording_logger log_;
};

TEST_F(persistent_store, FileLayoutAndAFreshNonceOnEveryWrite) {
  EXPECT_EQ(pd::get(qstring("x"), value(false)), value(false));
  EXPECT_EQ(errors(), std::vector<std::string>{"Persistent data store not found."});

  pd::set(qstring("x"), value(true));
  const std::string first = file();
  ASSERT_EQ(first.size(), 41u + 7u);
  EXPECT_EQ(first[0], '\0');
  EXPECT_EQ(secret_key_crypto::decrypt(first.substr(1), test_key()), "x=true\n");
  EXPECT_EQ(pd::get(qstring("x"), value(false)), value(true));

  // Every set writes the whole file with a fresh nonce, also one that changes no value.
  pd::set(qstring("x"), value(true));
  const std::string again = file();
  ASSERT_EQ(again.size(), first.size());
  EXPECT_NE(again.substr(1, 24), first.substr(1, 24));
  EXPECT_NE(again, first);
  EXPECT_EQ(plaintext(), "x=true\n");
  pd::set(qstring("x"), value(1));
  EXPECT_EQ(plaintext(), "x=1\n");
  pd::set(qstring("x"), value(true));
  const std::string second = file();
  EXPECT_EQ(second.size(), first.size());
  EXPECT_NE(second.substr(1, 24), first.substr(1, 24));
  EXPECT_EQ(plaintext(), "x=true\n");
  EXPECT_EQ(errors().size(), 1u);  // only the first get said that there was no file
}

// A first start reads the store several times before its first write creates it: the missing file
// is said once. A store that goes missing later, or another store, is said again.
TEST_F(persistent_store, AMissingFileIsSaidOnceUntilAFileIsRead) {
  const std::vector<std::string> once{"Persistent data store not found."};
  EXPECT_EQ(pd::get(qstring("a"), value(0)), value(0));
  EXPECT_EQ(pd::get(qstring("b"), value(0)), value(0));
  pd::set(qstring("a"), value(1));
  EXPECT_EQ(pd::get(qstring("a"), value(0)), value(1));
  EXPECT_EQ(errors(), once);

  fs::flush_all_archives();
  ASSERT_TRUE(std::filesystem::remove(folder_.path() / "shared/persist.dat"));
  EXPECT_EQ(pd::get(qstring("a"), value(0)), value(0));
  EXPECT_EQ(pd::get(qstring("a"), value(0)), value(0));
  EXPECT_EQ(errors(), std::vector<std::string>(2, once[0]));

  pd::set_folder(fs::native_path(folder_ / "elsewhere"));
  EXPECT_EQ(pd::get(qstring("a"), value(0)), value(0));
  EXPECT_EQ(errors(), std::vector<std::string>(3, once[0]));
}

// Several values set at once are one write: the backup the write leaves is the store before it.
// Values equal to the stored ones in text form only (1 and 1.0, true and 'true') are changes.
TEST_F(persistent_store, SeveralValuesInOneWrite) {
  pd::set(qstring("a"), value(1));
  const std::string before = file();
  pd::set(std::vector<pd::entry>{{qstring("b"), value(true)}, {qstring("c"), value(true)}});
  EXPECT_EQ(plaintext(), "a=1\nb=true\nc=true\n");
  EXPECT_EQ(fs::testing::slurp(folder_ / "shared/persist.dat.bak"), before);

  const std::string all = file();
  pd::set(std::vector<pd::entry>{{qstring("b"), value(true)}, {qstring("a"), value(1)}});
  EXPECT_NE(file(), all);
  EXPECT_EQ(plaintext(), "a=1\nb=true\nc=true\n");
  pd::set(qstring("a"), value(1.0));
  EXPECT_EQ(plaintext(), "a=1.0\nb=true\nc=true\n");
  pd::set(qstring("b"), value(qstring("true")));
  EXPECT_EQ(plaintext(), "a=1.0\nb='true'\nc=true\n");

  // A file the game did not write as it is (plain text) is written back encrypted by any set.
  put_file("a=1\n");
  pd::set(qstring("a"), value(1));
  EXPECT_EQ(plaintext(), "a=1\n");
  // A refused entry writes none of the others.
  const std::string kept = file();
  EXPECT_EQ(failure([] { pd::set(std::vector<pd::entry>{{qstring("d"), value(2)}, {qstring("e=f"), value(3)}}); }),
            "Persistent data name cannot be stored: 'e=f'");
  EXPECT_EQ(file(), kept);
}

TEST_F(persistent_store, NamesInByteOrderAndEveryKindReadsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, value>> values = {
      {"library_unlock_lantern", value(true)},
      {"default_saved_game_slot", value(3)},
      {"achievement_first_steps", value(12)},
      {"achievement_b", value(false)},
      {"\xc3\xa9t\xc3\xa9", value(-7)},  // bytes from 0x80 sort after ASCII
      {"z_min", value(std::numeric_limits<std::int32_t>::min())},
      {"z_text", value(qstring("it's a \\ and\na line \xc3\xa9"))},
      {"z_null", quillon::null_object()},
      {"d_whole", value(1.0)},
      {"d_big", value(1e16)},
      {"d_tenth", value(0.1)},
      {"d_exp", value(-2.5e-20)},
      {"d_negzero", value(-0.0)},
      {"d_inf", value(-inf)},
      {"d_nan", value(std::nan(""))},
  };
  for (const auto& [name, v] : values) pd::set(qstring(name), v);

  EXPECT_EQ(plaintext(),
            "achievement_b=false\n"
            "achievement_first_steps=12\n"
            "d_big=10000000000000000.0\n"
            "d_exp=-2.4999999999999999e-20\n"
            "d_inf=-inf\n"
            "d_nan=nan\n"
            "d_negzero=-0.0\n"
            "d_tenth=0.10000000000000001\n"
            "d_whole=1.0\n"
            "default_saved_game_slot=3\n"
            "library_unlock_lantern=true\n"
            "z_min=-2147483648\n"
            "z_null=null\n"
            "z_text='it\\'s a \\\\ and\\na line \\xe9'\n"
            "\xc3\xa9t\xc3\xa9=-7\n");

  // What a new process reads back: the same kinds and values.
  start(test_key_text);
  const pd::map loaded = pd::load();
  ASSERT_EQ(loaded.size(), values.size());
  for (const auto& [name, v] : values) {
    const value& got = loaded.at(qstring(name));
    EXPECT_EQ(got.kind(), v.kind()) << name;
    if (v.is_double() && std::isnan(v.to_double()))
      EXPECT_TRUE(std::isnan(got.to_double()));
    else
      EXPECT_EQ(got, v) << name;
  }
  EXPECT_TRUE(std::signbit(loaded.at(qstring("d_negzero")).to_double()));
  EXPECT_TRUE(errors().size() == 1u);  // only the first set found no file
}

const std::vector<std::string> kept_undecryptable = {
    "Persistent data store corrupted!",
    "Persistent data store damaged (it does not decrypt): kept as 'persist.dat.damaged', starting with an "
    "empty store."};

// A damaged store is kept beside the file, which starts empty: the damage is reported once, not on
// every later read.
TEST_F(persistent_store, AnyChangedByteIsCorruptionAndTheDamagedFileIsKept) {
  pd::set(qstring("kept"), value(5));
  const std::string good = file();
  for (std::size_t i = 1; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] ^= 0x40;
    put_file(bad);
    log_.clear();
    EXPECT_EQ(pd::get(qstring("kept"), value(-1)), value(-1)) << "byte " << i;
    EXPECT_EQ(errors(), kept_undecryptable) << "byte " << i;
    EXPECT_EQ(take_damaged(), bad) << "byte " << i;
    EXPECT_EQ(file(), "");
  }
  // Files of 1 to 40 bytes that announce encryption are too short.
  for (std::size_t n : {1, 2, 25, 40}) {
    put_file(good.substr(0, n));
    log_.clear();
    EXPECT_TRUE(pd::load().empty()) << n;
    EXPECT_TRUE(pd::load().empty()) << n;
    EXPECT_EQ(errors(), kept_undecryptable) << n;
    EXPECT_EQ(take_damaged(), good.substr(0, n));
  }
  // An earlier copy is never replaced.
  put_file(good.substr(0, 3));
  pd::load();
  put_file(good.substr(0, 4));
  pd::load();
  EXPECT_EQ(take_damaged("persist.dat.damaged-2"), good.substr(0, 4));
  EXPECT_EQ(take_damaged(), good.substr(0, 3));
  // The next set starts a new file.
  pd::set(qstring("fresh"), value(true));
  EXPECT_EQ(plaintext(), "fresh=true\n");
}

// A damaged store is set aside by its rename, not by a copy, and only the newest five stay: a store
// damaged at every start must not fill the disk. A store far too large is not read at all.
TEST_F(persistent_store, DamagedStoresAreRenamedAsideAndOnlyTheNewestFiveKept) {
  const std::filesystem::path store = folder_.path() / "shared" / "persist.dat";
  for (int start = 1; start <= 7; ++start) {
    put_file("damaged " + std::to_string(start) + "\n");
    struct stat before {};
    ASSERT_EQ(::stat(store.c_str(), &before), 0);
    log_.clear();
    EXPECT_TRUE(pd::load().empty());
    const std::string name = start == 1 ? "persist.dat.damaged" : "persist.dat.damaged-" + std::to_string(start);
    EXPECT_EQ(errors().back(),
              "Persistent data store damaged (no line reads): kept as '" + name + "', starting with an empty store.");
    struct stat kept {};
    ASSERT_EQ(::stat((folder_.path() / "shared" / name).c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino) << "the file itself, renamed";
  }
  fs::flush_all_archives();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "shared"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"persist.dat", "persist.dat.damaged-3", "persist.dat.damaged-4",
                                             "persist.dat.damaged-5", "persist.dat.damaged-6",
                                             "persist.dat.damaged-7"}));
  EXPECT_EQ(take_damaged("persist.dat.damaged-7"), "damaged 7\n");

  // 200 MB of nothing (a sparse file): refused by its size, set aside the same way.
  for (const auto& name : names)
    if (name != "persist.dat") std::filesystem::remove(folder_.path() / "shared" / name);
  put_file("");
  std::filesystem::resize_file(store, 200'000'000);
  log_.clear();
  EXPECT_EQ(pd::get(qstring("a"), value(-1)), value(-1));
  EXPECT_EQ(errors(), std::vector<std::string>{"Persistent data store damaged (it is 200000000 bytes, far more than "
                                               "a store holds): kept as 'persist.dat.damaged', starting with an "
                                               "empty store."});
  EXPECT_EQ(std::filesystem::file_size(folder_.path() / "shared" / "persist.dat.damaged"), 200'000'000u);
  pd::set(qstring("a"), value(1));
  EXPECT_EQ(plaintext(), "a=1\n");
}

TEST_F(persistent_store, PlainFilesAndLineRules) {
  put_file("a=1\n\nb='two'\na=3\n");
  EXPECT_EQ(pd::get(qstring("a"), value()), value(3));  // the later line wins
  EXPECT_TRUE(errors().empty());
  pd::set(qstring("c"), quillon::null_object());
  EXPECT_EQ(plaintext(), "a=3\nb='two'\nc=null\n");

  put_file("");
  EXPECT_TRUE(pd::load().empty());
}

// Values that do not read, or lines of which none reads, make the file damaged: kept aside, the
// store starts empty and stays usable.
TEST_F(persistent_store, UnreadableValuesAreKeptAside) {
  const std::string no_line_reads = "no line reads";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"a=1\nb=\n", "value error: invalid 'repr'", "a value does not read"},
      {"x=@@@\n", "value error: invalid 'repr'", "a value does not read"},
      {"bad line\nanother\n", "Invalid line in persistent data store: 'bad line'", no_line_reads},
  };
  for (const auto& [text, first_error, why] : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    put_file(text);
    log_.clear();
    EXPECT_EQ(pd::get(qstring("a"), value(-1)), value(-1));
    ASSERT_GE(errors().size(), 2u);
    if (!first_error.empty()) {
      EXPECT_NE(errors().front().find(first_error), std::string::npos) << errors().front().substr(0, 300);
    }
    EXPECT_EQ(errors().back(), "Persistent data store damaged (" + why +
                                   "): kept as 'persist.dat.damaged', starting with an empty store.");
    EXPECT_EQ(take_damaged(), text);
    // The store goes on, empty.
    pd::set(qstring("a"), value(2));
    EXPECT_EQ(pd::get(qstring("a"), value()), value(2));
  }
  // Encrypted bytes, the first one changed: no text, even where a line of them would read ("a=1"),
  // so the file is kept rather than taken as a store and replaced by the next set.
  for (const std::string& bytes : {std::string(1, '\x01') + "\x8f\x13=\xff\n",
                                   std::string(1, '\x01') + "\x8f\x13\xff\n\x02",
                                   std::string(1, '\x01') + "\x8f\x13\nab=1\n\xc4\x7f"}) {
    put_file(bytes);
    log_.clear();
    EXPECT_EQ(pd::get(qstring("ab"), value(-1)), value(-1));
    EXPECT_EQ(errors(), std::vector<std::string>{"Persistent data store damaged (it is not text): kept as "
                                                 "'persist.dat.damaged', starting with an empty store."});
    EXPECT_EQ(take_damaged(), bytes);
  }
}

// A line without "=" is skipped and the other values load; the next set writes them back without
// it. Only the first few such lines are logged (each cut to a few hundred bytes), then their count.
TEST_F(persistent_store, LinesWithoutEqualsAreSkippedAndLoggedAFewAtMost) {
  put_file("a=1\nb='s'\nbad line\n");
  EXPECT_EQ(pd::get(qstring("a"), value(-1)), value(1));
  EXPECT_EQ(pd::get(qstring("b"), value(-1)), value(qstring("s")));
  EXPECT_EQ(errors(), std::vector<std::string>(2, "Invalid line in persistent data store: 'bad line'"));
  EXPECT_EQ(take_damaged(), "");
  pd::set(qstring("c"), value(true));
  EXPECT_EQ(plaintext(), "a=1\nb='s'\nc=true\n");

  // Within the size a store may have (a few megabytes); past it the file is not read at all.
  const std::string huge = std::string(1'000'000, 'q');
  std::string many = "a=5\n" + huge + "\n";
  for (int i = 0; i < 100'000; ++i) many += "bad " + std::to_string(i) + "\n";
  put_file(many);
  log_.clear();
  EXPECT_EQ(pd::get(qstring("a"), value(-1)), value(5));
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "Invalid line in persistent data store: '" + std::string(256, 'q') + "... (1000000 bytes)'",
                          "Invalid line in persistent data store: 'bad 0'",
                          "Invalid line in persistent data store: 'bad 1'",
                          "Invalid line in persistent data store: 'bad 2'",
                          "Invalid line in persistent data store: 'bad 3'",
                          "100001 invalid lines in persistent data store; the first 5 are logged above."}));
  EXPECT_EQ(take_damaged(), "");
}

// A folder in the file's place cannot be replaced: said once, with what stands there; the player is
// told once through the writers' failure list; changes write nothing (and log nothing more) until the
// folder goes.
TEST_F(persistent_store, AFolderInTheFilesPlaceIsSaidOnceAndNothingIsWritten) {
  std::filesystem::create_directories(folder_.path() / "shared/persist.dat/inside");
  fs::take_write_failures();  // what earlier tests left
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(pd::get(qstring("a"), value(-1)), value(-1));
    pd::set(qstring("a"), value(round));
  }
  fs::flush_all_archives();
  const std::string shown = fs::native_path(folder_ / "shared/persist.dat").to_string();
  EXPECT_EQ(errors(), std::vector<std::string>{"Persistent data store '" + shown +
                                               "' is a folder: achievements and other lasting progress cannot be "
                                               "kept."});
  const std::vector<fs::write_failure> failures = fs::take_write_failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(std::filesystem::path(failures[0].file).filename(), "persist.dat");
  EXPECT_EQ(failures[0].cause, "a folder stands in its place");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "shared/persist.dat.new"));

  // Once the folder is gone the store works again; a folder that comes back is said again.
  std::filesystem::remove_all(folder_.path() / "shared/persist.dat");
  pd::set(qstring("a"), value(7));
  EXPECT_EQ(pd::get(qstring("a"), value(-1)), value(7));
  fs::flush_all_archives();
  std::filesystem::remove(folder_.path() / "shared/persist.dat");
  std::filesystem::create_directories(folder_.path() / "shared/persist.dat");
  log_.clear();
  pd::set(qstring("a"), value(8));
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(fs::take_write_failures().size(), 1u);
}

// What stands at the temporary name "persist.dat.new" is neither followed nor waited for.
TEST_F(persistent_store, WhatStandsAtTheTemporaryNameIsNeitherFollowedNorWaitedFor) {
  for (const fs::testing::stray_case& stray : fs::testing::stray_cases) {
    SCOPED_TRACE(stray.label);
    const fs::testing::temp_folder elsewhere;
    const std::filesystem::path outside = elsewhere / "notes.txt";
    const bool outside_file =
        stray.kind == fs::testing::stray_kind::link || stray.kind == fs::testing::stray_kind::hard_link;
    if (outside_file) elsewhere.put("notes.txt", "my notes");
    pd::set(qstring("a"), value(1));
    fs::flush_all_archives();
    const std::filesystem::path temporary = folder_.path() / "shared/persist.dat.new";
    fs::testing::put_stray(stray.kind, temporary, outside);
    pd::set(qstring("a"), value(2));
    EXPECT_TRUE(fs::testing::flush_without_hanging([] { fs::flush_all_archives(); }, {temporary}))
        << "the writer blocked on the temporary name";
    EXPECT_EQ(std::filesystem::symlink_status(folder_.path() / "shared/persist.dat").type(),
              std::filesystem::file_type::regular);
    EXPECT_EQ(plaintext(), "a=2\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    if (outside_file)
      EXPECT_EQ(fs::testing::slurp(outside), "my notes");
    else
      EXPECT_FALSE(std::filesystem::exists(outside));
  }
}

TEST_F(persistent_store, UnwritableValuesChangeNothing) {
  put_file("");
  pd::set(qstring("ok"), value(1));
  const std::string before = file();
  const std::string no_repr = "type error: value has no 'repr'";
  EXPECT_EQ(failure([] { pd::set(qstring("v"), value()); }), no_repr);
  if (!garbage_collector::get()) auto_init::initialize_all();
  EXPECT_EQ(failure([] { pd::set(qstring("v"), value(vector<int, 2>{1, 2})); }), no_repr);
  // Names that would not read back as themselves.
  EXPECT_NE(failure([] { pd::set(qstring("a=b"), value(1)); }), "");
  EXPECT_NE(failure([] { pd::set(qstring("a\nb"), value(1)); }), "");
  EXPECT_EQ(file(), before);
}

TEST_F(persistent_store, TextsThatAreNotUtf8AreWrittenBackAsRead) {
  // A plain file (nothing authenticated) whose string holds a byte that is no UTF-8.
  put_file("='\xB6'\n");
  const value stored = pd::get(qstring(""), value());
  EXPECT_EQ(stored, value(qstring("\xB6")));
  pd::set(qstring("x"), value(1));  // the store stays writable, and the old entry survives
  EXPECT_EQ(plaintext(), "='\\Xb6'\nx=1\n");
  EXPECT_EQ(pd::get(qstring(""), value()), stored);
  pd::set(qstring("y"), value(qstring("\xC3\xA9\xFF")));
  EXPECT_EQ(pd::get(qstring("y"), value()), value(qstring("\xC3\xA9\xFF")));
}

TEST_F(persistent_store, KeyComesFromTheSettingReadOnce) {
  pd::set(qstring("x"), value(1));
  EXPECT_EQ(plaintext(), "x=1\n");  // under the configured key

  // A changed setting counts from the next start only.
  config::set(pd::key_setting, std::string(64, '0'));
  EXPECT_EQ(pd::get(qstring("x"), value()), value(1));

  // Under another key the file is corrupt.
  start(std::string(64, '0'));
  log_.clear();
  EXPECT_EQ(pd::get(qstring("x"), value(0)), value(0));
  EXPECT_EQ(errors(), kept_undecryptable);

  // An empty setting uses the built-in key.
  start("");
  pd::set(qstring("y"), value(2));
  EXPECT_EQ(pd::get(qstring("y"), value()), value(2));
  EXPECT_EQ(failure([&] { plaintext(); }), "Secret key crypto authentication failure.");
}

// The file stays as it is for a start with the setting put right; the game goes on without the store.
TEST_F(persistent_store, MalformedKeySettingDisablesTheStoreWithoutShowingIt) {
  pd::set(qstring("x"), value(1));
  const std::string before = file();

  const std::string secretish = "0011223344556677889900112233445566778899001122334455667788zz";
  start(secretish);
  log_.clear();
  EXPECT_EQ(pd::get(qstring("x"), value(0)), value(0));
  EXPECT_EQ(failure([] { pd::set(qstring("x"), value(2)); }), "");
  EXPECT_EQ(failure([] { pd::set(qstring("y"), value(2)); }), "");
  EXPECT_EQ(pd::get(qstring("y"), value(0)), value(0));
  EXPECT_EQ(file(), before);
  EXPECT_EQ(take_damaged(), "");
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "The setting 'persistent_data.key' is not 64 hexadecimal digits; the persistent data "
                          "store cannot be used.",
                          "The persistent data store cannot be used: changes to it are not kept."}));
  for (const auto& [level, line] : log_.snapshot()) EXPECT_EQ(line.find("0011223344"), std::string::npos);
}

TEST(persistent_value_text, ReadsWhatItWritesAndRefusesTheRest) {
  for (const char* text : {"true", "false", "null", "0", "-0", "17", "-17", "2147483647", "-2147483648",
                           "'x'", "''", "1.5", "-1.5", "1e+20", "1e5", "nan", "-nan", "inf", "-inf"}) {
    EXPECT_EQ(failure([&] { pd::read_value_text(text); }), "") << text;
  }
  EXPECT_TRUE(pd::read_value_text(" 5 ").is_int());
  EXPECT_TRUE(pd::read_value_text("1e5").is_double());
  EXPECT_EQ(pd::read_value_text("'a\\'b'"), value(qstring("a'b")));
  for (const double d : {5e-324, -1e-310, std::numeric_limits<double>::max(), 123456789.0, 0.1 + 0.2}) {
    const value back = pd::read_value_text(pd::value_text(value(d)));
    ASSERT_TRUE(back.is_double()) << d;
    EXPECT_EQ(back.to_double(), d);
  }
  for (const char* text : {"", " ", "-", "--1", "-true", "-null", "-'a'", "1 2", "'a' 'b'", "\"dq\"", "tru",
                           "0x10", "1e999", "2147483648", "-2147483649", "99999999999", "12abc", "1.5.5",
                           "+1", "infinity", "nan(1)", "'\\ud800'"}) {
    EXPECT_EQ(failure([&] { pd::read_value_text(text); }), "value error: invalid 'repr'") << text;
  }
}

// The store also reads plain files that nothing authenticated: mutated texts either load or fail
// with the script language's error, never anything worse.
TEST(persistent_text, MutatedTextsFailCleanly) {
  const std::string seed_text =
      "a=1\nb=-2\nc='text \\' \\n \\u00e9'\nd=true\ne=null\nf=1.5e-7\ng=-inf\nh=false\n";
  std::mt19937 random(14);
  testing::cerr_capture quiet;
  testing::recording_logger log;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed_text;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < edits; ++k) {
      const std::size_t at = random() % (text.size() + 1);
      const char byte = static_cast<char>(random() % 256);
      switch (random() % 3) {
        case 0: if (at < text.size()) text[at] = byte; break;
        case 1: text.insert(at, 1, byte); break;
        default: if (at < text.size()) text.erase(at, 1); break;
      }
    }
    try {
      // Whatever the reader accepts, the writer writes, and it reads back the same.
      for (const auto& [name, v] : pd::parse_text(text)) {
        const std::string written = pd::value_text(v);
        EXPECT_EQ(pd::value_text(pd::read_value_text(written)), written) << ::testing::PrintToString(text);
      }
    } catch (const quillon::error&) {
    }
    log.clear();
  }
}

}  // namespace
}  // namespace fenmoor
