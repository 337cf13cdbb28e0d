// The chunk bitmap cache: which tiles go into which kind and variant, the cut to the used cells,
// animation steps, blend modes and the phase cross-fade.

#include "tallow1/game/level/chunk_bitmap_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/pixel.hpp"
#include "tallow1/game/level/tests/level_view_support.hpp"

namespace fenmoor::tallow {
namespace {

using level_test::tile_spec;
using view_test::cell;

// Tile ids (index + 1) of the test tile set.
enum : unsigned { bg1 = 1, glow2 = 2, light3 = 3, fg4 = 4, anim = 5, no_frames = 6, bg6 = 7, bg7 = 8 };

std::vector<tile_spec> test_tiles() {
  std::vector<tile_spec> t(8);
  t[0].frames = {1};
  t[1] = {.flags = 1, .frames = {2}};
  t[2] = {.flags = 3, .frames = {3}};
  t[3] = {.foreground = 1, .frames = {4}};
  t[4].frames = {5, 6, 7};
  t[5].frames = {};
  t[6].frames = {6};
  t[7].frames = {7};
  return t;
}

class chunk_cache_test : public ::testing::Test {
protected:
  void SetUp() override { files.put_tile_set("stripes", test_tiles()); }

  // A one-layer map of the cells in a row (width cells wide, height 1 unless given).
  qstring map(const std::string& name, const std::vector<level_test::cell_spec>& cells, unsigned width,
              unsigned height = 1, std::vector<unsigned> grid = {}) {
    level_test::map_spec m;
    m.tile_set = "stripes";
    m.cells = cells;
    m.width = width;
    m.height = height;
    if (grid.empty())
      for (unsigned i = 0; i < width * height; ++i) grid.push_back(std::min<unsigned>(i, static_cast<unsigned>(cells.size() - 1)));
    m.grid = grid;
    files.put_map(name, m);
    return qstring(name);
  }
  const chunk_region& region(const qstring& name) {
    lock = resource_lock<tile_map_t>(*files.cache, name);
    return lock->get_chunk(0, 0).at(0);
  }
  // The stripe images a cached bitmap shows in the cell at (x, y) of the bitmap.
  static std::set<int> images(const glasswing::bitmap& b, int x = 0, int y = 0) {
    std::set<int> out;
    if (b.empty()) return out;
    b.data()->allocate_pixels();
    for (int k = 1; k <= 8; ++k)
      if (b.data()->pixels(x * 32 + 16, y * 32 + view_test::stripe_row(k)) == view_test::stripe_color(k)) out.insert(k);
    return out;
  }

