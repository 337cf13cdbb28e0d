#include "util/config.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

using fs::testing::slurp;

class config_file : public ::testing::Test {
protected:
  void SetUp() override {
    config::reset_for_testing();
    config::set_folder(fs::native_path(folder_.path()));
  }
  void TearDown() override {
    fs::flush_all_archives();
    config::reset_for_testing();
  }

  // The file on disk once every queued write is done.
  std::string file() {
    fs::flush_all_archives();
    return slurp(folder_ / "config");
  }

  // The lines logged at level err or above (the file system logs its writes below that).
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& [level, line] : log_.snapshot())
      if (level >= log_level::err) out.push_back(line);
    return out;
  }

  fs::testing::temp_folder folder_;
  testing::recording_logger log_;
};

TEST_F(config_file, FirstRunCreatesTheFileAndWritesSortedLines) {
  EXPECT_TRUE(config::get_bool("achievements.show", true));  // the default
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find(" err] Config file not found.  Attempting to create...\n"), std::string::npos);
  EXPECT_EQ(file(), "");

  EXPECT_EQ(config::get("language"), "");  // read, never set: listed with an empty value
  config::set_size("display.window_res", {1280, 640});
  config::set_bool("achievements.show", false);
  EXPECT_EQ(file(), "achievements.show=false\ndisplay.window_res=1280x640\nlanguage=\n");
  EXPECT_EQ(config::get_size("display.window_res", {0, 0}), (vector<int, 2>{1280, 640}));
  EXPECT_FALSE(config::get_bool("achievements.show", true));
  EXPECT_EQ(errors().size(), 1u);  // loaded once

  // What a new process reads back.
  config::reset_for_testing();
  config::set_folder(fs::native_path(folder_.path()));
  EXPECT_EQ(config::get("display.window_res"), "1280x640");
  EXPECT_EQ(config::get("language"), "");
}

TEST_F(config_file, ChangeBeforeTheFirstReadKeepsTheStoredSettings) {
  folder_.put("config", "audio.music=off\ndisplay.full_screen=on\n");
  config::set_int("audio.music_volume", -7);
  EXPECT_EQ(file(), "audio.music=off\naudio.music_volume=-7\ndisplay.full_screen=on\n");
  EXPECT_TRUE(errors().empty());
}

// One change of the settings menu sets several keys, each a whole write of the file. A write that
// fails between them (here a folder in the place of the new file) leaves the file of the last write
// that worked, with every key; the next write that works holds them all again.
TEST_F(config_file, AWriteThatFailsBetweenKeysLosesNone) {
  folder_.put("config", "audio.music_volume=128\nlanguage=en\n");
  config::set_bool("audio.music", true);
  EXPECT_EQ(file(), "audio.music=true\naudio.music_volume=128\nlanguage=en\n");
  std::filesystem::create_directory(folder_ / "config.new");
  config::set_int("audio.music_volume", 200);
  EXPECT_EQ(file(), "audio.music=true\naudio.music_volume=128\nlanguage=en\n");
  EXPECT_FALSE(errors().empty()) << "the failed write is logged";
  std::filesystem::remove(folder_ / "config.new");
  config::set_bool("haptic", false);
  EXPECT_EQ(file(), "audio.music=true\naudio.music_volume=200\nhaptic=false\nlanguage=en\n");
}

TEST_F(config_file, LoadingRules) {
  folder_.put("config",
              "a=b=c\n"
              "no equals sign\n"
              "\n"
              "x=1\r\n"
              "x=2\r"
              "language=\n"
              "=empty key\n"
              "last=no final line feed");
  EXPECT_EQ(config::get("a"), "b=c");
  EXPECT_EQ(config::get("x"), "2");  // the later line wins
  EXPECT_EQ(config::get("language"), "");
  EXPECT_EQ(config::get(""), "empty key");
  EXPECT_EQ(config::get("last"), "no final line feed");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find(" err] Invalid line in config file: 'no equals sign'\n"), std::string::npos);
}

