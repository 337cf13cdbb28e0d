#include "util/i18n/string_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/i18n/istring.hpp"
#include "util/i18n/tests/catalogue.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

using fs::testing::slurp;
using fs::testing::temp_folder;

using fenmoor::testing::make_mo;

const char* const german_po = R"(
msgid "Continue"
msgstr "Weiter"

msgid "apple"
msgid_plural "apples"
msgstr[0] "Apfel"
msgstr[1] "Äpfel"

msgctxt "menu"
msgid "Open"
msgstr "Öffnen"

msgid "%s has %&2[one item%|%2% items%]"
msgstr "%s hat %&2[einen Gegenstand%|%2% Gegenstände%]"
)";

TEST(string_table, BothByteOrdersGiveTheSameTable) {
  const std::string little = make_mo(german_po, false);
  const std::string big = make_mo(german_po, true);
  ASSERT_NE(little, big);
  const string_table a = parse_string_table(little, qstring("de"), "de.mo");
  const string_table b = parse_string_table(big, qstring("de"), "de.mo");
  EXPECT_EQ(a.translations, b.translations);
  EXPECT_EQ(a.language, qstring("de"));
  EXPECT_EQ(a.translations.size(), 5u);  // with the header under the empty source

  const qstring* header = a.find(qstring());
  ASSERT_NE(header, nullptr);
  EXPECT_NE(header->text().find("charset=UTF-8"), std::string::npos);
  // Plural forms and contexts stay whole.
  const qstring* apples = a.find(qstring(std::string("apple\0apples", 12)));
  ASSERT_NE(apples, nullptr);
  EXPECT_EQ(apples->text(), std::string("Apfel\0\xC3\x84pfel", 12));
  const qstring* open = a.find(qstring("menu\x04Open"));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), "\xC3\x96" "ffnen");
}

// A catalogue of N entries laid out by hand, little-endian.
std::string hand_made_mo(std::uint32_t magic, std::uint32_t revision, std::uint32_t n,
                         std::uint32_t sources, std::uint32_t translations, const std::string& tail) {
  std::string out;
  for (std::uint32_t v : {magic, revision, n, sources, translations, 0u, 0u})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out + tail;
}

