// libFuzzer entry: ".map" tile maps, over a project folder with a small tile set "t". A map loads
// (and answers its queries) or fails with a parse error; the cost of refusing it is bounded by its
// size.

#include <fstream>

#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"

namespace {

fenmoor::resource_cache* cache = nullptr;
int runs = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  using namespace fenmoor::tallow::level_test;
  fuzz::start_quietly();
  const std::filesystem::path& top = fuzz::scratch_folder();
  std::filesystem::create_directories(top / "bitmaps/tilesets");
  std::filesystem::create_directories(top / "tilesets");
  std::ofstream(top / "bitmaps/tilesets/t.1.bitmap", std::ios::binary) << bitmap_file(128, 32, 0x00336699);
  std::ofstream(top / "tilesets/t.tileset", std::ios::binary)
      << tileset_file({tile_spec{}, tile_spec{.edge_mask = 0x41}, tile_spec{.flags = 3, .frames = {1, 2}}});
  cache = new resource_cache(fs::native_path(top));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    const tallow::tile_map_t map = tallow::tile_map_t::load(*cache, qstring("m"), fuzz::input(data, size));
    (void)map.get_pixel_size();
    (void)map.get_zone(qstring(""));
    (void)map.get_cell({0, 0}, 0);
  } catch (const error&) {
  }
  if (++runs % 256 == 0) cache->clear();
  fuzz::clear_log();
  return 0;
}
