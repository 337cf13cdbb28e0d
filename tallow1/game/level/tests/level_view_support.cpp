/*
 * Builds the files, running levels and draw targets that level-view tests work on. A test first
 * writes tile sets and maps through the fixture, then asks it for a running level, which reads
 * them through the fixture's resource cache. Drawing goes to the draw context pushed last, so
 * contexts must end in reverse order of creation. The level resource cache setting and the chunk
 * bitmap cache are global, so two fixtures must not be alive at once.
 */
#include "tallow1/game/level/tests/level_view_support.hpp"

#include "tallow1/game/level/chunk_bitmap_cache.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/world/tests/world_test_support.hpp"
#include "util/fs/path.hpp"

namespace fenmoor::tallow::view_test {

std::uint32_t stripe_color(int k) {
  static const std::uint32_t colors[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00,
                                         0x00FF00FF, 0x0000FFFF, 0x00808080, 0x00FF8000};
  // k starts at 1 and wraps after 8: k = 9 gives the first colour again, while k = 0 would index
  // before the array.
  return colors[(k - 1) % 8];
}

namespace {

std::string sheet_file(bool full) {
  level_test::bytes_out b;
  b.data = std::string("Kelomira bitmap") + '\0';
  const int w = 32 * 8, h = 32;
  b.u32(0).u32(w).u32(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The sheet is 8 images side by side, written row by row. At x = 70, k is 70 / 32 + 1 = 3,
      // so without `full` only rows 8 to 11 get that image's colour.
      const int k = x / 32 + 1;
      b.u32(full || y / 4 == k - 1 ? stripe_color(k) : 0xFF000000u);
    }
  return b.data;
}

}  // namespace

// Caches stay reachable for the rest of the run: running levels the collector still holds keep
// handles on them.
std::vector<resource_cache*>& kept_caches() {
  static auto* kept = new std::vector<resource_cache*>;
  return *kept;
}

// `folder` is declared before `cache`, so its path exists when the cache is built.
level_files::level_files() : cache(new resource_cache(fs::native_path(folder.path()))) {
  kept_caches().push_back(cache);
  test::start_services();
  set_level_resource_cache(cache);
  // Entries are keyed by map name, so ones left by an earlier test could be drawn for a new map of
  // the same name.
  chunk_bitmap_cache::clear();
}

// Detaches the cache without deleting it, as kept_caches() still holds it.
level_files::~level_files() {
  chunk_bitmap_cache::clear();
  set_level_resource_cache(nullptr);
}

void level_files::put_tile_set(const std::string& name, const std::vector<level_test::tile_spec>& tiles, bool full) {
  folder.put("bitmaps/tilesets/" + name + ".1.bitmap", sheet_file(full));
  folder.put("tilesets/" + name + ".tileset", level_test::tileset_file(tiles));
}

void level_files::put_map(const std::string& name, const level_test::map_spec& map) {
  folder.put("maps/" + name + ".map", level_test::map_file(map));
}

gc_ptr<level_state> level_files::make_level(const std::string& level_name, const std::string& map_name) {
  const gc_ptr<level> definition = gc_new<level>(qstring(level_name));
  // A definition's map name starts out as its own name, so it is replaced before the running level
  // looks up its map.
  definition->map_name = qstring(map_name);
  const gc_ptr<level_state> running = gc_new<level_state>(definition->name);
  // The layer count comes from the map itself, so put_map() must have run by now.
  running->set_layer_count(running->tile_map.lock()->layer_count());
  return running;
}

canvas::canvas(int w, int h) : target(w, h) { glasswing::push_draw_context(glasswing::draw_context(target)); }
canvas::~canvas() { glasswing::pop_draw_context(); }
std::uint32_t canvas::at(int x, int y) const {
  target.data()->allocate_pixels();
  return target.data()->pixels(x, y);
}

void recording_target::draw_bitmap(const glasswing::bitmap& source, const box<float, 2>& destination,
                                   const box<float, 2>&, const glasswing::draw_state& state) {
  calls.push_back({call::bitmap, destination, state, 0, 0, source.width(), source.height()});
}
void recording_target::fill_rect(std::uint32_t color, const std::optional<box<float, 2>>& area,
                                 const glasswing::draw_state& state) {
  // A fill without an area is recorded with a default box, not the target's size.
  calls.push_back({call::fill, area.value_or(box<float, 2>{}), state, color, 0, 0, 0});
}
void recording_target::render_reflection(const box<int, 2>& area, int mirror_row) {
  calls.push_back({call::reflection, glasswing::to_float_box(area), {}, 0, mirror_row, 0, 0});
}

recorder::recorder(const vector<int, 2>& size) {
  // Set first, so that the context is made over a target already reporting this size.
  target.size_ = size;
  glasswing::push_draw_context(glasswing::draw_context(target));
}
recorder::~recorder() { glasswing::pop_draw_context(); }
std::vector<recording_target::call> recorder::bitmaps() const {
  std::vector<recording_target::call> out;
  for (const auto& c : target.calls)
    if (c.kind == recording_target::call::bitmap) out.push_back(c);
  return out;
}

level_test::cell_spec cell(std::vector<unsigned> tiles, std::vector<unsigned> flags, unsigned zone) {
  level_test::cell_spec c;
  c.tiles = std::move(tiles);
  c.flags = std::move(flags);
  c.zone = zone;
  return c;
}

}  // namespace fenmoor::tallow::view_test
