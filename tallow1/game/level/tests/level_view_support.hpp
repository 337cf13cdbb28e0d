#pragma once
// Fixtures of the level-view tests: tile sets whose tiles each paint one horizontal stripe (so a
// pixel tells which tiles were drawn), maps and running levels over them in a resource cache of
// their own, a canvas bitmap on the draw-context stack, and a render target that records calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glasswing/bitmap.hpp"
#include "glasswing/draw_context.hpp"
#include "glasswing/render_target.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::tallow::view_test {

// The colour of tile image k (1-based): opaque, distinct.
std::uint32_t stripe_color(int k);
// The row (within a tile) inside the stripe of image k: image k paints rows 4(k-1)..4k-1.
inline int stripe_row(int k) { return 4 * (k - 1) + 1; }

// Files in a folder of their own, read through a resource cache that the level definitions use
// while the object lives. The tile set "stripes" has 8 images; its tiles are given by the test.
class level_files {
public:
  level_files();
  ~level_files();
  level_files(const level_files&) = delete;
  level_files& operator=(const level_files&) = delete;

  // Writes "tilesets/<name>.tileset" (sheet of 8 stripe images, or `full` opaque 32x32 images).
  void put_tile_set(const std::string& name, const std::vector<level_test::tile_spec>& tiles, bool full = false);
  // Writes "maps/<name>.map".
  void put_map(const std::string& name, const level_test::map_spec& map);
  // A level definition `level_name` over the map and its running level, grids sized.
  gc_ptr<level_state> make_level(const std::string& level_name, const std::string& map_name);

  fs::testing::temp_folder folder;
  resource_cache* cache;
};

// A bitmap target with a context on the stack for the canvas' lifetime.
struct canvas {
  canvas(int w, int h);
  ~canvas();
  canvas(const canvas&) = delete;
  canvas& operator=(const canvas&) = delete;
  std::uint32_t at(int x, int y) const;
  glasswing::bitmap target;
};

// Records what is drawn.
class recording_target final : public glasswing::render_target {
public:
  struct call {
    enum kind_t { bitmap, fill, reflection } kind;
    box<float, 2> area;
    glasswing::draw_state state;
    std::uint32_t color = 0;
    int mirror_row = 0;
    int source_width = 0;
    int source_height = 0;
  };
  using glasswing::render_target::draw_bitmap;
  using glasswing::render_target::fill_rect;

  void clear(int) override {}
  void draw_bitmap(const glasswing::bitmap& source, const box<float, 2>& destination, const box<float, 2>&,
                   const glasswing::draw_state& state) override;
  void fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area,
                 const glasswing::draw_state& state) override;
  void render_reflection(const box<int, 2>& area, int mirror_row) override;
  void render_quad(const glasswing::quad&, const glasswing::bitmap*, const glasswing::draw_state&) override {}
  void render_quad_clipped(const glasswing::quad&, const glasswing::bitmap*, const glasswing::draw_state&,
                           const box<int, 2>&) override {}
  void render_mesh(int, const glasswing::quad_vertex*, int, const std::uint16_t*, const glasswing::bitmap*,
                   const glasswing::draw_state&, const box<int, 2>&) override {}
  void present() override {}
  vector<int, 2> size() const override { return size_; }

  std::vector<call> calls;
  vector<int, 2> size_{2048, 2048};
};

// A recording target with a context on the stack for its lifetime.
struct recorder {
  explicit recorder(const vector<int, 2>& size = {2048, 2048});
  ~recorder();
  recorder(const recorder&) = delete;
  recorder& operator=(const recorder&) = delete;
  std::vector<recording_target::call> bitmaps() const;
  recording_target target;
};

// A map cell with tiles in its slots (tile index + 1) and slot flags.
level_test::cell_spec cell(std::vector<unsigned> tiles, std::vector<unsigned> flags = {}, unsigned zone = 0);

}  // namespace fenmoor::tallow::view_test
