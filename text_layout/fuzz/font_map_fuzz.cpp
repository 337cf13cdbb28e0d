// libFuzzer entry: font maps. The maps name fonts of a small folder of DejaVu fonts; each input is
// a new map file read through the font library.

#include <filesystem>
#include <fstream>

#include "text_layout/font_library.hpp"
#include "text_layout/font_map.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"

namespace {

int maps = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  fuzz::start_quietly();
  const std::filesystem::path& top = fuzz::scratch_folder();
  const auto link = [&](const std::string& name, const std::string& file) {
    const std::filesystem::path at = top / "font_src" / name;
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink("/usr/share/fonts/truetype/dejavu/" + file, at);
  };
  link("Sans.ttf", "DejaVuSans.ttf");
  link("Bold.ttf", "DejaVuSans-Bold.ttf");
  link("Oblique.ttf", "DejaVuSans-Oblique.ttf");
  link("Mono.ttf", "DejaVuSansMono.ttf");
  link("sub/Serif.ttf", "DejaVuSerif.ttf");
  std::filesystem::create_directories(top / "font_maps");
  std::filesystem::create_directories(top / "settings");
  fs::set_project_path(fs::native_path(top));
  config::set_folder(fs::native_path(top / "settings"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  // Maps are cached by name: every input is a map of its own, and the cache is emptied now and then.
  const std::string name = "m" + std::to_string(maps++);
  std::ofstream(fuzz::scratch_folder() / "font_maps" / (name + ".txt"), std::ios::binary) << fuzz::input(data, size);
  try {
    text_layout::load_font_map(text_layout::font_library::instance(), name);
  } catch (const error&) {
    // a name that names no font, a path the library refuses, text that is not UTF-8
  }
  std::filesystem::remove(fuzz::scratch_folder() / "font_maps" / (name + ".txt"));
  if (maps % 256 == 0) text_layout::font_library::instance().clear();
  fuzz::clear_log();
  return 0;
}
