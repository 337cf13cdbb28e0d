#pragma once
// A small world for the world-model tests: a concrete entity, running levels over generated maps,
// a game host, a sprite source that records its draws, a log capture and serialization helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/exception/get_error_info.hpp>

#include "core/serialization/tests/object_streams.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "tallow1/game/world/camera.hpp"
#include "tallow1/game/entity/entity.hpp"
#include "tallow1/game/entity/entity_grid.hpp"
#include "tallow1/game/entity/sprite_source.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/world/speech_bubble_base.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/world/world_host.hpp"
#include "util/log.hpp"
#include "util/tests/failure_of.hpp"

namespace fenmoor::tallow::test {

// The collector and the serializer registry run for the whole test program.
void start_services();

class world_test : public ::testing::Test {
protected:
  void SetUp() override { start_services(); }
};

// A plain entity with a settable draw depth and local bounds (neither saved), recording the damage
// it takes. Saved as "test::entity".
class test_entity : public entity {
public:
  explicit test_entity(const vector<int, 2>& pixels, std::int32_t layer = 0, std::int64_t flag_id = -1,
                       std::uint32_t flags = entity_flags::effect_default)
      : entity(pixels, layer, flag_id, flags) {}
  explicit test_entity(deserializer& in) : entity(in) {}

  void draw(const vector<int, 2>&) override {}
  std::int32_t draw_depth() const override { return depth; }
  box<int, 2> local_bounds(const vector<int, 2>&) const override { return bounds; }
  void take_damage(const qstring& kind, std::int32_t amount) override {
    damage.emplace_back(kind.text(), amount);
    entity::take_damage(kind, amount);
  }

  std::int32_t depth = 16;
  box<int, 2> bounds{{-16, -16}, {16, 16}};
  std::vector<std::pair<std::string, int>> damage;
};

gc_ptr<test_entity> make_entity(const vector<int, 2>& pixels, std::int32_t layer = 0,
                                std::uint32_t flags = entity_flags::effect_default, std::int64_t flag_id = -1);

// What the test level's attack resolution was asked.
struct attack_request {
  const entity* attacker = nullptr;
  std::int32_t layer = 0;
  std::vector<polygon> polygons;
  std::string name;
  std::int32_t value = 0;
  double dx = 0;
  double dy = 0;
};

// A real running level over a generated map (see make_level). A test may replace cells of the
// loaded map, give areas a zone, and stand in for the attack resolution. Saved as "test::level"
// with the running level's saved form.
class test_level : public level_state {
public:
  explicit test_level(const qstring& level_name) : level_state(level_name) {}
  explicit test_level(deserializer& in) : level_state(in) {}

  // With fake_attacks, records the request and answers attack_answer; else the real attack.
  int attack(const gc_ptr<entity>& attacker, std::int32_t on_layer, const std::vector<polygon>& polygons,
             const qstring& attack_name, std::int32_t attack_value, double motion_x, double motion_y) override;

  // Replaces the cell of a cell position and layer in the loaded map.
  void set_cell(const vector<int, 2>& cell, std::int32_t layer, const map_cell& c);
  // Gives every cell of a cell box (on layers [first, last)) the zone, then completes the
  // definition's zone table again from the map.
  void add_zone(const qstring& zone, const box<int, 2>& tiles, std::int32_t first_layer, std::int32_t last_layer);

  bool fake_attacks = false;
  int attack_answer = 0;
  std::vector<attack_request> attacks;
};

// A running level of a new level definition over a blank generated map of `size` cells and that
// many layers, its grids sized. The definition is registered under `name` (a fresh name when
// empty); every call has a map of its own.
gc_ptr<test_level> make_level(const vector<int, 2>& size = {64, 32}, std::int32_t layers = 2,
                              const std::string& name = "");
// The same over a map file of the test's own (its tile set "t" is provided), grids sized to it.
gc_ptr<test_level> make_level_from(const level_test::map_spec& map, const std::string& name = "");

// An open bubble in a running level; closing takes it out of the level's list and counts.
class test_bubble : public speech_bubble_base {
public:
  test_bubble() = default;
  explicit test_bubble(deserializer& in);
  void serialize(serializer& out) const override;
  void close(bool cancelled) override;

