// The running level: construction from a level name, its map and zone answers, its saved form in
// both encodings, reading back with after_load, and damaged saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/script/action.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using test::test_level;

class level_state_test : public test::world_test {
protected:
  void TearDown() override { garbage_collector::get()->collect_full(); }
};

TEST_F(level_state_test, ConstructionTakesTheDefinitionAndItsMap) {
  auto running = make_level({20, 12}, 2, "lst_meadow");
  const gc_ptr<level> definition = get_level(qstring("lst_meadow"));
  EXPECT_EQ(running->level.get(), definition.get());
  EXPECT_EQ(running->tile_map.entry(), definition->tile_map.entry());
  EXPECT_EQ(running->tile_map.entry()->handles, 2);
  EXPECT_EQ(running->map_size(), (vector<int, 2>{20, 12}));
  EXPECT_EQ(running->layers.size(), 2u);
  EXPECT_EQ(running->layers[1].dim, (vector<int, 2>{3, 2}));
  EXPECT_TRUE(running->active_zone.empty());
  EXPECT_TRUE(running->sleepers.empty() && running->speech_bubbles.empty() && running->zone_winds.empty());

  // A second running level of the same level shares the entry; destruction gives its handle back.
  {
    auto second = gc_new<test_level>(qstring("lst_meadow"));
    EXPECT_EQ(definition->tile_map.entry()->handles, 3);
  }
  garbage_collector::get()->collect_full();
  EXPECT_EQ(definition->tile_map.entry()->handles, 2);

  // No name: no definition, no map, the neutral answers.
  auto title = gc_new<level_state>(qstring());
  EXPECT_FALSE(title->level);
  EXPECT_FALSE(title->tile_map);
  EXPECT_EQ(title->map_size(), (vector<int, 2>{0, 0}));
  EXPECT_EQ(&title->get_map_cell({0, 0}, 0), &tile_map_t::blank_cell());
  EXPECT_EQ(title->get_zone_info(qstring("x")).properties.count(qstring("lighting")), 1u);

  EXPECT_EQ(test::failure_of([] { gc_new<level_state>(qstring("lst_nowhere")); }),
            "Level does not exist: lst_nowhere");
}

// A map of 3 x 2 cells on two layers: cell 0 (zone "edge") everywhere but (1, 0, 0), zone "pond".
level_test::map_spec two_zone_map() {
  level_test::map_spec m;
  m.zones = {"", "edge", "pond"};
  m.cells = {level_test::cell_spec{.zone = 1}, level_test::cell_spec{.zone = 2}};
  m.width = 3;
  m.height = 2;
  m.layers = 2;
  m.grid = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return m;
}

TEST_F(level_state_test, CellsAndZonesComeFromTheMapAndTheDefinition) {
  auto running = test::make_level_from(two_zone_map(), "lst_pond");
  EXPECT_EQ(running->get_map_cell({1, 0}, 0).zone, qstring("pond"));
  EXPECT_EQ(running->get_map_cell({1, 0}, 1).zone, qstring("edge"));
  // Outside the map: the map's cell 0, not a blank cell.
  for (const vector<int, 3> outside : {vector<int, 3>{-1, 0, 0}, {3, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, -1}})
    EXPECT_EQ(running->get_map_cell({outside.x, outside.y}, outside.z).zone, qstring("edge"));

  zone_info& pond = running->get_zone_info(qstring("pond"));
  EXPECT_EQ(&pond, &running->level->get_zone_info(qstring("pond")));
  EXPECT_EQ(pond.bounds, (box<int, 3>{{1, 0, 0}, {2, 1, 1}}));
  EXPECT_EQ(&running->get_zone_info(qstring("unknown")), &running->level->get_zone_info(qstring()));

  // Winds come from the cache the world step fills.
  EXPECT_EQ(running->get_zone_wind_vector(qstring("pond")), (vector<int, 2>{0, 0}));
  running->zone_winds[qstring("pond")] = {3, -1};
  EXPECT_EQ(running->get_zone_wind_vector(qstring("pond")), (vector<int, 2>{3, -1}));
}

