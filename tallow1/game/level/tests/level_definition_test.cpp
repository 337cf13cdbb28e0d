// Level definitions read from scene-script text: header expansion, statements applied to every
// listed level, zones with their copies, layers and handlers, and the errors.

#include <gtest/gtest.h>

#include <string>

#include "core/garbage_collector.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_definition.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow {
namespace {

// Each test turns script text into tokens, parses them into the global level registry, then looks
// the results up there by name. Definitions add up over the read calls of one test, so a name used
// again reaches the same level, and only the teardown empties the registry.
class level_definition_test : public test::script_test {
protected:
  // The cache has to be set before any definition is read, because layers look up their maps
  // during parsing.
  void SetUp() override {
    script_test::SetUp();
    set_level_resource_cache(&cache);
  }
  // The order matters: clearing the registry lets go of the levels, the full collection then
  // destroys them while the cache they hold handles on still exists, and only then is the global
  // pointer reset. The cache itself dies later, with the fixture.
  void TearDown() override {
    level_registry().clear();
    garbage_collector::get()->collect_full();
    set_level_resource_cache(nullptr);
    script_test::TearDown();
  }

  // Reads "level ..." definitions from the text (without the keyword); "" or the failure.
  static std::string read(const std::string& text) {
    // The failure text is returned rather than thrown, so a test can compare it and still inspect
    // what was registered before the error.
    return test::failure_of([&] {
      const token_list tokens = tokenize(text, qstring("levels.script"));
      token_scanner in(tokens);
      while (!in.at_end()) {
        in.expect_keyword("level");
        parse_level_definition(in);
      }
    });
  }
  // Throws for a missing or null entry, which is what lets the header test use EXPECT_NO_THROW as
  // its check that a name exists.
  static level& get(const char* name) {
    const auto found = level_registry().find(qstring(name));
    if (found == level_registry().end() || !found->second) throw std::runtime_error(std::string("no level ") + name);
    return *found->second;
  }
  // Goes to the zone map directly. A running level's get_zone_info answers an unknown name with
  // the zone of the empty name, which would hide a zone that was never read.
  static zone_info& zone(const char* level_name, const char* zone_name) { return get(level_name).zones.at(qstring(zone_name)); }
  static int property(const zone_info& z, const char* name) { return z.properties.at(qstring(name)).evaluate().to_int(); }