std::string u32s(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

TEST(string_table, RejectedAndDamagedCatalogues) {
  testing::recording_logger log;
  EXPECT_TRUE(parse_string_table("\x12\x34\x56\x78rest of it", qstring("de"), "x").translations.empty());
  EXPECT_TRUE(parse_string_table(hand_made_mo(0x950412de, 1, 0, 28, 28, ""), qstring("de"), "x")
                  .translations.empty());
  ASSERT_EQ(log.snapshot().size(), 2u);
  EXPECT_EQ(log.snapshot()[0].first, log_level::err);
  EXPECT_NE(log.snapshot()[0].second.find("] String table missing magic number.\n"), std::string::npos);
  EXPECT_NE(log.snapshot()[1].second.find("] Unsupported string table version number: 1\n"), std::string::npos);

  // No messages, tables inside the file: empty.
  EXPECT_TRUE(parse_string_table(hand_made_mo(0x950412de, 0, 0, 28, 28, ""), qstring("de"), "x")
                  .translations.empty());
  // One message "ab" -> "xyz"; a string cut at the end of the file is kept as far as it goes.
  const std::string one = hand_made_mo(0x950412de, 0, 1, 28, 36, u32s({2, 44, 5, 46}) + "abxyz");
  const string_table t = parse_string_table(one, qstring("de"), "x");
  ASSERT_EQ(t.translations.size(), 1u);
  EXPECT_EQ(t.find(qstring("ab"))->text(), "xyz");

  auto failure = [](const std::string& bytes) -> std::string {
    try {
      parse_string_table(bytes, qstring("de"), "x");
    } catch (const parse_error& e) {
      return "parse_error";
    } catch (const std::out_of_range&) {
      return "out_of_range";
    }
    return "none";
  };
  EXPECT_EQ(failure(hand_made_mo(0x950412de, 0, 0, 29, 28, "")), "parse_error");  // seek past the end
  EXPECT_EQ(failure(hand_made_mo(0x950412de, 0, 1, 28, 28, "")), "parse_error");  // table past the end
  EXPECT_EQ(failure(hand_made_mo(0x950412de, 0, 0x20000000, 0, 0, "")), "parse_error");  // huge count
  EXPECT_EQ(failure(hand_made_mo(0x950412de, 0, 1, 28, 28, u32s({1, 37}))), "out_of_range");
  EXPECT_EQ(failure("\xde\x12"), "parse_error");
}

// Damaged copies of a real catalogue: each parses or fails with one of the documented errors.
TEST(string_table, MutatedCataloguesFailCleanly) {
  const std::string good = make_mo(german_po, false);
  std::mt19937 random(777);
  std::uniform_int_distribution<std::size_t> where(0, good.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  testing::cerr_capture quiet;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    const int changes = 1 + round % 4;
    for (int i = 0; i < changes; ++i) {
      // Mostly the header and the tables, where the numbers are.
      const std::size_t at = round % 2 ? where(random) % 64 : where(random);
      bytes[at] = static_cast<char>(byte(random));
    }
    if (round % 7 == 0) bytes.resize(where(random));
    try {
      parse_string_table(bytes, qstring("de"), "mutated");
    } catch (const parse_error&) {
    } catch (const std::out_of_range&) {
    }
  }
}

// The process-wide table over a project folder and a settings folder of the test's own.
class current_table : public ::testing::Test {
protected:
  void SetUp() override {
    config::reset_for_testing();
    config::set_folder(fs::native_path(user_.path()));
    user_.put("config", "");
    fs::set_project_path(fs::native_path(project_.path()));
    reset_string_table_for_testing();
  }
  void TearDown() override {
    fs::flush_all_archives();
    config::reset_for_testing();
    fs::set_project_path(fs::path());
    reset_string_table_for_testing();
  }

  void put_catalogue(const std::string& language, const std::string& po, bool big_endian) {
    project_.put("strings/" + language + ".mo", make_mo(po, big_endian));
  }

  temp_folder user_;
  temp_folder project_;
};

TEST_F(current_table, LanguageSettingChoosesAndReloadsTheTable) {
  put_catalogue("en", "msgid \"Continue\"\nmsgstr \"Go on\"\n", false);
  put_catalogue("de", german_po, true);

  // No setting: English, and the key is inserted with an empty value.
  EXPECT_EQ(current_language(), qstring("en"));
  const string_table* t = get_string_table();
  EXPECT_EQ(t->language, qstring("en"));
  EXPECT_EQ(istring("Continue")(t).text(), "Go on");

  config::set("language", "de");
  EXPECT_EQ(get_string_table(), t);  // always the same object
  EXPECT_EQ(t->language, qstring("de"));
  EXPECT_EQ(istring("Continue")(t).text(), "Weiter");

  // A language without a catalogue reads the English one and keeps its own name; later fetches
  // read nothing.
  config::set("language", "xx");
  EXPECT_EQ(get_string_table()->language, qstring("xx"));
  EXPECT_EQ(istring("Continue")(t).text(), "Go on");
  std::filesystem::remove(project_ / "strings/en.mo");
  EXPECT_EQ(get_string_table()->language, qstring("xx"));

  // No English catalogue either: file_not_found, and the table stays as it was.
  config::set("language", "yy");
  EXPECT_THROW(get_string_table(), file_not_found);
  EXPECT_EQ(t->language, qstring("xx"));
  EXPECT_EQ(istring("Continue")(t).text(), "Go on");
  config::set("language", "de");
  EXPECT_EQ(istring("Continue")(get_string_table()).text(), "Weiter");
}

TEST_F(current_table, RejectedCatalogueIsLoadedAgainAfterALanguageChange) {
  project_.put("strings/zz.mo", "not a catalogue");
  put_catalogue("en", "", false);
  testing::recording_logger log;
  auto magic_errors = [&] {
    int count = 0;
    for (const auto& [level, line] : log.snapshot())
      count += line.find("String table missing magic number.") != std::string::npos;
    return count;
  };
  config::set("language", "zz");
  EXPECT_TRUE(get_string_table()->translations.empty());
  EXPECT_TRUE(get_string_table()->translations.empty());
  EXPECT_EQ(magic_errors(), 1);
  config::set("language", "en");
  EXPECT_EQ(get_string_table()->translations.size(), 1u);
  config::set("language", "zz");
  get_string_table();
  EXPECT_EQ(magic_errors(), 2);
}

// Menus fetch the table on every frame: data without catalogues must not be searched each time.
// The miss is kept for its language; another language reads again, and get_string_table itself
// still tries on every fetch.
TEST_F(current_table, MissingCatalogueIsNotSearchedAgainForTheSameLanguage) {
  EXPECT_EQ(string_table_or_none(), nullptr);
  put_catalogue("en", "msgid \"Continue\"\nmsgstr \"Go on\"\n", false);
  EXPECT_EQ(string_table_or_none(), nullptr);
  config::set("language", "de");
  const string_table* t = string_table_or_none();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->language, qstring("de"));
  EXPECT_EQ(istring("Continue")(t).text(), "Go on");
  config::set("language", "en");
  EXPECT_EQ(get_string_table()->language, qstring("en"));
  EXPECT_EQ(string_table_or_none(), t);
}

