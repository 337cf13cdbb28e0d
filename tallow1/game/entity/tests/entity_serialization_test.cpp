// Saving and loading entities, and what the collector sees of them.

#include "tallow1/game/entity/entity.hpp"

#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow {
namespace {

using test::make_entity;
using test::make_level;
using entity_serialization_test = test::world_test;

// An entity record in the text form with the required fields only; `flags` and `extra` (fields
// after "child_index") vary.
std::string record(std::uint64_t flags, const std::string& extra = "") {
  return "['test', 142, &0 \"test::entity\"(:class null, :variables [], :pos [8, 16], :flag_id 5, :layer 1,"
         " :chunk_bounds [[0, 0], [1, 1]], :environment null, :flags " +
         std::to_string(flags) + ", :parent null, :children [], :child_depth 0, :child_index 0" + extra + ")]";
}

TEST_F(entity_serialization_test, RoundTripKeepsTheFields) {
  for (const int mode : {serializer::binary_mode, serializer::text_mode}) {
    auto level = make_level();
    auto e = make_entity({10, 20}, 1, entity_flags::collidable | entity_flags::splash, 77);
    e->enter_level(level);
    e->relative_outer_bounds = {{-3, -4}, {5, 6}};
    e->active = true;
    e->hidden = true;
    e->wet_flag = true;
    e->tags = {qstring("door"), qstring("blue")};
    e->prev_pos = {0, 0};

    // The reader holds the level read along with the entity (the game holds its levels).
    deserializer in(test::write_stream(e, mode), qstring("test"), "test stream");
    auto copy = in.read_object_as<test::test_entity>();
    in.finish();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pos, e->pos);
    EXPECT_EQ(copy->prev_pos, copy->pos);
    EXPECT_EQ(copy->flag_id, 77);
    EXPECT_EQ(copy->layer, 1);
    EXPECT_EQ(copy->chunk_bounds, e->chunk_bounds);
    EXPECT_TRUE(copy->tile_box.empty());
    EXPECT_EQ(copy->relative_outer_bounds, e->relative_outer_bounds);
    EXPECT_TRUE(copy->active);
    EXPECT_FALSE(copy->lit);
    EXPECT_TRUE(copy->hidden);
    EXPECT_TRUE(copy->wet_flag);
    EXPECT_EQ(copy->flags, e->flags);
    EXPECT_EQ(copy->sequential_id, e->sequential_id);
    EXPECT_EQ(copy->tags, e->tags);
    // The level travels with the entity and lists the copy again after loading.
    ASSERT_TRUE(copy->in_world());
    EXPECT_EQ(copy->get_level_state()->id, level->id);
    EXPECT_EQ(test::listings(*copy->get_level_state()->grid(1), *copy), test::listings(*level->grid(1), *e));
  }
}

TEST_F(entity_serialization_test, OlderRecordsGetTheDefaults) {
  const std::uint32_t before = entity::max_sequential_id();
  auto e = dynamic_pointer_cast<test::test_entity>(test::read_stream(record(0x40)));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->relative_outer_bounds.empty());
  EXPECT_TRUE(e->active);
  EXPECT_TRUE(e->lit);
  EXPECT_FALSE(e->hidden);
  EXPECT_FALSE(e->wet_flag);
  EXPECT_TRUE(e->tags.empty());
  EXPECT_EQ(e->sequential_id, before + 1);
  EXPECT_EQ(e->pos, (vector<int, 2>{8, 16}));
  EXPECT_EQ(e->chunk_bounds, (box<int, 2>{{0, 0}, {1, 1}}));

  // A saved id of 0 takes a fresh one as well.
  auto zero = dynamic_pointer_cast<test::test_entity>(test::read_stream(record(0x40, ", :sequential_id 0")));
  EXPECT_EQ(zero->sequential_id, before + 2);
  auto kept = dynamic_pointer_cast<test::test_entity>(test::read_stream(record(0x40, ", :sequential_id 9000")));
  EXPECT_EQ(kept->sequential_id, 9000u);
}

TEST_F(entity_serialization_test, FlagWordIsRangeChecked) {
  EXPECT_EQ(dynamic_pointer_cast<entity>(test::read_stream(record(0x7FFFF)))->flags, 0x7FFFFu);
  EXPECT_EQ(test::failure_of([] { test::read_stream(record(0x80000)); }), "Bit field out of range.");
  EXPECT_NE(test::failure_of([] { test::read_stream(record(0x40, ", :wet_flag 3")); }), "");
  // A required field out of order is the reader's error.
  const std::string swapped = "['test', 142, &0 \"test::entity\"(:class null, :variables [], :flag_id 5)]";
  EXPECT_NE(test::failure_of([&] { test::read_stream(swapped); }).find("unexpected field name"), std::string::npos);
}

TEST_F(entity_serialization_test, ParentAndChildComeBackLinked) {
  auto parent = make_entity({0, 0});
  auto a = make_entity({1, 0});
  auto b = make_entity({2, 0});
  parent->add_child(a);
  parent->add_child(b);
  const std::string stream = test::write_stream(parent, serializer::binary_mode);
  auto copy = dynamic_pointer_cast<entity>(test::read_stream(stream));
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->children.size(), 2u);
  EXPECT_EQ(copy->children[0]->parent, copy);
  EXPECT_EQ(copy->children[1]->parent, copy);
  EXPECT_EQ(copy->children[1]->child_index, 1);
  EXPECT_EQ(copy->children[1]->child_depth, 1);
  EXPECT_EQ(copy->children[0]->pos, a->pos);

  // Each object is written once: three inline objects.
  std::string out;
  serializer s(out, "test", serializer::binary_mode);
  s.write_object(parent);
  EXPECT_EQ(s.written_object_count(), 3u);
  s.finish();
}

TEST_F(entity_serialization_test, DeadLevelIsWrittenAsNull) {
  auto e = make_entity({0, 0});
  {
    auto level = make_level();
    e->enter_level(level);
    e->remove_from_world();
    e->set_world_link(level);  // a link that outlives its level
  }
  garbage_collector::get()->collect_full();
  EXPECT_FALSE(e->in_world());
  auto copy = dynamic_pointer_cast<entity>(test::read_stream(test::write_stream(e, serializer::text_mode)));
  EXPECT_FALSE(copy->in_world());
}

TEST_F(entity_serialization_test, CollectorSeesParentAndChildren) {
  auto parent = make_entity({0, 0});
  auto child = make_entity({0, 0});
  parent->add_child(child);
  std::vector<const managed_object*> seen;
  static std::vector<const managed_object*>* sink = nullptr;
  sink = &seen;
  parent->visit_references([](base_ptr& p) { sink->push_back(p.get()); });
  child->visit_references([](base_ptr& p) { sink->push_back(p.get()); });
  EXPECT_NE(std::find(seen.begin(), seen.end(), child.get()), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), parent.get()), seen.end());

  // A parent and child that only hold each other are freed by the collector.
  weak_gc_ptr<entity> gone(parent);
  parent = nullptr;
  child = nullptr;
  garbage_collector::get()->collect_full();
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace fenmoor::tallow