  weak_gc_ptr<level_state> shown_in;
  std::vector<bool> closes;  // the `cancelled` of every close
};

// Opens a test bubble of the speaker in the level.
gc_ptr<test_bubble> add_bubble(const gc_ptr<level_state>& level, const gc_ptr<entity>& speaker, std::int32_t style,
                               bool passive = false);

// A game host for the duration of a test: installed on construction, removed on destruction.
class test_host : public world_host {
public:
  test_host() { set_world_host(this); }
  ~test_host() override { set_world_host(nullptr); }

  gc_ptr<level_state> current_level() const override { return level; }
  qstring active_zone() const override { return zone; }
  bool is_playing() const override { return playing; }
  box<int, 2> camera_view() const override { return view; }
  void before_layer_change(entity& e) override { layer_changes.push_back(&e); }

  gc_ptr<level_state> level;
  qstring zone;
  bool playing = false;
  box<int, 2> view;
  std::vector<const entity*> layer_changes;
};

// A sprite source over sprites the test defines, recording every draw; installed for its lifetime.
// An unknown name fails with file_not_found, as a missing sprite file does.
class test_sprites : public sprite_source {
public:
  test_sprites() { set_sprite_source(this); }
  ~test_sprites() override { set_sprite_source(nullptr); }

  const sprite_info& get_sprite(const qstring& name) override;
  void draw_world_sprite_flipped(const world_sprite_draw& request) override { draws.push_back(request); }

  std::map<qstring, sprite_info> sprites;
  std::vector<world_sprite_draw> draws;
};

// Collects the log lines written during its lifetime, but for the collector's progress reports.
using log_capture = level_test::log_lines;

// The chunk positions of every cell that lists the entity, in each list (category) of the grid.
std::vector<std::pair<vector<int, 2>, int>> listings(const entity_grid& grid, const entity& e);

// Writes the object as a stream (binary or text) and reads it back.
using ::fenmoor::stream_testing::read_stream;
using ::fenmoor::stream_testing::write_stream;

// The description attached to a failure of f, or "" when nothing was thrown.
using ::fenmoor::testing::failure_of;

// The bounded mutation test of saved forms: reads `rounds` damaged copies of the seed streams,
// taken in turn, each with one to three random edits (a few bytes erased, a byte inserted, a bit
// flipped) drawn from a generator seeded with `seed`, with the log silenced. Each object read is
// handed to `use`, when given, to show that it can take part in the game (a tick, a run); a refusal
// there is a refusal of the stream. Counts the reads that succeed and those refused as the game
// refuses a damaged saved game (stream_testing::refused_as_damaged); anything else (a crash, a
// sanitizer report, another exception) fails the test.
struct mutated_reads {
  int read = 0;
  int refused = 0;
};
mutated_reads read_mutated_streams(const std::vector<std::string>& seeds, std::uint32_t seed, int rounds,
                                   const std::function<void(const gc_ptr<serializable>&)>& use = {});

// An edge word from (x1, y1) to (x2, y2) in eighths of a tile.
constexpr std::uint32_t edge(int x1, int y1, int x2, int y2) {
  return static_cast<std::uint32_t>(x1 << 12 | y1 << 8 | x2 << 4 | y2);
}
inline constexpr std::uint32_t top_floor = edge(0, 0, 8, 0);      // left to right along the top
inline constexpr std::uint32_t top_ceiling = edge(8, 0, 0, 0);    // the same line, right to left
inline constexpr std::uint32_t left_wall = edge(0, 8, 0, 0);      // upward: stops rightward motion
inline constexpr std::uint32_t falling_slope = edge(0, 0, 8, 8);  // floor descending to the right

// A map cell whose first layer has the edge words and tile flags.
inline map_cell cell_with(std::initializer_list<std::uint32_t> words, std::uint8_t flags = 0) {
  map_cell c;
  int i = 0;
  for (const std::uint32_t w : words) c.edges[0][i++] = w;
  c.tile_flags[0] = flags;
  return c;
}

// The game's player, through the camera's host.
class player_host : public camera_host {
public:
  player_host() { set_camera_host(this); }
  ~player_host() override { set_camera_host(nullptr); }
  gc_ptr<entity> player_character() const override { return player; }
  gc_ptr<entity> player;
};

}  // namespace fenmoor::tallow::test