// A file of many bad lines logs the first few and then their count, and its good lines load.
TEST_F(config_file, ManyInvalidLinesAreLoggedAFewAtMost) {
  std::string text = "kept=yes\n";
  for (int i = 0; i < 100'000; ++i) text += "bad " + std::to_string(i) + "\n";
  folder_.put("config", text);
  EXPECT_EQ(config::get("kept"), "yes");
  const std::vector<std::string> logged = errors();
  ASSERT_EQ(logged.size(), 6u);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(logged[i].find(" err] Invalid line in config file: 'bad " + std::to_string(i) + "'\n"),
              std::string::npos)
        << logged[i];
  EXPECT_NE(logged[5].find(" err] 100000 invalid lines in config file; the first 5 are logged above.\n"),
            std::string::npos)
      << logged[5];
}

TEST_F(config_file, UndecodableFileGivesDefaultsAndIsKeptAside) {
  // UTF-16 (byte-order mark FF FE) whose only unit is an unpaired surrogate.
  const std::string damaged("\xFF\xFE\x74\xD8", 4);
  folder_.put("config", damaged);
  EXPECT_EQ(config::get_int("audio.music_volume", 5), 5);
  EXPECT_TRUE(config::get_bool("achievements.show", true));
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors()[0].find("Config file cannot be read; every setting starts from its default."),
            std::string::npos);
  config::set_int("audio.music_volume", 3);  // the store stays writable
  EXPECT_EQ(file(), "achievements.show=\naudio.music_volume=3\n");
  EXPECT_EQ(slurp(folder_ / "config.unreadable"), damaged);
}

// A config file far larger than settings take (200 MB, sparse here) is not read: every setting starts
// from its default, the file is renamed aside (not copied), and the store stays writable.
TEST_F(config_file, AHugeFileIsNotReadButRenamedAside) {
  folder_.put("config", "");
  std::filesystem::resize_file(folder_ / "config", 200'000'000);
  struct stat before {};
  ASSERT_EQ(::stat((folder_ / "config").c_str(), &before), 0);
  EXPECT_EQ(config::get_int("audio.music_volume", 5), 5);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("Config file is 200000000 bytes, far more than settings take: kept as "
                             "'config.unreadable'; every setting starts from its default."),
            std::string::npos)
      << errors()[0];
  struct stat kept {};
  ASSERT_EQ(::stat((folder_ / "config.unreadable").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino);
  config::set_int("audio.music_volume", 3);
  EXPECT_EQ(file(), "audio.music_volume=3\n");
}

TEST_F(config_file, KeysAreWrittenInByteOrder) {
  for (const char* key : {"audio.music_volume", "\xC3\xA9t\xC3\xA9", "audio.music", "Zoom", "zoom", "a"})
    config::set(key, "1");
  EXPECT_EQ(file(), "Zoom=1\na=1\naudio.music=1\naudio.music_volume=1\nzoom=1\n\xC3\xA9t\xC3\xA9=1\n");
}

TEST_F(config_file, EraseRewritesOnlyWhenTheKeyWasThere) {
  folder_.put("config", "a=1\nb=2\n");
  config::erase("b");
  EXPECT_EQ(file(), "a=1\n");
  folder_.put("config", "changed behind our back\n");
  config::erase("absent");
  EXPECT_EQ(file(), "changed behind our back\n");
}

TEST_F(config_file, UnstorableKeysAndValuesAreRefused) {
  folder_.put("config", "k=v\n");
  config::set("ok", "value=with=equals");
  for (const char* key : {"a=b", "line\nfeed", "carriage\rreturn", "\xFF\xFEutf16", "\xEF\xBB\xBF" "bom"}) {
    EXPECT_THROW(config::set(key, "x"), data_error) << key;
    EXPECT_EQ(config::get(key), "");  // nothing stored, nothing inserted
  }
  EXPECT_THROW(config::set("k", "two\nlines"), data_error);
  EXPECT_THROW(config::set_bool("bad=key", true), data_error);
  EXPECT_THROW(config::set("k", "cr\r"), data_error);
  EXPECT_EQ(config::get("k"), "v");
  config::set("k2", "");
  EXPECT_EQ(file(), "k=v\nk2=\nok=value=with=equals\n");
}

// Settings that change together cost one write of the file, and a pair that cannot be stored
// leaves every setting of the call unstored.
TEST_F(config_file, SetAllWritesOnceOrNothing) {
  folder_.put("config", "a=1\n");
  const auto writes = [&] {
    fs::flush_all_archives();
    return log_.count(log_level::nfo, "Writing file (asynchronously)");
  };
  const int before = writes();
  config::set_all({{"b", config::format_bool(true)}, {"a", "3"}, {"c", config::format_size({4, 5})}});
  EXPECT_EQ(file(), "a=3\nb=true\nc=4x5\n");
  EXPECT_EQ(writes(), before + 1);
  EXPECT_THROW(config::set_all({{"d", "4"}, {"bad=key", "x"}}), data_error);
  EXPECT_THROW(config::set_all({{"d", "4"}, {"e", "two\nlines"}}), data_error);
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(file(), "a=3\nb=true\nc=4x5\n");
}

