// The level view: which layers and regions are drawn, zone visibility from frame to frame, the
// chunk bitmap cache's lifetime, brightness, water, the empty view, entities, and the zone
// background layers. Saves level_view.png and level_phases.png for a person to look at.

#include "tallow1/game/level/level_view.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "glasswing/pixel.hpp"
#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/level/tests/demo_view_level.hpp"
#include "tallow1/game/level/tests/level_view_support.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "tallow1/interaction/tests/png_writer.hpp"

namespace fenmoor::tallow {
namespace {

using level_test::map_spec;
using level_test::tile_spec;
using view_test::cell;
using view_test::stripe_color;
using view_test::stripe_row;

void set_var(const char* name, int v) { get_game_var(qstring::intern(name)) = quillon::value(std::int32_t{v}); }

// Tile k (1..8) shows stripe image k; tile 9 is a glow tile, 10 a light tile.
std::vector<tile_spec> stripe_tiles() {
  std::vector<tile_spec> t(10);
  for (unsigned k = 0; k < 8; ++k) t[k].frames = {k + 1};
  t[8] = {.flags = 1, .frames = {2}};
  t[9] = {.flags = 3, .frames = {3}};
  return t;
}

class focus_host : public test::test_host {
public:
  std::vector<qstring> camera_focus_zones() const override { return focus; }
  std::vector<qstring> focus;
};

camera::view view_of(const box<int, 2>& pixels) {
  camera::view v;
  v.visible = {{pixels.min.x * 256, pixels.min.y * 256}, {pixels.max.x * 256, pixels.max.y * 256}};
  v.view_min = v.visible.min;
  v.view_max = v.visible.max;
  return v;
}

class level_view_test : public ::testing::Test {
protected:
  void SetUp() override {
    files.put_tile_set("stripes", stripe_tiles());
    files.put_tile_set("solid", stripe_tiles(), true);
    set_var("brightness", 255);
    set_var("base_ambient_light", 0);
    set_var("water_level", 1 << 24);
    clear_zone_visibility();
    last_drawn_level = qstring();
    host.zone = qstring("a");
  }
  void TearDown() override {
    set_speech_bubble_drawer(nullptr);
    clear_zone_visibility();
    last_drawn_level = qstring();
  }

  // A map of `layers` layers over `width` x `height` cells, every cell of layer l the cell index
  // given by `cell_of(x, y, l)`.
  template <class F>
  gc_ptr<level_state> level(const std::string& name, const std::string& tile_set, std::vector<level_test::cell_spec> cells,
                            std::vector<std::string> zones, unsigned width, unsigned height, unsigned layers,
                            F cell_of) {
    map_spec m;
    m.tile_set = tile_set;
    m.cells = std::move(cells);
    m.zones = std::move(zones);
    m.width = width;
    m.height = height;
    m.layers = layers;
    m.grid.clear();
    for (unsigned l = 0; l < layers; ++l)
      for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) m.grid.push_back(cell_of(x, y, l));
    files.put_map(name + "_map", m);
    return files.make_level(name, name + "_map");
  }