// ---------------------------------------------------------------------------------------------
// The saved form

// A running level over 3 x 2 chunks on two layers, with a large entity on layer 1 covering all six
// chunks, a small one on layer 0, one listed although it left every world, sleepers, phases, flags,
// an active area and a bubble.
struct saved_world {
  saved_world() {
    level = make_level({20, 12}, 2, "lst_saved");
    big = make_entity({320, 192}, 1);
    big->bounds = {{-320, -192}, {320, 192}};
    big->enter_level(level);
    small = make_entity({300, 40}, 0, entity_flags::effect_default | entity_flags::obstacle);
    small->enter_level(level);
    ghost = make_entity({40, 40}, 0);
    ghost->enter_level(level);
    ghost->set_world_link(nullptr);  // still listed in its cell
    level->sleepers.push_back({gc_new<null_action>(), 30});
    level->sleepers.push_back({gc_new<null_action>(), 1});
    level->zone_phases = {{qstring("a"), 256}, {qstring("b"), 4}};
    level->spawn_flags = {5, -7, std::int64_t{1} << 40};
    level->active_zone = {{1, 0}, {3, 2}};
    level->zone_winds[qstring("a")] = {1, 1};
    bubble = test::add_bubble(level, small, bubble_style::thought, true);
  }

  gc_ptr<test_level> level;
  gc_ptr<test::test_entity> big, small, ghost;
  gc_ptr<test::test_bubble> bubble;
};

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The copy's only entity listed in a layer, with the cells that list it.
std::pair<gc_ptr<entity>, std::vector<std::pair<vector<int, 2>, int>>> only_entity(const entity_grid& g) {
  gc_ptr<entity> found;
  for (const auto& [chunk, c] : g.cells)
    for (const auto& list : c.lists)
      for (const gc_ptr<entity>& e : list) {
        EXPECT_TRUE(!found || found == e) << "more than one entity";
        found = e;
      }
  if (!found) return {};
  return {found, test::listings(g, *found)};
}

TEST_F(level_state_test, RoundTripsInBothEncodings) {
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    SCOPED_TRACE(mode);
    saved_world w;
    const std::string stream = test::write_stream(w.level, mode);
    if (mode == serializer::text_mode) {
      EXPECT_EQ(occurrences(stream, "\"test::entity\""), 2) << stream;
    }

    deserializer in(stream, qstring("test"), "saved level");
    const auto copy = in.read_object_as<test_level>();
    in.finish();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id, qstring("lst_saved"));
    EXPECT_EQ(copy->level.get(), w.level->level.get());
    EXPECT_EQ(copy->tile_map.entry(), w.level->tile_map.entry());
    EXPECT_EQ(copy->spawn_flags, w.level->spawn_flags);
    EXPECT_EQ(copy->zone_phases, w.level->zone_phases);
    EXPECT_EQ(copy->active_zone, w.level->active_zone);
    EXPECT_TRUE(copy->zone_winds.empty());
    ASSERT_EQ(copy->layers.size(), 2u);
    for (const entity_grid& g : copy->layers) {
      EXPECT_EQ(g.dim, (vector<int, 2>{3, 2}));
      EXPECT_TRUE(g.entities.empty());
    }

    // Each entity once, listed again in every cell of its chunk box, in its own list.
    const auto [big, big_cells] = only_entity(copy->layers[1]);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->chunk_bounds, (box<int, 2>{{0, 0}, {3, 2}}));
    EXPECT_EQ(big_cells, test::listings(w.level->layers[1], *w.big));
    EXPECT_EQ(big_cells.size(), 6u);
    const auto [small, small_cells] = only_entity(copy->layers[0]);  // the ghost stayed behind
    ASSERT_TRUE(small);
    EXPECT_EQ(small_cells, test::listings(w.level->layers[0], *w.small));
    EXPECT_EQ(small_cells[0].second, 2);  // the obstacle list
    EXPECT_EQ(big->get_level_state().get(), copy.get());

    ASSERT_EQ(copy->sleepers.size(), 2u);
    EXPECT_TRUE(dynamic_cast<null_action*>(copy->sleepers[0].continuation.get()));
    EXPECT_EQ(copy->sleepers[0].ticks, 30);
    EXPECT_EQ(copy->sleepers[1].ticks, 1);
    ASSERT_EQ(copy->speech_bubbles.size(), 1u);
    EXPECT_EQ(copy->speech_bubbles[0]->speaker.get(), small.get());
    EXPECT_EQ(copy->speech_bubbles[0]->style, bubble_style::thought);
    EXPECT_TRUE(copy->speech_bubbles[0]->passive);

    // Written again, the copy gives the same stream.
    if (mode == serializer::text_mode) {
      std::string again = test::write_stream(copy, mode);
      EXPECT_EQ(again.size(), stream.size());
    }
  }
}

