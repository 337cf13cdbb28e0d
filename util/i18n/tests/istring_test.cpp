#include "util/i18n/istring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/lexical_cast.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "util/error.hpp"
#include "util/i18n/string_table.hpp"

namespace fenmoor {
namespace {

string_table make_table(const char* language,
                        std::initializer_list<std::pair<const char*, const char*>> entries = {}) {
  string_table t;
  t.language = qstring(language);
  for (const auto& [from, to] : entries) t.translations[qstring(from)] = qstring(to);
  return t;
}

template <class... Args>
istring with_args(const char* key, const Args&... args) {
  istring s(key);
  (s.add_argument(args), ...);
  return s;
}

std::string render(const istring& s, const string_table& t) { return s(&t).text(); }

const char* const items = "%s has %&2[one item%|%2% items%]";

TEST(istring, LookupAndTheTranslateFlag) {
  const string_table de = make_table("de", {{"Continue", "Weiter"}, {"", "header"}});
  EXPECT_EQ(render(istring("Continue"), de), "Weiter");
  EXPECT_EQ(render(istring("Quit"), de), "Quit");                    // no entry: the key
  EXPECT_EQ(render(istring(qstring("Continue")), de), "Continue");   // from a qstring: no lookup
  EXPECT_EQ(render(istring(""), de), "");                            // the empty key is not looked up
  EXPECT_EQ(render(istring(), de), "");
  EXPECT_EQ(render(istring("50%s"), de), "50%s");                    // no arguments: no formatting
  // A translated text renders with the arguments, which are themselves translated.
  const string_table fr = make_table("fr", {{"%s and %s", "%2% et %1%"}, {"cat", "chat"}});
  EXPECT_EQ(render(with_args("%s and %s", istring("cat"), istring(qstring("dog"))), fr), "dog et chat");
}

TEST(istring, PluralChoicesInEnglishAndRussian) {
  const string_table en = make_table("en");
  EXPECT_EQ(render(with_args(items, istring(qstring("the cat")), 1), en), "the cat has one item");
  EXPECT_EQ(render(with_args(items, istring(qstring("the cat")), 3), en), "the cat has 3 items");

  const string_table ru = make_table("ru");
  const char* forms = "%&1[a%|b%|c%]";
  const std::pair<int, const char*> cases[] = {{21, "a"}, {22, "b"}, {25, "c"}, {11, "c"}, {1, "a"}, {112, "c"}};
  for (const auto& [count, expected] : cases)
    EXPECT_EQ(render(with_args(forms, count), ru), expected) << count;
}

// The plural form chosen for a count, by language (branch texts are the form numbers).
TEST(istring, PluralRulesByLanguage) {
  struct plural_case {
    const char* language;
    int count;
    const char* form;
  };
  const plural_case cases[] = {
      {"de", 0, "1"},  {"de", 1, "0"},  {"it", 1, "0"},  {"hu", 2, "1"},   {"fr", 0, "0"},
      {"fr", 1, "0"},  {"fr", 2, "1"},  {"ga", 1, "0"},  {"ga", 2, "1"},   {"ga", 3, "2"},
      {"lv", 1, "0"},  {"lv", 11, "1"}, {"lv", 0, "2"},  {"lv", 5, "1"},   {"ro", 1, "0"},
      {"ro", 0, "1"},  {"ro", 119, "1"}, {"ro", 20, "2"}, {"mo", 101, "1"}, {"lt", 1, "0"},
      {"lt", 11, "2"}, {"lt", 10, "2"}, {"lt", 2, "1"},  {"lt", 12, "2"},  {"uk", 3, "1"},
      {"hr", 13, "2"}, {"cs", 1, "0"},  {"cs", 4, "1"},  {"sk", 22, "2"},  {"pl", 1, "0"},
      {"pl", 22, "1"}, {"pl", 12, "2"}, {"pl", 21, "2"}, {"sl", 1, "0"},   {"sl", 101, "0"},
      {"sl", 2, "2"},  {"sl", 4, "2"},  {"sl", 5, "3"},  {"ar", 0, "0"},   {"ar", 1, "1"},
      {"ar", 2, "2"},  {"ar", 3, "3"},  {"ar", 110, "3"}, {"ar", 11, "4"}, {"ar", 100, "5"},
      {"ar", 102, "5"}, {"gl", 1, "0"}, {"gl", 5, "0"},  {"en-GB", 5, "0"}, {"", 1, "0"},
      {"en", -1, "1"},
  };
  const char* forms = "%&1[0%|1%|2%|3%|4%|5%]";
  for (const plural_case& c : cases)
    EXPECT_EQ(render(with_args(forms, c.count), make_table(c.language)), c.form)
        << c.language << " " << c.count;
}

TEST(istring, OrdinalsByLanguage) {
  struct ordinal_case {
    const char* key;
    const char* language;
    int number;
    const char* text;
  };
  const ordinal_case cases[] = {
      {"%1#%", "en", 1, "1st"},     {"%1#%", "en", 2, "2nd"},       {"%1#%", "en", 3, "3rd"},
      {"%1#%", "en", 4, "4th"},     {"%1#%", "en", 11, "11th"},     {"%1#%", "en", 12, "12th"},
      {"%1#%", "en", 21, "21st"},   {"%1#%", "en", 113, "113th"},   {"%1:fr#f%", "en", 1, "1re"},
      {"%1:fr#%", "de", 1, "1er"},  {"%1:fr#%", "en", 2, "2e"},     {"%1:es#f%", "en", 3, "3\xC2\xAA"},
      {"%1#%", "it", 5, "5\xC2\xBA"}, {"%1#f%", "pt", 5, "5\xC2\xAA"}, {"%1#%", "gl", 2, "2\xC2\xBA"},
      {"%1#%", "nl", 3, "3e"},      {"%1#%", "ga", 4, "4u\xCC\x81"}, {"%1#%", "sv", 2, "2:e"},
      {"%1#%", "de", 7, "7."},      {"%1#xyz%", "es", 1, "1\xC2\xBA"}, {"%1#%", "en", -1, "-1th"},
  };
  for (const ordinal_case& c : cases)
    EXPECT_EQ(render(with_args(c.key, c.number), make_table(c.language)), c.text)
        << c.key << " " << c.language << " " << c.number;
}

TEST(istring, FormattingLanguage) {
  const string_table en = make_table("en");
  struct format_case {
    const char* key;
    const char* text;
  };
  const format_case cases[] = {
      {"100%% of %s", "100% of a"},
      {"%2%%1%", "ba"},
      {"%s%s", "ab"},
      {"%s %1% %s", "a a b"},
      {"end%", "end"},                              // a final "%" is dropped
      {"%&3[one%|many%] %s", "many a"},             // %s is not consumed by the choice
      {"%&3[%s%|x%]%s", "xa"},                      // a skipped %s does not advance
      {"%&3[%&3[a%|b%]%|%&3[c%|d%]%]", "d"},        // nested choices
      {"%&3[a%|b%|c%|d%]!", "b!"},
      {"%&3:ar[a%|b%|c%]!", "!"},                   // form 3 lies beyond the last branch
      {"%&3[a%]", ""},                              // branch 1 is missing
      {"%|x%]y", "xy"},                             // no open choice: nothing
      {"%&3:xx[five%|other%]", "five"},             // unknown code: always form 0
  };
  for (const format_case& c : cases)
    EXPECT_EQ(render(with_args(c.key, istring(qstring("a")), istring(qstring("b")), 5), en), c.text) << c.key;
}

TEST(istring, MalformedFormatsThrow) {
  const string_table en = make_table("en");
  for (const char* key : {"%x", "5%x", "%&2[%x%]", "%1", "%1#f", "%1 ", "%&1", "%&1:ru", "%&1:ru x["})
    EXPECT_THROW(render(with_args(key, 1, 2), en), parse_error) << key;
  // A malformed sequence is an error while skipping too.
  EXPECT_THROW(render(with_args("%&1[%|%x%]", 1), en), parse_error);

  for (const char* key : {"%0%", "%3%", "%s%s%s", "%&[a%]", "%&3[a%]", "%99999999999999999999999%"}) {
    try {
      render(with_args(key, 1, 2), en);
      ADD_FAILURE() << key << " did not throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "dyn_cow_array::at") << key;
    }
  }
  EXPECT_THROW(render(with_args("%1#%", istring(qstring("many"))), en), boost::bad_lexical_cast);
  EXPECT_THROW(render(with_args("%&1[a%]", istring(qstring("2.5"))), en), boost::bad_lexical_cast);
  // A skipped positional argument is not looked at.
  EXPECT_EQ(render(with_args("%&1[%|%9%%]x", 1), en), "x");
}

TEST(istring, DomainsWithoutATableFallBack) {
  const string_table en = make_table("en", {{"Yes", "Yes!"}});
  const string_table de = make_table("de", {{"Yes", "Ja"}});
  istring menu("Yes");
  menu.set_domain(qstring("menus"));

  string_table_map tables{{qstring(), &en}, {qstring("menus"), &de}};
  EXPECT_EQ(menu(tables).text(), "Ja");
  EXPECT_EQ(istring("Yes")(tables).text(), "Yes!");

  // A domain that has no table (stored data may name any domain) uses the empty-domain table.
  istring stray("Yes");
  stray.set_domain(qstring("no such domain"));
  EXPECT_EQ(stray(tables).text(), "Yes!");
  EXPECT_EQ(stray(&de).text(), "Ja");

  // No table at all, or a null one: the key, with the rules of an unknown language.
  const string_table_map empty;
  EXPECT_EQ(stray(empty).text(), "Yes");
  EXPECT_EQ(istring("Yes")(static_cast<const string_table*>(nullptr)).text(), "Yes");
  const string_table_map null_entry{{qstring(), nullptr}};
  EXPECT_EQ(with_args("%&1[a%|b%] %1#%", 2)(null_entry).text(), "a 2.");
}

TEST(istring, CopiesShareArgumentsUntilAppended) {
  istring a("%s %s");
  a.add_argument(1);
  istring b = a;
  EXPECT_EQ(a.arguments().use_count(), 2u);
  b.add_argument(2);
  EXPECT_EQ(a.arguments().size(), 1u);
  EXPECT_EQ(b.arguments().size(), 2u);

  istring c;
  c = std::move(b);
  EXPECT_EQ(c.arguments().size(), 2u);
  EXPECT_EQ(c.key(), qstring("%s %s"));
  EXPECT_TRUE(c.translate_flag());
  a = a;  // self-assignment keeps everything
  EXPECT_EQ(a.arguments().size(), 1u);
  EXPECT_EQ(a.key(), qstring("%s %s"));

  // Chained appends; negative numbers keep their sign.
  istring d(qstring("%1%/%2%"));
  d.add_argument(-12).add_argument(istring(qstring("x")));
  EXPECT_EQ(d(static_cast<const string_table*>(nullptr)).text(), "-12/x");
}

// Random formats over a fixed alphabet: each renders or fails with one of the documented errors,
// never anything else (and, under the sanitizers, without a memory error).
TEST(istring, RandomFormatsFailCleanly) {
  const string_table ru = make_table("ru");
  const char alphabet[] = "%%%%s&[]|#:f0123x9";
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  for (int round = 0; round < 20000; ++round) {
    std::string key;
    for (int n = length(random); n > 0; --n) key += alphabet[pick(random)];
    const istring s = with_args(key.c_str(), 3, istring(qstring("t")), 21);
    try {
      (void)s(&ru);
    } catch (const parse_error&) {
    } catch (const std::out_of_range&) {
    } catch (const boost::bad_lexical_cast&) {
    }
  }
}

}  // namespace
}  // namespace fenmoor