  view_test::level_files files;
  focus_host host;
};

TEST_F(level_view_test, OnlyLayersZeroToThreeAreDrawn) {
  std::vector<level_test::cell_spec> cells;
  for (unsigned l = 0; l < 6; ++l) cells.push_back(cell({l + 1}, {}, 1));
  const auto lv = level("six", "stripes", cells, {"", "a"}, 1, 1, 6, [](unsigned, unsigned, unsigned l) { return l; });
  view_test::canvas canvas(32, 32);
  draw_level_view(*lv, view_of({{0, 0}, {32, 32}}));
  for (int k = 1; k <= 6; ++k)
    EXPECT_EQ(canvas.at(16, stripe_row(k)) == stripe_color(k), k <= 4) << "layer " << k - 1;
}

TEST_F(level_view_test, ZoneVisibilityAndBlackRegions) {
  // Chunk 0: layer 0 "low" under layer 1 "a"; chunk 1: "b" on both layers.
  const std::vector<level_test::cell_spec> cells = {cell({1}, {}, 1), cell({2}, {}, 2), cell({3}, {}, 3)};
  const auto lv = level("zones", "solid", cells, {"", "low", "a", "b"}, 16, 1, 2,
                        [](unsigned x, unsigned, unsigned l) { return x >= 8 ? 2u : l == 0 ? 0u : 1u; });
  view_test::canvas canvas(512, 32);
  draw_level_view(*lv, view_of({{0, 0}, {512, 32}}));
  EXPECT_EQ(canvas.at(16, 16), stripe_color(2));
  EXPECT_EQ(canvas.at(300, 16), 0u) << "a region of invisible zones is black";
  EXPECT_EQ(drawn_zones, (std::unordered_set<qstring>{qstring("low"), qstring("a")}));

  // "low" was drawn but lies below the active layer: it drops out; "b", a focus zone, comes in.
  host.focus = {qstring("b")};
  draw_level_view(*lv, view_of({{0, 0}, {512, 32}}));
  EXPECT_EQ(visible_zones, (std::unordered_set<qstring>{qstring("a"), qstring("b")}));
  EXPECT_EQ(canvas.at(300, 16), stripe_color(3));
  host.focus.clear();
  draw_level_view(*lv, view_of({{0, 0}, {512, 32}}));
  EXPECT_TRUE(visible_zones.count(qstring("b"))) << "drawn last frame, on the active layer";
}

TEST_F(level_view_test, CacheIsEmptiedOnlyByAnotherLevel) {
  const auto same = [](unsigned, unsigned, unsigned) { return 0u; };
  const auto first = level("first", "stripes", {cell({1}, {}, 1)}, {"", "a"}, 1, 1, 1, same);
  view_test::canvas canvas(32, 32);
  draw_level_view(*first, view_of({{0, 0}, {32, 32}}));
  const std::size_t size = chunk_bitmap_cache::size();
  EXPECT_GT(size, 0u);
  chunk_bitmap_key stale{0, 0, 0, 0, 0, 0, 0, qstring("unrelated")};
  chunk_bitmap_cache::get(stale);  // an empty entry that only clearing removes
  draw_level_view(*first, view_of({{0, 0}, {32, 32}}));
  EXPECT_EQ(chunk_bitmap_cache::size(), size + 1);

  // Another level over the same map: the cache starts again, with keys of the map's name.
  const gc_ptr<tallow::level> shared = gc_new<tallow::level>(qstring("second"));
  shared->map_name = qstring("first_map");
  const auto second = gc_new<level_state>(qstring("second"));
  second->set_layer_count(1);
  draw_level_view(*second, view_of({{0, 0}, {32, 32}}));
  EXPECT_EQ(chunk_bitmap_cache::size(), size);
  EXPECT_EQ(canvas.at(16, stripe_row(1)), stripe_color(1));
}

// Raises the render-ahead budget for a test, so that a busy machine renders as much per frame as an
// idle one, and puts it back.
struct large_render_ahead_budget {
  large_render_ahead_budget() { set_render_ahead_budget_microseconds(10'000'000); }
  ~large_render_ahead_budget() { set_render_ahead_budget_microseconds(1500); }
};

std::vector<std::uint32_t> row_sample(const view_test::canvas& canvas, int width, int row) {
  std::vector<std::uint32_t> out;
  for (int x = 0; x < width; x += 7) out.push_back(canvas.at(x, row));
  return out;
}

TEST_F(level_view_test, RegionsBesideTheViewAreRenderedAheadAndDrawTheSame) {
  // Four chunks in a row (8 cells each); the view shows the first. After a few frames the second
  // chunk (beside the view) and the third (the second ring: a camera that moves to another zone's
  // bounds jumps by more than a chunk) are in the cache, the fourth is not. Rendering ahead is
  // spread over frames (a region's new array is taken at the start of a later frame).
  const large_render_ahead_budget budget;
  chunk_bitmap_cache::clear();
  const auto lv = level("ahead", "stripes", {cell({1}, {}, 1), cell({2}, {}, 1)}, {"", "a"}, 32, 1, 1,
                        [](unsigned x, unsigned, unsigned) { return x % 2 == 0 ? 0u : 1u; });
  view_test::canvas canvas(256, 32);
  for (int frame = 0; frame < 6; ++frame) draw_level_view(*lv, view_of({{0, 0}, {256, 32}}));
  const auto key = [](int chunk) {
    return chunk_bitmap_key{chunk, 0, 0, 0, tile_kind::background, 0, 0, qstring("ahead_map")};
  };
  EXPECT_TRUE(chunk_bitmap_cache::contains(key(0)));
  EXPECT_TRUE(chunk_bitmap_cache::contains(key(1))) << "the chunk beside the view";
  EXPECT_TRUE(chunk_bitmap_cache::contains(key(2))) << "the second ring";
  EXPECT_FALSE(chunk_bitmap_cache::contains(key(3)));

  // The camera jumps two chunks: drawn from the bitmap rendered ahead, the same as when rendered
  // then, and nothing is rendered at once for it.
  const std::size_t entries = chunk_bitmap_cache::size();
  draw_level_view(*lv, view_of({{512, 0}, {768, 32}}));
  const std::vector<std::uint32_t> ahead = row_sample(canvas, 256, stripe_row(1));
  // At most the fourth chunk is new, rendered ahead after the draw; whether it is finished within
  // this frame depends on whether the cache holds a spare array (a new one is a frame's first piece).
  EXPECT_LE(chunk_bitmap_cache::size(), entries + 1) << "nothing rendered at once for the view";
  chunk_bitmap_cache::clear();
  draw_level_view(*lv, view_of({{512, 0}, {768, 32}}));
  EXPECT_EQ(ahead, row_sample(canvas, 256, stripe_row(1)));
  EXPECT_NE(ahead.front(), 0u);
}

TEST_F(level_view_test, TheSecondRingWaitsWhileTheCacheIsHalfFull) {
  // The same row of chunks under a bound of four chunks' entries: the view's chunk and the one
  // beside it fill half of it, so the second ring is left (it would only make the cache drop
  // entries and render them again).
  const large_render_ahead_budget budget;
  struct restore_limit {
    ~restore_limit() { chunk_bitmap_cache::set_byte_limit(chunk_bitmap_cache::default_byte_limit); }
  } restore;
  const auto lv = level("half", "stripes", {cell({1}, {}, 1), cell({2}, {}, 1)}, {"", "a"}, 32, 1, 1,
                        [](unsigned x, unsigned, unsigned) { return x % 2 == 0 ? 0u : 1u; });
  view_test::canvas canvas(256, 32);
  chunk_bitmap_cache::clear();
  for (int frame = 0; frame < 6; ++frame) draw_level_view(*lv, view_of({{0, 0}, {256, 32}}));
  ASSERT_EQ(chunk_bitmap_cache::size(), 3u) << "the view's chunk and both rings";
  const std::size_t entry = chunk_bitmap_cache::bytes() / 3;

  chunk_bitmap_cache::clear();
  chunk_bitmap_cache::set_byte_limit(4 * entry);
  for (int frame = 0; frame < 4; ++frame) draw_level_view(*lv, view_of({{0, 0}, {256, 32}}));
  const auto key = [](int chunk) {
    return chunk_bitmap_key{chunk, 0, 0, 0, tile_kind::background, 0, 0, qstring("half_map")};
  };
  EXPECT_TRUE(chunk_bitmap_cache::contains(key(1)));
  EXPECT_FALSE(chunk_bitmap_cache::contains(key(2)));
}

TEST_F(level_view_test, RegionsOfZonesNotShownAreRenderedAheadAndDrawTheSame) {
  // Chunk 0 of zone "a" (shown), chunk 1 of zone "b", black while "b" is not visible. Entering "b"
  // shows it at once: it was rendered ahead, though never drawn, and draws the same as when
  // rendered then; also after another level was drawn in between (which empties the cache).
  const large_render_ahead_budget budget;
  const auto lv = level("shown", "stripes", {cell({1}, {}, 1), cell({2}, {}, 2)}, {"", "a", "b"}, 16, 1, 1,
                        [](unsigned x, unsigned, unsigned) { return x >= 8 ? 1u : 0u; });
  const auto other = level("other", "stripes", {cell({3}, {}, 1)}, {"", "a"}, 8, 1, 1,
                           [](unsigned, unsigned, unsigned) { return 0u; });
  const chunk_bitmap_key hidden{1, 0, 0, 0, tile_kind::background, 0, 0, qstring("shown_map")};
  view_test::canvas canvas(512, 32);
  const auto enter_b = [&] {
    host.focus.clear();
    clear_zone_visibility();
    for (int frame = 0; frame < 3; ++frame) draw_level_view(*lv, view_of({{0, 0}, {512, 32}}));
    EXPECT_EQ(canvas.at(300, stripe_row(2)), 0u) << "a region of a zone not visible is black";
    EXPECT_TRUE(chunk_bitmap_cache::contains(hidden));
    const std::size_t entries = chunk_bitmap_cache::size();
    host.focus = {qstring("b")};
    draw_level_view(*lv, view_of({{0, 0}, {512, 32}}));
    EXPECT_EQ(chunk_bitmap_cache::size(), entries) << "nothing rendered at once";
    return row_sample(canvas, 512, stripe_row(2));
  };
  const std::vector<std::uint32_t> ahead = enter_b();
  draw_level_view(*other, view_of({{0, 0}, {512, 32}}));
  EXPECT_EQ(canvas.at(16, stripe_row(3)), stripe_color(3));
  EXPECT_EQ(enter_b(), ahead) << "after another level";
  chunk_bitmap_cache::clear();
  draw_level_view(*lv, view_of({{0, 0}, {512, 32}}));
  EXPECT_EQ(row_sample(canvas, 512, stripe_row(2)), ahead);
  EXPECT_EQ(canvas.at(300, stripe_row(2)), stripe_color(2));
}

TEST_F(level_view_test, ALongWalkKeepsTheCacheUnderItsBoundAndDrawsTheSame) {
  // 48 chunks in a row, each chunk's cells of two of the eight stripes, in turn; a 256 x 256 view
  // walks east 48 pixels a frame and back. A stripe paints 4 rows of its cells only, so an entry
  // made in the kept array of a dropped one would show the old stripes in its empty rows.
  std::vector<level_test::cell_spec> cells;
  for (unsigned k = 0; k < 8; ++k) cells.push_back(cell({k + 1, (k + 3) % 8 + 1}, {}, 1));
  const auto lv = level("walk", "stripes", cells, {"", "a"}, 384, 8, 1,
                        [](unsigned x, unsigned, unsigned) { return (x / 8) % 8; });
  const auto walk = [&] {
    view_test::canvas canvas(256, 256);
    std::vector<std::uint64_t> frames;
    std::size_t most = 0;
    std::vector<int> positions;
    for (int x = 0; x <= 384 * 32 - 256; x += 48) positions.push_back(x);
    for (int i = static_cast<int>(positions.size()) - 1; i >= 0; --i) positions.push_back(positions[static_cast<std::size_t>(i)]);
    for (const int x : positions) {
      draw_level_view(*lv, view_of({{x, 0}, {x + 256, 256}}));
      std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the picture
      for (int y = 0; y < 256; ++y)
        for (int px = 0; px < 256; ++px) h = (h ^ canvas.at(px, y)) * 1099511628211ull;
      frames.push_back(h);
      most = std::max(most, chunk_bitmap_cache::bytes());
      EXPECT_LE(chunk_bitmap_cache::bytes(), chunk_bitmap_cache::byte_limit()) << "at x " << x;
    }
    return std::pair{frames, most};
  };
  const auto [unbounded, unbounded_most] = walk();

  struct restore_limit {
    ~restore_limit() { chunk_bitmap_cache::set_byte_limit(chunk_bitmap_cache::default_byte_limit); }
  } restore;
  chunk_bitmap_cache::clear();
  // Room for eight whole chunks: the view's two or three and the ring beside them.
  const std::size_t limit = 8 * (std::size_t{256 * 256 * 4} + 256);
  chunk_bitmap_cache::set_byte_limit(limit);
  const auto [bounded, bounded_most] = walk();
  EXPECT_GT(unbounded_most, 4 * limit) << "the walk needs far more than the bound without it";
  EXPECT_LE(bounded_most, limit);
  ASSERT_EQ(bounded.size(), unbounded.size());
  for (std::size_t i = 0; i < bounded.size(); ++i) EXPECT_EQ(bounded[i], unbounded[i]) << "frame " << i;
}

TEST_F(level_view_test, BrightnessIsClamped) {
  const auto lv = level("bright", "solid", {cell({1}, {}, 1)}, {"", "a"}, 1, 1, 1,
                        [](unsigned, unsigned, unsigned) { return 0u; });
  const std::pair<int, std::uint32_t> cases[] = {{-5, 0u}, {300, stripe_color(1)}, {255, stripe_color(1)}};
  for (const auto& [brightness, expected] : cases) {
    set_var("brightness", brightness);
    view_test::canvas canvas(32, 32);
    draw_level_view(*lv, view_of({{0, 0}, {32, 32}}));
    EXPECT_EQ(canvas.at(16, 16), expected) << "brightness " << brightness;
  }
}

TEST_F(level_view_test, WaterLineDarkensAndReflects) {
  const auto lv = level("water", "solid", {cell({1}, {}, 1)}, {"", "a"}, 1, 1, 1,
                        [](unsigned, unsigned, unsigned) { return 0u; });
  // The view starts 10 pixels above the map: world pixel y is target row y + 10... minus 10.
  const camera::view v = view_of({{0, -10}, {64, 54}});
  const auto water_calls = [&](int level_units) {
    set_var("water_level", level_units);
    view_test::recorder rec({64, 64});
    draw_level_view(*lv, v);
    std::vector<view_test::recording_target::call> out;
    for (const auto& c : rec.target.calls)
      if ((c.kind == view_test::recording_target::call::fill && c.state.alpha == 192) || c.kind == view_test::recording_target::call::reflection)
        out.push_back(c);
    return out;
  };
  // -15 units is pixel -1 (truncated, not floored): target row 9.
  const auto calls = water_calls(-15);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, view_test::recording_target::call::fill);
  EXPECT_EQ(calls[0].area.min.y, 9.0f);
  EXPECT_EQ(calls[0].area.max.y, 64.0f);
  EXPECT_EQ(calls[1].kind, view_test::recording_target::call::reflection);
  EXPECT_EQ(calls[1].mirror_row, 9);
  EXPECT_EQ(calls[1].area, (box<float, 2>{{0, 9}, {64, 18}}));
  // A water line at the clip's bottom shows nothing.
  EXPECT_TRUE(water_calls(54 * 8).empty());
}