  // Must stay declared before the cache: members are initialised in this order, and the cache's
  // initialiser uses the folder's path.
  fs::testing::temp_folder folder;
  resource_cache cache{fs::native_path(folder.path())};
};

TEST_F(level_definition_test, headers_name_and_expand_levels) {
  ASSERT_EQ(read("level cave ? b { map = rock; }"), "");
  for (const char* n : {"cave0b", "cave1b", "cave2b"}) EXPECT_EQ(get(n).map_name, qstring("rock")) << n;
  ASSERT_EQ(read("level pit ?, hall, pit ? ? { }"), "");
  // Each question mark is replaced by digits on its own, so two of them combine: "pit ? ?" yields
  // pit00, pit12 and pit22 among others. The pieces are joined without spaces.
  for (const char* n : {"pit0", "pit1", "pit2", "hall", "pit00", "pit12", "pit22"}) EXPECT_NO_THROW(get(n)) << n;
  EXPECT_EQ(level_registry().count(qstring("pit")), 0u);

  // Two names share every statement; a level named again is reopened, not replaced.
  ASSERT_EQ(read("level a, b { map = shared; }"), "");
  EXPECT_EQ(get("a").map_name, qstring("shared"));
  EXPECT_EQ(get("b").map_name, qstring("shared"));
  // Comparing addresses proves that the object itself survives, so pointers to a level stay good
  // when its definition is reopened.
  level* const first = &get("a");
  ASSERT_EQ(read("level a { zone z; }"), "");
  EXPECT_EQ(&get("a"), first);
  EXPECT_EQ(get("a").map_name, qstring("shared"));

  // A level listed twice gets each statement twice.
  ASSERT_EQ(read("level twice, twice { zone z { background bg { } } }"), "");
  EXPECT_EQ(zone("twice", "z").backgrounds.size(), 2u);
}

TEST_F(level_definition_test, zones_copy_declare_and_share_handlers) {
  ASSERT_EQ(read("level l {\n"
                 "  zone base { lighting = 5; depth = 2; on enter { a = 1; } background bg { lit; } }\n"
                 "  zone copy : base { depth = 9; }\n"
                 "  zone plain;\n"
                 "  zone empty { }\n"
                 "  zone first, second.inner, third { on enter, leave { b++; } }\n"
                 "}"),
            "");
  // A copy starts with all the base has, then its own body is applied: lighting stays 5, while
  // depth goes from 2 to 9.
  const zone_info& copy = zone("l", "copy");
  EXPECT_EQ(copy.name, qstring("copy"));
  EXPECT_EQ(property(copy, "lighting"), 5);
  EXPECT_EQ(property(copy, "depth"), 9);
  EXPECT_EQ(property(zone("l", "base"), "depth"), 2);  // the base keeps its own
  ASSERT_EQ(copy.backgrounds.size(), 1u);
  // Masked because a layer also carries its default repeat bits.
  EXPECT_EQ(copy.backgrounds[0].flags & layer_flags::lit, layer_flags::lit);
  // The copied table points to the same action object; the handler is not cloned.
  EXPECT_EQ(copy.event_table.find(qstring("enter"))->chain, zone("l", "base").event_table.find(qstring("enter"))->chain);

  EXPECT_EQ(zone("l", "plain").name, qstring("plain"));
  EXPECT_EQ(zone("l", "empty").name, qstring("empty"));
  // A zone that sets nothing still has a lighting property, otherwise the lookup would throw.
  EXPECT_EQ(property(zone("l", "plain"), "lighting"), 0xFFFFFF);

  // The block is parsed once, and three zones with two events each end up with the same action.
  const gc_ptr<action> shared = zone("l", "first").event_table.find(qstring("enter"))->chain;
  ASSERT_TRUE(shared);
  for (const char* z : {"first", "second.inner", "third"}) {
    EXPECT_EQ(zone("l", z).name, qstring(z));
    EXPECT_EQ(zone("l", z).event_table.find(qstring("enter"))->chain, shared) << z;
    EXPECT_EQ(zone("l", z).event_table.find(qstring("leave"))->chain, shared) << z;
  }
}

TEST_F(level_definition_test, layers_read_their_settings) {
  struct layer_case {
    const char* body;
    int scroll[4];       // x numerator, x denominator, y numerator, y denominator
    int auto_scroll[4];
    int flags;
  };
  // Scroll is stored as one minus the written value: 3/4 becomes 1/4 and -1/2 becomes 3/2. A
  // single value serves both axes. Auto-scroll is stored as written, so 3/6 equals 1/2. A plain 6
  // in the flags column is both repeat bits.
  const layer_case cases[] = {
      {"", {0, 1, 0, 1}, {0, 1, 0, 1}, layer_flags::repeat_x | layer_flags::repeat_y},
      {"scroll = 1/2;", {1, 2, 1, 2}, {0, 1, 0, 1}, 6},
      {"scroll = 0;", {1, 1, 1, 1}, {0, 1, 0, 1}, 6},
      {"scroll = 1, 3/4;", {0, 1, 1, 4}, {0, 1, 0, 1}, 6},
      {"scroll = 2/4, -1/2;", {1, 2, 3, 2}, {0, 1, 0, 1}, 6},
      {"auto_scroll = 3/6, 2;", {0, 1, 0, 1}, {1, 2, 2, 1}, 6},
      {"repeat = none;", {0, 1, 0, 1}, {0, 1, 0, 1}, 0},
      {"repeat = x;", {0, 1, 0, 1}, {0, 1, 0, 1}, layer_flags::repeat_x},
      {"repeat = y; lit;", {0, 1, 0, 1}, {0, 1, 0, 1}, layer_flags::repeat_y | layer_flags::lit},
      {"repeat = none; repeat = sideways;", {0, 1, 0, 1}, {0, 1, 0, 1}, 0},
  };
  int n = 0;
  for (const layer_case& c : cases) {
    // Every case needs a fresh level name. Reopening one level would append the new layer, and
    // at(0) would keep returning the first case's.
    const std::string name = "lay" + std::to_string(n++);
    ASSERT_EQ(read("level " + name + " { zone z { foreground hills { " + c.body + " } } }"), "") << c.body;
    const background_layer& l = get(name.c_str()).zones.at(qstring("z")).foregrounds.at(0);
    EXPECT_EQ(l.scroll[0], scroll_ratio(c.scroll[0], c.scroll[1])) << c.body;
    EXPECT_EQ(l.scroll[1], scroll_ratio(c.scroll[2], c.scroll[3])) << c.body;
    EXPECT_EQ(l.auto_scroll[0], scroll_ratio(c.auto_scroll[0], c.auto_scroll[1])) << c.body;
    EXPECT_EQ(l.auto_scroll[1], scroll_ratio(c.auto_scroll[2], c.auto_scroll[3])) << c.body;
    EXPECT_EQ(l.flags, c.flags) << c.body;
  }

  ASSERT_EQ(read("level lay { zone z { background hills { offset = 3, -4; alpha = 2 * 50; color = 0x102030; } } }"), "");
  const background_layer& l = zone("lay", "z").backgrounds.at(0);
  EXPECT_EQ(l.offset, (vector<int, 2>{3, -4}));
  // Alpha and colour are kept as expressions and give a number only when evaluated, here 2 * 50.
  EXPECT_EQ(l.alpha.evaluate().to_int(), 100);
  EXPECT_EQ(l.color.evaluate().to_int(), 0x102030);
  // The handle is set although this test puts no map file in the folder.
  EXPECT_TRUE(l.tile_map);
}

TEST_F(level_definition_test, code_and_level_handlers) {
  // The handler with a parameter list needs a scripting environment, which this fixture lacks, so
  // reading stops there and the "on enter" after it is never reached.
  ASSERT_EQ(read("level c, d { code door { } code bell { on ring { r = 1; } on ring (e) { return 1; } } on enter { x = 1; } }"),
            "No scripting environment for script handlers");
  // The first handlers were stored before the function clause failed.
  for (const char* n : {"c", "d"}) {
    // An empty code block still creates its table; at() would throw otherwise.
    EXPECT_TRUE(get(n).tag_event_tables.at(qstring("door")).handlers.empty()) << n;
    EXPECT_TRUE(get(n).tag_event_tables.at(qstring("bell")).find(qstring("ring"))->chain) << n;
  }
  ASSERT_EQ(read("level c { on enter, leave { x = 1; } }"), "");
  EXPECT_EQ(get("c").event_table.find(qstring("enter"))->chain, get("c").event_table.find(qstring("leave"))->chain);
  // Level c got its enter handler from the second read alone, so d, not named there, has none.
  EXPECT_FALSE(get("d").event_table.find(qstring("enter")));
}

TEST_F(level_definition_test, errors_stop_at_the_offending_token) {
  // The sign is read apart from the digits, so -2147483648 fails on 2147483648, one above the
  // largest int. Seven question marks would give at least 3^7 = 2187 names. All cases reopen level
  // e, which is harmless because only the message is compared.
  const std::pair<const char*, const char*> cases[] = {
      {"level e { weather = rain; }", "Unexpected token"},
      {"level e { code t { off x { } } }", "Unexpected token"},
      {"level e { zone z { background hills { shimmer; } } }", "Error parsing background layer."},
      {"level e { zone z { background hills { scroll = 1/0; } } }", "bad rational: zero denominator"},
      {"level e { zone z { background hills { scroll = 1/2, 4294967296; } } }", "bad rational: zero denominator"},
      {"level e { zone z { background hills { scroll = -2147483648; } } }", "Positive integer out of range."},
      {"level e { zone z { background hills { offset = 1; } } }", "expected symbol ','"},
      {"level e { map = 'm'; }", "expected word"},
      {"level e { zone z { depth = 1; }", "expected symbol '}'"},
      {"level e { map = m;", "expected symbol '}'"},
      {"level e { zone z, y.", "expected word"},
      {"level e ? ? ? ? ? ? ? { }", "Too many level names"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read(text), message) << text;
  // What came before an error stays.
  EXPECT_EQ(read("level kept { map = first; zone z { depth = 1; } oops; }"), "Unexpected token");
  // Statements take effect as they are read and nothing is rolled back, so a caller that catches
  // the error is left with a partly defined level in the registry.
  EXPECT_EQ(get("kept").map_name, qstring("first"));
  EXPECT_EQ(property(zone("kept", "z"), "depth"), 1);
}

}  // namespace
}  // namespace fenmoor::tallow
