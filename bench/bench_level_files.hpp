#pragma once
// Levels for the benchmarks: the files of a level over a generated map (the one-tile tile set "t"
// and the map) written into a temporary folder (removed at exit) that a resource cache of its own
// reads (kept: running levels may outlive main), and the level definition registered.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/managed_object.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "util/fs/path.hpp"
#include "util_managed/resource_cache.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::bench {

// Registers the level `name` over the map; its map file is "maps/<name>.map".
inline qstring register_bench_level(const std::string& name, const level_test::map_spec& map) {
  struct files {
    files() {
      std::string pattern = (std::filesystem::temp_directory_path() / "velloran_bench_XXXXXX").string();
      if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      folder = pattern;
      put("bitmaps/tilesets/t.1.bitmap", level_test::bitmap_file(32, 32, 0x00336699));
      put("tilesets/t.tileset", level_test::tileset_file({level_test::tile_spec{}}));
      set_level_resource_cache(new resource_cache(fs::native_path(folder)));
    }
    ~files() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    void put(const std::string& file, const std::string& data) const {
      const auto p = folder / file;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << data;
    }
    std::filesystem::path folder;
  };
  static const files f;
  f.put("maps/" + name + ".map", level_test::map_file(map));
  const qstring level_name(name.c_str());
  gc_new<level>(level_name)->map_name = level_name;
  return level_name;
}

}  // namespace fenmoor::tallow::bench