TEST_F(level_view_test, EmptyViewIsBlackWithoutBubbles) {
  const auto lv = level("empty", "solid", {cell({1}, {}, 1)}, {"", "a"}, 1, 1, 1,
                        [](unsigned, unsigned, unsigned) { return 0u; });
  static int bubble_draws = 0;
  bubble_draws = 0;
  set_speech_bubble_drawer([](level_state&, const camera::view&) { ++bubble_draws; });
  test::log_capture log;
  {
    view_test::canvas canvas(32, 32);
    draw_level_view(*lv, view_of({{0, 0}, {0, 32}}));
    EXPECT_EQ(canvas.at(5, 5), 0u);
  }
  EXPECT_EQ(log.count(log_level::wrn, "Null viewport, nothing to render."), 1);
  EXPECT_EQ(bubble_draws, 0);
  view_test::canvas canvas(32, 32);
  draw_level_view(*lv, view_of({{0, 0}, {32, 32}}));
  EXPECT_EQ(bubble_draws, 1);
  EXPECT_EQ(glasswing::draw_context_count(), 1) << "every push popped";
}

class drawn_entity : public test::test_entity {
public:
  using test_entity::test_entity;
  void draw(const vector<int, 2>& position) override {
    if (fail) throw std::runtime_error("broken sprite");
    positions.push_back(position);
  }
  void draw_light(const vector<int, 2>&) override { ++lights; }
  bool fail = false;
  int lights = 0;
  std::vector<vector<int, 2>> positions;
};

