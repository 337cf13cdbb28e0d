/*
 * Saves and loads the test classes, builds map cells and moves entities through one step. A
 * test_character reads its fields back in the order they were written, the base part before mood.
 * The item registry outlives a single test, so registration skips names it already knows. A step
 * runs in separate passes, so that all previous positions are set before the first entity updates.
 */
#include "tallow1/game/entity/tests/character_world.hpp"

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/script/script_registries.hpp"

namespace fenmoor::tallow::test {

namespace {
const serializable_class_for<test_character> test_character_class("test::character");
const serializable_class_for<count_action> count_action_class("test::count_action");
}  // namespace

test_character::test_character(deserializer& in) : character(in) { in.field(qstring("mood"), mood); }

void test_character::serialize(serializer& out) const {
  character::serialize(out);
  out.field(qstring("mood"), mood);
}

count_action::count_action(deserializer& in) : action(in) { in.field(qstring("runs"), runs); }

void count_action::serialize(serializer& out) const { out.field(qstring("runs"), runs); }

map_cell make_cell(std::initializer_list<std::uint32_t> edges, std::uint8_t flags, const std::string& tags) {
  map_cell c;
  int i = 0;
  for (const std::uint32_t w : edges) {
    // The words fill the slots of list 0 in order, so a caller passes no more than it holds.
    c.edges[0][static_cast<std::size_t>(i++)] = w;
    c.edge_summary[0] |= edge_summary_bits(w);
  }
  c.tile_flags[0] = flags;
  if (!tags.empty()) {
    c.tag_string = qstring(tags);
    c.tags = parse_cell_tags(c.tag_string);
  }
  return c;
}

void register_test_items() {
  for (const char* name : {"gem", "key_red"}) {
    if (is_item_type_registered(qstring(name))) continue;
    item_type t;
    t.name = qstring(name);
    register_item_type(t);
  }
}

void tick(const std::vector<gc_ptr<entity>>& entities) {
  for (const gc_ptr<entity>& e : entities) {
    if (!e->in_world()) continue;
    e->prev_pos = e->pos;
  }
  for (const gc_ptr<entity>& e : entities) {
    // Checked again because an earlier entity's update may have removed this one.
    if (!e->in_world()) continue;
    try {
      e->update();
    } catch (const terminate_update_exception&) {
    }
  }
  for (const gc_ptr<entity>& e : entities)
    if (e->in_world()) e->on_moved();
}

}  // namespace fenmoor::tallow::test