  view_test::level_files files;
  resource_lock<tile_map_t> lock;
};

TEST_F(chunk_cache_test, KindsTakeTheirSlotsAndDrawInTheirBlendModes) {
  // Cell 0: background, glow, light and foreground tiles (split at slot 3); cell 1: background only.
  const qstring name = map("kinds", {cell({bg1, glow2, light3, fg4}), cell({bg1, bg6, bg7})}, 2);
  const std::set<int> expected[4] = {{1}, {4}, {2}, {3}};
  for (int kind = 0; kind < 4; ++kind) {
    const chunk_bitmap_entry& e = chunk_bitmap_cache::get({0, 0, 0, 0, kind, 0, 0, name});
    EXPECT_EQ(images(e.bitmap), expected[kind]) << "kind " << kind;
  }
  // Cell 1 has no foreground tile: the kind-1 bitmap is cut to cell 0 alone.
  EXPECT_EQ(chunk_bitmap_cache::get({0, 0, 0, 0, 1, 0, 0, name}).bitmap.width(), 32);
  EXPECT_EQ(images(chunk_bitmap_cache::get({0, 0, 0, 0, 0, 0, 0, name}).bitmap, 1), (std::set<int>{1, 6, 7}));

  const chunk_region& r = region(name);
  const int modes[4] = {glasswing::blend_over, glasswing::blend_over, glasswing::blend_light_add,
                        glasswing::blend_light_subtract};
  for (int kind = 0; kind < 4; ++kind) {
    view_test::recorder rec;
    EXPECT_TRUE(draw_chunk_region(r, {0, 0, 0, 0, kind, 0, 0, name}, glasswing::current_draw_context(), 0));
    ASSERT_EQ(rec.bitmaps().size(), 1u) << "kind " << kind;
    EXPECT_EQ(rec.bitmaps()[0].state.mode, modes[kind]) << "kind " << kind;
  }
}

TEST_F(chunk_cache_test, SlotFlagsChooseTheVariants) {
  struct variant_case {
    const char* what;
    level_test::cell_spec c;
    std::set<int> variants[3];
  };
  const variant_case cases[] = {
      {"phantasm slot, then a common one", cell({bg1, bg6, bg7}, {0, 0x10, 0}), {{1}, {6, 7}, {7}}},
      {"normal slot first", cell({bg1, bg6}, {0x20, 0}), {{}, {6}, {1, 6}}},
      {"both phase bits", cell({bg1}, {0x30}), {{}, {}, {}}},
  };
  int n = 0;
  for (const variant_case& vc : cases) {
    const qstring name = map("variants" + std::to_string(n++), {vc.c}, 1);
    // Variant 2 first: the walk's result does not depend on the order of requests.
    for (int v : {2, 1, 0}) {
      std::set<int> got = images(chunk_bitmap_cache::get({0, 0, 0, 0, 0, 0, v, name}).bitmap);
      // Overlapping stripes: the images of lower slots stay visible (each tile paints its own rows).
      EXPECT_EQ(got, vc.variants[v]) << vc.what << ", variant " << v;
    }
  }
}

TEST_F(chunk_cache_test, BitmapIsCutToTheUsedCellsAndDrawnAtItsOffset) {
  std::vector<unsigned> grid(64, 0);
  grid[63] = 1;
  const qstring name = map("corner", {cell({}), cell({bg1})}, 8, 8, grid);
  const chunk_bitmap_entry& e = chunk_bitmap_cache::get({0, 0, 0, 0, 0, 0, 0, name});
  EXPECT_EQ(e.bitmap.width(), 32);
  EXPECT_EQ(e.bitmap.height(), 32);
  EXPECT_EQ(e.offset_x, 7);
  EXPECT_EQ(e.offset_y, 7);
  view_test::recorder rec;
  draw_chunk_bitmap(region(name), {0, 0, 0, 0, 0, 0, 0, name}, glasswing::current_draw_context());
  ASSERT_EQ(rec.bitmaps().size(), 1u);
  EXPECT_EQ(rec.bitmaps()[0].area, (box<float, 2>{{224, 224}, {256, 256}}));

  // Nothing of a kind: an empty bitmap, drawn as nothing and rendered again on the next request.
  const chunk_bitmap_entry& none = chunk_bitmap_cache::get({0, 0, 0, 0, 1, 0, 0, name});
  EXPECT_TRUE(none.bitmap.empty());
}

// Entries equal in offset and in every pixel.
::testing::AssertionResult same_entry(const chunk_bitmap_entry& a, const chunk_bitmap_entry& b) {
  if (a.offset_x != b.offset_x || a.offset_y != b.offset_y || a.bitmap.width() != b.bitmap.width() ||
      a.bitmap.height() != b.bitmap.height())
    return ::testing::AssertionFailure() << "offsets or sizes differ";
  a.bitmap.data()->allocate_pixels();
  b.bitmap.data()->allocate_pixels();
  for (int y = 0; y < a.bitmap.height(); ++y)
    for (int x = 0; x < a.bitmap.width(); ++x)
      if (a.bitmap.data()->pixels(x, y) != b.bitmap.data()->pixels(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
  return ::testing::AssertionSuccess();
}

TEST_F(chunk_cache_test, RenderingInPiecesGivesTheSamePicture) {
  // Three rows, one empty cell: the cut keeps all three rows and both columns.
  const qstring name = map("rows", {cell({bg1}), cell({bg6}), cell({}), cell({bg7})}, 2, 3, {0, 0, 1, 2, 3, 3});
  const chunk_bitmap_key key{0, 0, 0, 0, 0, 0, 0, name};
  const chunk_bitmap_entry whole = chunk_bitmap_cache::get(key);
  ASSERT_EQ(whole.bitmap.height(), 96);
  const qstring big = map("big", {cell({bg7, fg4})}, 8, 8);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);

  // Out of time at once: a row a call, then the copy of the used cells a row of cells a call. A
  // large region rendered on the way (it leaves tiles all over the surface the rows are drawn on)
  // drops the rendering under way, which starts again: once among the rows, once in the copy.
  for (const int interrupted_at : {1, 4}) {
    chunk_bitmap_cache::clear();
    for (int call = 0; call < interrupted_at; ++call) ASSERT_FALSE(chunk_bitmap_cache::render_until(key, past));
    chunk_bitmap_cache::get({0, 0, 0, 0, 0, 0, 0, big});
    int calls = 1;
    while (!chunk_bitmap_cache::render_until(key, past)) ASSERT_LT(++calls, 10);
    EXPECT_EQ(calls, 6) << "row 0, row 1, row 2, then three rows of cells copied";
    EXPECT_TRUE(chunk_bitmap_cache::contains(key));
    const glasswing::bitmap_data& made = *chunk_bitmap_cache::get(key).bitmap.data();
    EXPECT_TRUE(made.transparency_scanned) << "scanned as it was made, not at its first draw";
    EXPECT_FALSE(made.is_opaque()) << "the empty cell";
    EXPECT_TRUE(same_entry(chunk_bitmap_cache::get(key), whole)) << "interrupted after call " << interrupted_at;
  }

  // A rendering left under way, among the rows or in the copy, is finished by get; with time to
  // spare it is done in one call.
  for (const int left_after : {1, 4, 5}) {
    chunk_bitmap_cache::clear();
    for (int call = 0; call < left_after; ++call) ASSERT_FALSE(chunk_bitmap_cache::render_until(key, past));
    EXPECT_FALSE(chunk_bitmap_cache::contains(key));
    EXPECT_TRUE(same_entry(chunk_bitmap_cache::get(key), whole)) << "left after call " << left_after;
  }
  chunk_bitmap_cache::clear();
  EXPECT_TRUE(chunk_bitmap_cache::render_until(key, std::chrono::steady_clock::now() + std::chrono::hours(1)));
  EXPECT_TRUE(same_entry(chunk_bitmap_cache::get(key), whole));
}

// Puts the cache's bound back on the way out.
struct byte_limit_restorer {
  ~byte_limit_restorer() { chunk_bitmap_cache::set_byte_limit(chunk_bitmap_cache::default_byte_limit); }
};

TEST_F(chunk_cache_test, BoundDropsFarEntriesFirstAndNeverOnesInUse) {
  const byte_limit_restorer restore;
  // Eight chunks in a row, of tile bg1 and bg6 in turn, and a chunk of another map: each entry
  // 256 x 32 pixels.
  std::vector<unsigned> turns;
  for (unsigned x = 0; x < 64; ++x) turns.push_back((x / 8) % 2);
  const qstring row = map("row", {cell({bg1}), cell({bg6})}, 64, 1, turns);
  const qstring other = map("other", {cell({bg1})}, 8);
  const auto key = [](int chunk, const qstring& m) { return chunk_bitmap_key{chunk, 0, 0, 0, 0, 0, 0, m}; };
  const auto cached = [&] {
    std::set<int> out;
    for (int i = 0; i < 8; ++i)
      if (chunk_bitmap_cache::contains(key(i, row))) out.insert(i);
    if (chunk_bitmap_cache::contains(key(0, other))) out.insert(-1);
    return out;
  };
  const auto fill = [&] {
    for (int i = 0; i < 8; ++i) chunk_bitmap_cache::get(key(i, row));
    chunk_bitmap_cache::get(key(0, other));
  };
  chunk_bitmap_cache::begin_frame(row, {{0, 0}, {1, 1}});
  fill();
  ASSERT_EQ(chunk_bitmap_cache::size(), 9u);
  const std::size_t one = chunk_bitmap_cache::bytes() / 9;
  EXPECT_GE(one, std::size_t{256 * 32 * 4});

  // The camera on chunk 3; chunk 4 used a frame later than chunk 2, chunk 7 used in this frame.
  chunk_bitmap_cache::begin_frame(row, {{3, 0}, {4, 1}});
  chunk_bitmap_cache::get(key(4, row));
  chunk_bitmap_cache::begin_frame(row, {{3, 0}, {4, 1}});
  chunk_bitmap_cache::get(key(7, row));
  struct bound_case {
    std::size_t entries;
    std::set<int> kept;
  };
  const bound_case cases[] = {
      {8, {0, 1, 2, 3, 4, 5, 6, 7}},  // the other map's chunk goes first
      {6, {1, 2, 3, 4, 5, 7}},        // then the farthest: chunks 0 and 6, three chunks away
      {4, {2, 3, 4, 7}},              // two away
      {3, {3, 4, 7}},                 // one away, used longest ago
      {0, {7}},                       // in use by this frame's draw: stays beyond the bound
  };
  for (const bound_case& c : cases) {
    chunk_bitmap_cache::set_byte_limit(c.entries * one);
    EXPECT_EQ(cached(), c.kept) << "room for " << c.entries;
  }
  EXPECT_GT(chunk_bitmap_cache::bytes(), chunk_bitmap_cache::byte_limit());

  // A frame whose draw needs more than the bound keeps all it draws, and the entries made again from
  // the kept arrays of dropped ones show their own tiles.
  chunk_bitmap_cache::begin_frame(row, {{0, 0}, {8, 1}});
  fill();
  EXPECT_EQ(chunk_bitmap_cache::size(), 9u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(images(chunk_bitmap_cache::get(key(i, row)).bitmap), std::set<int>{i % 2 ? 6 : 1}) << "chunk " << i;
  chunk_bitmap_cache::begin_frame(row, {{0, 0}, {1, 1}});
  chunk_bitmap_cache::set_byte_limit(2 * one);
  EXPECT_EQ(cached(), (std::set<int>{0, 1}));
  EXPECT_LE(chunk_bitmap_cache::bytes(), chunk_bitmap_cache::byte_limit());
}

TEST_F(chunk_cache_test, AnimationStepsPickFramesAndStillRegionsShareStepZero) {
  const qstring animated = map("animated", {cell({anim})}, 1);
  const int shown[4] = {5, 6, 7, 5};
  for (int step = 0; step < 4; ++step)
    EXPECT_EQ(images(chunk_bitmap_cache::get({0, 0, 0, 0, 0, step, 0, animated}).bitmap), std::set<int>{shown[step]})
        << "step " << step;

  const qstring still = map("still", {cell({bg1})}, 1);
  view_test::recorder rec;
  draw_chunk_region(region(still), {0, 0, 0, 0, 0, 0, 0, still}, glasswing::current_draw_context(), 0);
  const std::size_t size = chunk_bitmap_cache::size();
  for (int step = 1; step < 4; ++step)
    draw_chunk_region(region(still), {0, 0, 0, 0, 0, step, 0, still}, glasswing::current_draw_context(), 0);
  EXPECT_EQ(chunk_bitmap_cache::size(), size);
}

TEST_F(chunk_cache_test, TileWithoutFramesDrawsNothing) {
  const qstring name = map("frameless", {cell({no_frames})}, 1);
  const chunk_bitmap_entry& e = chunk_bitmap_cache::get({0, 0, 0, 0, 0, 0, 0, name});
  EXPECT_TRUE(images(e.bitmap).empty());
  if (!e.bitmap.empty()) {
    e.bitmap.data()->allocate_pixels();
    EXPECT_EQ(e.bitmap.data()->pixels(16, 16), glasswing::transparent_pixel);
  }
}

TEST_F(chunk_cache_test, PhasesCrossFadeThroughWhite) {
  // Cell 0: background tiles of each phase; cell 1: glow tiles of each phase.
  const qstring name = map("phases", {cell({bg1, bg6}, {0x10, 0x20}), cell({glow2, glow2}, {0x10, 0x20})}, 2);
  const chunk_region& r = region(name);
  using glasswing::color_matrix;
  const color_matrix white = whitening_matrix(256);
  const color_matrix half = whitening_matrix(128);
  EXPECT_EQ(white, color_matrix(std::array<std::int16_t, 12>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(half, color_matrix(std::array<std::int16_t, 12>{127, 0, 0, 127, 0, 127, 0, 127, 0, 0, 127, 127}));

  struct draw {
    int alpha;
    color_matrix m;
  };
  struct phase_case {
    int phase;
    int kind;
    std::vector<draw> draws;  // variant 1 before variant 2
  };
  const color_matrix id;
  const phase_case cases[] = {
      {0, 0, {{255, id}}},
      {256, 0, {{255, id}}},
      {128, 0, {{255, white}, {255, white}}},
      {64, 0, {{128, white}, {255, half}}},
      {448, 0, {{128, white}, {255, half}}},
      {64, 2, {{128, id}, {255, id}}},
  };
  for (const phase_case& pc : cases) {
    view_test::recorder rec;
    EXPECT_TRUE(draw_chunk_region(r, {0, 0, 0, 0, pc.kind, 0, 0, name}, glasswing::current_draw_context(), pc.phase));
    const auto drawn = rec.bitmaps();
    ASSERT_EQ(drawn.size(), pc.draws.size()) << "phase " << pc.phase << " kind " << pc.kind;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i].state.alpha, pc.draws[i].alpha) << "phase " << pc.phase << " draw " << i;
      EXPECT_EQ(drawn[i].state.unlit, pc.draws[i].m) << "phase " << pc.phase << " draw " << i;
      EXPECT_EQ(drawn[i].state.lit, pc.draws[i].m) << "phase " << pc.phase << " draw " << i;
    }
  }
  // Phase 0 shows the normal-only tiles, phase 256 the phantasm-only ones.
  view_test::canvas normal(64, 32);
  draw_chunk_region(r, {0, 0, 0, 0, 0, 0, 0, name}, glasswing::current_draw_context(), 0);
  EXPECT_EQ(normal.at(16, view_test::stripe_row(6)), view_test::stripe_color(6));
  EXPECT_EQ(normal.at(16, view_test::stripe_row(1)), glasswing::transparent_pixel);
}

}  // namespace
}  // namespace fenmoor::tallow