TEST_F(level_view_test, ThrowingEntityIsLoggedAndSkipped) {
  const auto lv = level("actors", "solid", {cell({1}, {}, 1)}, {"", "a"}, 8, 8, 1,
                        [](unsigned, unsigned, unsigned) { return 0u; });
  const auto broken = gc_new<drawn_entity>(vector<int, 2>{40, 40});
  broken->depth = 1;
  broken->fail = true;
  const auto fine = gc_new<drawn_entity>(vector<int, 2>{60, 40});
  fine->depth = 2;
  broken->enter_level(lv);
  fine->enter_level(lv);
  test::log_capture log;
  view_test::canvas canvas(256, 256);
  draw_level_view(*lv, view_of({{0, 0}, {256, 256}}));
  EXPECT_EQ(log.count(log_level::err, "drawn_entity::draw_subpixel..."), 1);
  EXPECT_EQ(fine->positions.size(), 1u);
  EXPECT_EQ(fine->lights, 1) << "one light per region that holds the entity";

  render_entity_bounds = true;
  draw_level_view(*lv, view_of({{0, 0}, {256, 256}}));
  render_entity_bounds = false;
  EXPECT_EQ(canvas.at(60, 40), 0x00FFFF00u) << "the yellow square at the drawn position";
  broken->remove_from_world();
  fine->remove_from_world();
}

