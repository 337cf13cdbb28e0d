#include "brindle/props/tests/device_harness.hpp"
#include "brindle/props/tile_slot.hpp"
#include "tallow1/game/driver/system_commands.hpp"
#include "tallow1/game/entity/event.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using props::tile_slot;

// A slot that records the events it is sent.
class recording_slot : public tile_slot {
public:
  recording_slot() : tile_slot(0, -1) {}
  bool handle_event(const gc_ptr<event>& e) override {
    events.push_back(e->type.text());
    return tile_slot::handle_event(e);
  }
  std::vector<std::string> events;
};

// What the player said.
std::vector<std::string>& said_by_player() {
  static std::vector<std::string> lines;
  return lines;
}
gc_ptr<speech_bubble_base> record_speech(level_state&, const bubble_request& request) {
  said_by_player().push_back(request.text.key().text());
  return nullptr;
}

class tile_slots : public device_harness {
protected:
  void SetUp() override {
    device_harness::SetUp();
    said_by_player().clear();
    set_bubble_opener(&record_speech);
    hero = add_player({320, 255});
  }
  void TearDown() override {
    set_bubble_opener(nullptr);
    device_harness::TearDown();
  }
  gc_ptr<recording_slot> slot_at(const vector<int, 2>& pixels, const char* tile) {
    const gc_ptr<recording_slot> s = gc_new<recording_slot>();
    s->sprites.front().sprite_id = qstring(tile);
    s->set_state(qstring("idle"));
    s->update_bounds();
    s->enter_world(level, pixels * 8, 0);
    return s;
  }
  static bool use_tile(const char* tile) {
    return hooks::sys_command(qstring("use_tile"), quillon::argument_list(quillon::value(qstring(tile))), nullptr);
  }
  gc_ptr<fighter> hero;
};

TEST_F(tile_slots, a_map_slot_holds_its_tile_as_its_sprite_and_names_it_in_tile) {
  const auto full = spawn<tile_slot>("ptslot", "tile_sun", "", {100, 100});
  const auto empty = spawn<tile_slot>("ptslot", "", "", {200, 100});
  ASSERT_TRUE(full && empty);
  EXPECT_EQ(full->get_attribute(qstring("tile")).to_qstring().text(), "tile_sun");
  EXPECT_EQ(empty->sprites.front().sprite_id.text(), "tile_null");
  EXPECT_EQ(empty->get_attribute(qstring("tile")).to_qstring().text(), "");
  EXPECT_FALSE(empty->has_flags(entity_flags::pushable));
  EXPECT_EQ(empty->draw_depth(), 0);
  EXPECT_EQ(empty->get_attribute(qstring("state")).to_qstring().text(), "idle");
  // The state mirrors the zone's phase; the prop's own clock never runs.
  level->zone_phases[qstring()] = 200;
  world_step(3);
  EXPECT_EQ(empty->state.text(), "on");
  EXPECT_EQ(empty->frame, 0);
}

TEST_F(tile_slots, taking_a_tile_moves_it_into_the_inventory_only_when_the_inventory_takes_it) {
  const auto s = slot_at({320, 240}, "tile_moon");
  EXPECT_TRUE(s->interact(hero));
  EXPECT_EQ(hero->item_count(qstring("tile_moon")), 1);
  EXPECT_EQ(s->sprites.front().sprite_id.text(), "tile_null");
  EXPECT_EQ(s->events, std::vector<std::string>{"trigger"});
  EXPECT_EQ(sounds.count("Backgammon Piece 21"), 1);
  // Empty: the inventory opens at item 0 and the slot stays as it is.
  game::current_inventory_item = -1;
  EXPECT_TRUE(s->interact(hero));
  EXPECT_EQ(game::current_inventory_item, 0);
  EXPECT_EQ(s->events.size(), 1u);
  // A tile of a type the inventory refuses stays in its slot, silently.
  const auto odd = slot_at({320, 240}, "tile_sun");
  odd->sprites.front().sprite_id = qstring("tile_unknown");
  EXPECT_TRUE(odd->interact(hero));
  EXPECT_EQ(odd->sprites.front().sprite_id.text(), "tile_unknown");
  EXPECT_TRUE(odd->events.empty());
  EXPECT_EQ(sounds.count("Backgammon Piece 21"), 1);
}

TEST_F(tile_slots, use_tile_fills_only_the_first_slot_under_the_player) {
  hero->gain_item(qstring("tile_sun"), 2);
  // Nothing here: the player says so.
  EXPECT_TRUE(use_tile("tile_sun"));
  EXPECT_EQ(said_by_player(), std::vector<std::string>{"I can't use that here."});
  // The first slot found is full: nothing placed, nothing said.
  const auto first = slot_at({320, 240}, "tile_moon");
  const auto second = slot_at({322, 240}, "tile_null");
  EXPECT_TRUE(use_tile("tile_sun"));
  EXPECT_EQ(second->sprites.front().sprite_id.text(), "tile_null");
  EXPECT_EQ(hero->item_count(qstring("tile_sun")), 2);
  EXPECT_EQ(said_by_player().size(), 1u);
  // Emptied, the first slot takes the tile.
  first->interact(hero);
  EXPECT_TRUE(use_tile("tile_sun"));
  EXPECT_EQ(first->get_attribute(qstring("tile")).to_qstring().text(), "tile_sun");
  EXPECT_EQ(hero->item_count(qstring("tile_sun")), 1);
  EXPECT_EQ(first->events, (std::vector<std::string>{"trigger", "trigger"}));
  EXPECT_TRUE(second->events.empty());
}

// The item is read only once a slot is found: away from one, a call without it only speaks.
TEST_F(tile_slots, use_tile_reads_its_item_only_at_a_slot) {
  const auto use_without_item = [] { return hooks::sys_command(qstring("use_tile"), quillon::argument_list(), nullptr); };
  EXPECT_TRUE(use_without_item());
  EXPECT_EQ(said_by_player(), std::vector<std::string>{"I can't use that here."});
  slot_at({320, 240}, "tile_null");
  EXPECT_EQ(test::failure_of(use_without_item), "vector::at out of range");
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
