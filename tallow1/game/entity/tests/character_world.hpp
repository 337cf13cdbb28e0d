#pragma once
// A small world for the character, controller, door and pickup tests: a test character class,
// a game host with a player, a counting continuation and map-cell builders.

#include <string>
#include <vector>

#include "tallow1/game/script/action.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"

namespace fenmoor::tallow::test {

// A character with fixed bounds (32 x 32 pixels around its position) that records the signals it
// gets and keeps one field of its own. Saved as "test::character".
class test_character : public character {
public:
  explicit test_character(const vector<int, 2>& pixels, std::int32_t layer = 0)
      : character(pixels, layer, -1) {}
  explicit test_character(deserializer& in);
  void serialize(serializer& out) const override;
  box<int, 2> local_bounds(const vector<int, 2>&) const override { return {{-16, -16}, {16, 16}}; }
  bool handle_signal(const qstring& name) override {
    signals.push_back(name.text());
    return character::handle_signal(name);
  }
  std::vector<std::string> signals;
  std::int32_t mood = 0;
};

// A continuation that counts its runs. Saved as "test::count_action".
class count_action : public action {
public:
  count_action() = default;
  explicit count_action(deserializer& in);
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override {
    ++runs;
    return nullptr;
  }
  void append(const gc_ptr<action>&) override {}
  int runs = 0;
};

// The game as characters see it: the player, the combat flag and the tick counter.
class game_host : public camera_host {
public:
  game_host() { set_camera_host(this); }
  ~game_host() override { set_camera_host(nullptr); }
  gc_ptr<entity> player_character() const override { return player; }
  bool combat_flag() const override { return combat; }
  std::int32_t frame_counter() const override { return frame; }
  gc_ptr<entity> player;
  bool combat = false;
  std::int32_t frame = 1;
};

// An edge word from (x1, y1) to (x2, y2) in eighths of a tile.
constexpr std::uint32_t edge_word(int x1, int y1, int x2, int y2) {
  return static_cast<std::uint32_t>(x1 << 12 | y1 << 8 | x2 << 4 | y2);
}
inline constexpr std::uint32_t floor_edge = edge_word(0, 0, 8, 0);
inline constexpr std::uint32_t wall_edge = edge_word(0, 8, 0, 0);

// A cell with the edges (their navigation byte derived), flags and tags ("name:arg:arg,...").
map_cell make_cell(std::initializer_list<std::uint32_t> edges, std::uint8_t flags = 0, const std::string& tags = "");

// Registers the item types the tests use ("gem", "key_red").
void register_test_items();

// One world step for the entities: previous positions, update (ending early on
// terminate_update_exception), then on_moved of those still in a level.
void tick(const std::vector<gc_ptr<entity>>& entities);

}  // namespace fenmoor::tallow::test