TEST_F(level_view_test, DeepAtmosphereSaturates) {
  // Layer 0 holds a tile; the active zone reaches layer 2, so layer 0 is two layers down.
  const auto lv = level("fog", "solid", {cell({1}, {}, 1), cell({}, {}, 1)}, {"", "a"}, 1, 1, 3,
                        [](unsigned, unsigned, unsigned l) { return l == 0 ? 0u : 1u; });
  zone_info& a = lv->get_zone_info(qstring("a"));
  a.properties[qstring::intern("atmosphere_color")] = expression::make_constant(quillon::value(std::int32_t{0x00FF00}));
  a.properties[qstring::intern("atmosphere_level")] = expression::make_constant(quillon::value(std::int32_t{200}));
  view_test::canvas canvas(32, 32);
  draw_level_view(*lv, view_of({{0, 0}, {32, 32}}));
  // 2 x 200 counts as 255: the fog colour alone (its low 8 bits, 144, would let the tile through).
  EXPECT_EQ(canvas.at(16, 16), 0x0000FF00u);
}

TEST_F(level_view_test, FillWorldRectRepeatsForWrappingLevels) {
  const auto lv = level("wrap", "solid", {cell({1})}, {""}, 4, 2, 1, [](unsigned, unsigned, unsigned) { return 0u; });
  lv->level->flags = level_flags::wrap_x | level_flags::wrap_y;
  host.level = lv;
  view_test::recorder rec;
  glasswing::draw_context shifted = glasswing::current_draw_context();
  shifted.translate(vector<int, 2>{200, 200});  // so that the copies shifted left and up stay in the clip
  glasswing::push_draw_context(shifted);
  fill_world_rect({256 * 10, 256 * 10}, {256 * 20, 256 * 20}, 0xFFFF00);
  fill_world_rect({256 * 10, 256 * 10}, {256 * 10, 256 * 20}, 0xFFFF00);  // no width: nothing
  glasswing::pop_draw_context();
  std::vector<box<float, 2>> areas;
  for (const auto& c : rec.target.calls) areas.push_back(c.area);
  // The map is 128 x 64 pixels.
  EXPECT_EQ(areas, (std::vector<box<float, 2>>{{{210, 210}, {220, 220}}, {{82, 210}, {92, 220}},
                                               {{210, 146}, {220, 156}}, {{82, 146}, {92, 156}}}));
  host.level = nullptr;
}

