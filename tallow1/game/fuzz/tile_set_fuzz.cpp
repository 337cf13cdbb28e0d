// libFuzzer entry: ".tileset" files, cut from a small sheet.

#include <fstream>

#include "tallow1/game/level/tests/level_files_support.hpp"
#include "tallow1/game/level/tile_set.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"

// Feeds the input to tile_set_t::load as the tile set "t". The sheet bitmap is written once
// beforehand, under the folder that the load is given, and an error thrown by the load counts as a
// normal refusal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  fuzz::start_quietly();
  const std::filesystem::path& top = fuzz::scratch_folder();
  std::filesystem::create_directories(top / "bitmaps/tilesets");
  std::ofstream(top / "bitmaps/tilesets/t.1.bitmap", std::ios::binary)
      << tallow::level_test::bitmap_file(128, 64, 0x00336699);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    bin_istream in(fuzz::input(data, size), "t.tileset");
    // Each input gets a new set, so a load that fails halfway leaves nothing behind in it.
    tallow::tile_set_t set(qstring("t"));
    set.load(in, fs::native_path(fuzz::scratch_folder()));
  } catch (const error&) {
  }
  fuzz::clear_log();
  return 0;
}