// Translated istrings with arguments, plural and ordinal forms, rendered through catalogues made
// by msgfmt for several languages.
TEST_F(current_table, IstringsRenderInSeveralLanguages) {
  const std::string items = "%s has %&2[one item%|%2% items%]";
  const std::string place = "You came %1#%.";
  put_catalogue("en", "", false);
  put_catalogue("de", german_po, false);
  put_catalogue("ru",
                "msgid \"" + items + "\"\nmsgstr \"%s: %&2[%2% предмет%|%2% предмета%|%2% предметов%]\"\n"
                "msgid \"the cat\"\nmsgstr \"кошка\"\n", true);
  put_catalogue("fr", "msgid \"" + place + "\"\nmsgstr \"Vous êtes %1#f%.\"\n", false);
  put_catalogue("pl",
                "msgid \"" + items + "\"\nmsgstr \"%s ma %&2[%2% przedmiot%|%2% przedmioty%|%2% przedmiotów%]\"\n",
                true);

  auto render = [&](const char* language, const istring& s) {
    config::set("language", language);
    return s(get_string_table()).text();
  };
  auto has = [&](int count) {
    istring s(items.c_str());
    s.add_argument(istring("the cat")).add_argument(count);
    return s;
  };
  auto came = [&](int n) {
    istring s(place.c_str());
    s.add_argument(n);
    return s;
  };
  EXPECT_EQ(render("en", has(1)), "the cat has one item");
  EXPECT_EQ(render("en", has(2)), "the cat has 2 items");
  EXPECT_EQ(render("en", came(22)), "You came 22nd.");
  EXPECT_EQ(render("de", has(1)), "the cat hat einen Gegenstand");
  EXPECT_EQ(render("de", has(7)), "the cat hat 7 Gegenstände");
  EXPECT_EQ(render("ru", has(21)), "кошка: 21 предмет");
  EXPECT_EQ(render("ru", has(3)), "кошка: 3 предмета");
  EXPECT_EQ(render("ru", has(11)), "кошка: 11 предметов");
  EXPECT_EQ(render("fr", came(1)), "Vous êtes 1re.");
  EXPECT_EQ(render("fr", came(2)), "Vous êtes 2e.");
  EXPECT_EQ(render("pl", has(1)), "the cat ma 1 przedmiot");
  EXPECT_EQ(render("pl", has(24)), "the cat ma 24 przedmioty");
  EXPECT_EQ(render("pl", has(25)), "the cat ma 25 przedmiotów");
  EXPECT_EQ(render("pl", came(3)), "You came 3..");  // untranslated, Polish ordinal rule
}

}  // namespace
}  // namespace fenmoor