// The demo map through a 1280 x 640 view: the valley with its background, water and atmosphere on
// the deeper layers, the dark cave lit by its lamps.
TEST_F(level_view_test, DemoLevelPictures) {
  const auto lv = demo_view::make_level(VELLORAN_SOURCE_DIR);
  host.zone = qstring("valley");
  host.focus = {qstring("cave")};
  set_var("water_level", 700 * 8);
  glasswing::bitmap picture;
  {
    view_test::canvas canvas(1280, 640);
    camera::view v = view_of({{300, 200}, {1580, 840}});
    draw_level_view(*lv, v);
    draw_level_view(*lv, v);  // the cave is drawn from the second frame on as well
    picture = canvas.target;
  }
  picture.data()->allocate_pixels();
  EXPECT_NE(picture.data()->pixels(640, 600), 0u);
  EXPECT_TRUE(tallow::testing::write_png(picture, "level_view.png"));

  // The bricks that differ by phase, at phases 0, 64, 128, 192 and 256 side by side.
  const int phases[] = {0, 64, 128, 192, 256};
  glasswing::bitmap strip(5 * 192, 96);
  strip.data()->allocate_pixels();
  for (int i = 0; i < 5; ++i) {
    lv->zone_phases[qstring("valley")] = phases[i];
    view_test::canvas canvas(192, 96);
    draw_level_view(*lv, view_of({{752, 480}, {944, 576}}));
    canvas.target.data()->allocate_pixels();
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 192; ++x) strip.data()->pixels(i * 192 + x, y) = canvas.at(x, y);
  }
  strip.data()->pixels_changed();
  EXPECT_TRUE(tallow::testing::write_png(strip, "level_phases.png"));
}