TEST_F(config_file, TypedGettersReadThroughTheTable) {
  folder_.put("config", "b=yes\ni=+42\ns=800\xC3\x97" "600\nbad=TRUE\n");
  EXPECT_TRUE(config::get_bool("b", false));
  EXPECT_EQ(config::get_int("i", 0), 42);
  EXPECT_EQ(config::get_size("s", {1, 1}), (vector<int, 2>{800, 600}));
  EXPECT_FALSE(config::get_bool("bad", false));
  EXPECT_EQ(config::get_int("missing", 9), 9);
  EXPECT_EQ(config::get("bad"), "TRUE");  // unreadable values stay as they are
}

// Whatever a damaged or hand-edited file holds, what is loaded is saved so that it loads back the
// same: saving the loaded table and loading that again gives the same file.
TEST_F(config_file, RandomFilesLoadAndSaveStably) {
  const char alphabet[] = "ab=\n\r x\xC3\x97\xFF\xFE";
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  testing::cerr_capture quiet;
  for (int round = 0; round < 80; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    folder_.put("config", text);
    config::reset_for_testing();
    config::set_folder(fs::native_path(folder_.path()));
    config::load();  // damaged UTF-16 starts from the defaults
    config::save();
    const std::string saved = file();
    config::reset_for_testing();
    config::set_folder(fs::native_path(folder_.path()));
    config::load();
    config::save();
    EXPECT_EQ(file(), saved) << "from " << ::testing::PrintToString(text);
  }
}

// Many lines out of order, keys that share their first bytes (or differ only after them, or only
// in length), repeated keys: the table holds the last value of each key, in byte order.
TEST_F(config_file, LargeFileReadsAsLastLineWins) {
  const std::string prefixes[] = {"", "display.", "display.window_", std::string("a\0", 2), "\xC3\xA9"};
  std::mt19937 random(77);
  std::uniform_int_distribution<int> prefix(0, 4);
  std::uniform_int_distribution<int> letter(0, 3);
  std::uniform_int_distribution<int> length(0, 3);
  std::map<std::string, std::string> expected;
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    std::string key = prefixes[prefix(random)];
    for (int n = length(random); n > 0; --n) key += "ab\0z"[letter(random)];
    const std::string value = std::string("v").append(std::to_string(i));
    expected[key] = value;
    text += key + "=" + value + "\n";
  }
  folder_.put("config", text);
  config::load();
  config::save();
  std::string written;
  for (const auto& [key, value] : expected) written += key + "=" + value + "\n";
  EXPECT_EQ(file(), written);
  EXPECT_TRUE(errors().empty());
}

TEST(config_parse, Bools) {
  const std::pair<const char*, int> cases[] = {
      {"on", 1},  {"true", 1},  {"yes", 1},  {"1", 1},      {"off", 0},   {"false", 0}, {"no", 0},
      {"0", 0},   {"", -1},     {"TRUE", -1}, {" true", -1}, {"true ", -1}, {"2", -1},    {"y", -1},
  };
  for (const auto& [text, expected] : cases) {
    bool value = false;
    const bool ok = config::parse_bool(text, value);
    EXPECT_EQ(ok ? int(value) : -1, expected) << "'" << text << "'";
  }
}

TEST(config_parse, Ints) {
  struct int_case {
    const char* text;
    bool ok;
    int value;
  };
  const int_case cases[] = {
      {"+42", true, 42},          {"-42", true, -42},        {"0", true, 0},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483647", true, std::numeric_limits<int>::max()},
      {"2147483648", false, 0},   {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},             {"+", false, 0},           {"-", false, 0},
      {"4 2", false, 0},          {" 42", false, 0},         {"42 ", false, 0},
      {"0x10", false, 0},         {"1e3", false, 0},         {"--1", false, 0},
  };
  for (const int_case& c : cases) {
    int value = 12345;
    EXPECT_EQ(config::parse_int(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(config_parse, Sizes) {
  struct size_case {
    const char* text;
    bool ok;
    vector<int, 2> value;
  };
  const size_case cases[] = {
      {"1280x640", true, {1280, 640}},
      {"1280\xC3\x97" "640", true, {1280, 640}},
      {"-1x+2", true, {-1, 2}},
      {"800x600x2", false, {}},
      {"x600", false, {}},
      {"1280x", false, {}},
      {"1280 x 640", false, {}},
      {"default", false, {}},
      {"", false, {}},
      {"1280\xC3" "640", false, {}},
  };
  for (const size_case& c : cases) {
    vector<int, 2> value{7, 7};
    EXPECT_EQ(config::parse_size(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(config_folder, AccessWithoutAFolderIsAnError) {
  config::reset_for_testing();
  EXPECT_THROW(config::get("x"), error);
  EXPECT_THROW(config::set("x", "1"), error);
}

}  // namespace
}  // namespace fenmoor