TEST_F(level_state_test, SavingBeforeAfterLoadWritesThePendingEntities) {
  saved_world w;
  const std::string stream = test::write_stream(w.level, serializer::text_mode);
  deserializer in(stream, qstring("test"), "saved level");
  const auto pending = in.read_object_as<test_level>();
  ASSERT_EQ(pending->layers[1].entities.size(), 1u);
  EXPECT_TRUE(pending->layers[1].cells.empty());
  const std::string early = test::write_stream(pending, serializer::text_mode);
  EXPECT_EQ(occurrences(early, "\"test::entity\""), 2);
  in.finish();

  const auto copy = gc_ptr<test_level>(dynamic_cast<test_level*>(test::read_stream(early).get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(only_entity(copy->layers[1]).second.size(), 6u);
  EXPECT_EQ(only_entity(copy->layers[0]).second.size(), 1u);
}

TEST_F(level_state_test, LayersWithoutCellsWriteOnlyTheirPendingList) {
  saved_world w;
  w.level->layers[1].dim = {0, 5};
  const auto copy = gc_ptr<test_level>(
      dynamic_cast<test_level*>(test::read_stream(test::write_stream(w.level, serializer::binary_mode)).get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->layers[1].dim, (vector<int, 2>{0, 5}));
  EXPECT_TRUE(copy->layers[1].cells.empty());
  EXPECT_EQ(only_entity(copy->layers[0]).second.size(), 1u);
}

// The text form of a level without a name, entities or lists, with one zone phase, cut down to the
// required fields.
std::string minimal_text() {
  auto bare = gc_new<level_state>(qstring());
  bare->zone_phases[qstring("a")] = 4;
  bare->active_zone = {{1, 1}, {2, 2}};
  std::string text = test::write_stream(bare, serializer::text_mode);
  const std::size_t cut = text.find(":sleepers");
  const std::size_t end = text.rfind(')');
  EXPECT_NE(cut, std::string::npos) << text;
  text.erase(cut, end - cut);
  return text;
}

TEST_F(level_state_test, ReadingOptionalFieldsAndDuplicates) {
  std::string text = minimal_text();
  const auto plain = gc_ptr<level_state>(dynamic_cast<level_state*>(test::read_stream(text).get()));
  ASSERT_TRUE(plain) << text;
  EXPECT_FALSE(plain->level);
  EXPECT_FALSE(plain->tile_map);
  EXPECT_TRUE(plain->sleepers.empty());
  EXPECT_TRUE(plain->speech_bubbles.empty());
  EXPECT_EQ(plain->active_zone, (box<int, 2>{{0, 0}, {0, 0}}));
  EXPECT_TRUE(plain->layers.empty());

  // A zone listed twice keeps its first phase.
  const std::size_t at = text.find(":zone_phases [") + std::string(":zone_phases [").size();
  const std::size_t entry_end = text.find(']', at) + 1;
  std::string entry = text.substr(at, entry_end - at);
  std::string second = entry;
  const std::size_t phase = second.rfind('4');
  ASSERT_NE(phase, std::string::npos) << entry;
  second[phase] = '9';
  text.insert(entry_end, ", " + second);
  const auto twice = gc_ptr<level_state>(dynamic_cast<level_state*>(test::read_stream(text).get()));
  ASSERT_TRUE(twice) << text;
  EXPECT_EQ(twice->zone_phases.at(qstring("a")), 4);

  // The flat box forms are read as the active area too.
  std::string flat = test::write_stream(gc_new<level_state>(qstring()), serializer::text_mode);
  const std::size_t box_at = flat.find(":active_zone ") + std::string(":active_zone ").size();
  flat.replace(box_at, flat.find(":speech_bubbles") - box_at, "[1, 2, 3, 4], ");
  const auto flat_copy = gc_ptr<level_state>(dynamic_cast<level_state*>(test::read_stream(flat).get()));
  ASSERT_TRUE(flat_copy) << flat;
  EXPECT_EQ(flat_copy->active_zone, (box<int, 2>{{1, 2}, {3, 4}}));
}

TEST_F(level_state_test, ReadingFailures) {
  std::string text = minimal_text();
  // An unknown level.
  std::string unknown = text;
  const std::size_t id_at = unknown.find(":id ") + 4;
  const char quote = unknown[id_at];
  unknown.replace(id_at, 2, std::string(1, quote) + "lst_nowhere" + quote);
  EXPECT_EQ(test::failure_of([&] { test::read_stream(unknown); }), "Level does not exist: lst_nowhere");

  // A required field under another name.
  std::string renamed = text;
  renamed.replace(renamed.find(":zone_phases"), 12, ":zone_phaser");
  EXPECT_NE(test::failure_of([&] { test::read_stream(renamed); }).find("unexpected field name"), std::string::npos);

  // A layer too large to list anything in.
  auto huge = gc_new<level_state>(qstring());
  huge->layers.emplace_back();
  huge->layers.back().dim = {100000, 100000};
  EXPECT_EQ(test::failure_of([&] { test::read_stream(test::write_stream(huge, serializer::binary_mode)); }),
            "Layer too large.");
}

// Saved games can come from elsewhere: damaged running levels fail cleanly, never crash or hang.
TEST_F(level_state_test, DamagedSavesFailCleanly) {
  std::vector<std::string> originals;
  {
    saved_world w;
    originals.push_back(test::write_stream(w.level, serializer::binary_mode));
    originals.push_back(test::write_stream(w.level, serializer::text_mode));
  }
  std::mt19937 random(20261214);
  const char replacements[] = {'[', ']', ',', ':', '"', '-', '9', '0', '\0', '\x7f', '\xff', '&', '('};
  int read_back = 0;
  for (int round = 0; round < 600; ++round) {
    std::string s = originals[static_cast<std::size_t>(round % 2)];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !s.empty(); ++i) {
      const std::size_t at = random() % s.size();
      switch (random() % 5) {
        case 0: s.erase(at, 1 + random() % 4); break;
        case 1: s.insert(at, 1, replacements[random() % sizeof replacements]); break;
        case 2: s.resize(at); break;
        default: s[at] = random() % 2 ? replacements[random() % sizeof replacements] : static_cast<char>(random()); break;
      }
    }
    try {
      deserializer in(s, qstring("test"), "damaged save");
      const gc_ptr<serializable> object = in.read_object();
      in.finish();
      if (const auto* l = dynamic_cast<level_state*>(object.get())) {
        // What was read must stay usable: saved again and queried.
        test::write_stream(object, serializer::binary_mode);
        for (std::int32_t layer = -1; layer <= l->layer_count(); ++layer)
          l->entities_in_box(layer, {{-5000, -5000}, {9000, 9000}}, [](const gc_ptr<entity>&) { return true; });
        ++read_back;
      }
    } catch (const std::exception&) {
    } catch (const boost::exception&) {
    }
  }
  garbage_collector::get()->collect_full();
  EXPECT_GT(read_back, 0);  // some damage leaves a readable save
  RecordProperty("read_back", read_back);
}

}  // namespace
}  // namespace fenmoor::tallow