// --- zone background layers ---

class background_test : public level_view_test {
protected:
  background_layer layer(const std::string& map_name, unsigned width, unsigned height, int alpha = 255) {
    map_spec m;
    m.tile_set = "solid";
    m.cells = {cell({}), cell({1})};
    m.width = width;
    m.height = height;
    m.grid.assign(width * height, 1);
    files.put_map(map_name, m);
    background_layer l(resource_handle<tile_map_t>(*files.cache, qstring(map_name)));
    l.alpha = expression::make_constant(quillon::value(std::int32_t{alpha}));
    l.color = expression::make_constant(quillon::value(std::int32_t{0xFFFFFF}));
    l.flags = 0;
    return l;
  }
};

TEST_F(background_test, AlphaZeroHidesButStillEvaluatesTheColour) {
  background_layer hidden = layer("bg_alpha", 8, 8, 0);
  {
    view_test::recorder rec;
    hidden.draw({0, 0}, {128, 128}, 0);
    EXPECT_TRUE(rec.bitmaps().empty());
  }
  hidden.color = expression::make_constant(quillon::value(qstring("not a colour")));
  EXPECT_ANY_THROW(hidden.draw({0, 0}, {128, 128}, 0));

  background_layer opaque = layer("bg_alpha", 8, 8, 1000);
  view_test::recorder rec;
  opaque.draw({0, 0}, {128, 128}, 0);
  ASSERT_FALSE(rec.bitmaps().empty());
  EXPECT_EQ(rec.bitmaps()[0].state.alpha, 255);
}

TEST_F(background_test, RepeatingTwentyCellLayerHasNoGap) {
  background_layer l = layer("bg_twenty", 20, 1);
  l.flags = layer_flags::repeat_x | layer_flags::repeat_y;
  view_test::canvas canvas(1280, 64);
  l.draw({0, 0}, {320, 16}, 0);
  int gaps = 0;
  for (int x = 0; x < 1280; ++x) gaps += canvas.at(x, 40) != stripe_color(1);
  EXPECT_EQ(gaps, 0);
}

TEST_F(background_test, AutoScrollAndPixelSnapping) {
  background_layer l = layer("bg_scroll", 8, 8);
  l.auto_scroll[0] = scroll_ratio(1, 3);
  const auto first_x = [&](int frame, const boost::rational<int>& scale) {
    view_test::recorder rec;
    glasswing::draw_context c = glasswing::current_draw_context();
    c.scale(scale);
    glasswing::push_draw_context(c);
    l.draw({1.0f, 0.0f}, {128, 128}, frame);
    glasswing::pop_draw_context();
    return rec.bitmaps().at(0).area.min.x;
  };
  EXPECT_EQ(first_x(7, 1) - first_x(0, 1), 2.0f) << "7 / 3 whole pixels";
  l.auto_scroll[0] = scroll_ratio(0);
  l.scroll[0] = scroll_ratio(137, 10);  // x = 13.7 at a camera offset of 1
  EXPECT_EQ(first_x(0, boost::rational<int>(1, 2)), 6.0f) << "drawn at 12 local pixels, scale 0.5";
}

// The world's tint (the darkening while the player lies down, the red of a hit) reaches every layer
// of a zone: a lit one (the meadow's bushes in front of everyone) used to drop it and stay bright.
TEST_F(background_test, LitAndUnlitLayersBothFollowTheWorldTint) {
  const glasswing::color_matrix dim = glasswing::color_matrix::diagonal(64, 64, 64);
  for (const std::uint8_t flags : {std::uint8_t{0}, layer_flags::lit}) {
    SCOPED_TRACE(flags ? "lit" : "unlit");
    background_layer l = layer("bg_tint", 8, 8);
    l.flags = flags;
    const auto drawn = [&](bool tinted) {
      view_test::canvas canvas(64, 64);
      glasswing::draw_context c = glasswing::current_draw_context();
      c.fill(0xFFFFFF, glasswing::blend_light_over);  // full light, as in the meadow
      if (tinted) c.transform_colors(dim, dim);
      glasswing::push_draw_context(c);
      l.draw({0, 0}, {32, 32}, 0);
      glasswing::pop_draw_context();
      return canvas.at(40, 40);
    };
    const std::uint32_t plain = drawn(false), dark = drawn(true);
    ASSERT_NE(plain & 0xFFFFFF, 0u);
    for (const int shift : {16, 8, 0}) {
      const int p = static_cast<int>((plain >> shift) & 0xFF), d = static_cast<int>((dark >> shift) & 0xFF);
      EXPECT_NEAR(d, p * 64 / 255, 1) << std::hex << plain << " tinted " << dark;
    }
  }
}

// A map without extent never loads (the map reader refuses empty grids), so a repeating layer over
// one fails with that error instead of looping over columns of no width.
TEST_F(background_test, MapWithoutExtentIsRefused) {
  background_layer l = layer("bg_empty", 0, 0);
  l.flags = layer_flags::repeat_x | layer_flags::repeat_y;
  view_test::recorder rec;
  EXPECT_ANY_THROW(l.draw({0, 0}, {0, 0}, 0));
  EXPECT_TRUE(rec.bitmaps().empty());
}

}  // namespace
}  // namespace fenmoor::tallow
