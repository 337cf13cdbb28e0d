/*
 * Builds a temporary project folder for the test program and hands out fonts, font maps and text
 * formats that rely on it. A global test environment, registered during static initialisation,
 * fills the folder with font links and points the project path and settings at it before the first
 * test runs. The format helpers write a map file there and then load it by name through the shared
 * font library, so they belong inside tests, after that set-up. When all tests have ended, the
 * library is cleared and the folder removed.
 */
#include "text_layout/tests/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "util/config.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::text_layout::testing {

namespace {

// mkdtemp replaces the X characters in the string's own buffer, so after the call pattern holds
// the real folder name.
std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran_text_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

class environment : public ::testing::Environment {
public:
  void SetUp() override {
    // Start-up is skipped when a collector already exists, so the services are not initialised
    // twice.
    if (!garbage_collector::get()) auto_init::initialize_all();
    const std::filesystem::path& top = project_folder();
    const auto link = [&](const std::string& name, const std::string& file) {
      const std::filesystem::path at = top / "font_src" / name;
      // The parent is created for each link because a name may contain a subfolder, as
      // "sub/Serif.ttf" does.
      std::filesystem::create_directories(at.parent_path());
      std::filesystem::create_symlink(dejavu(file), at);
    };
    link("Sans.ttf", "DejaVuSans.ttf");
    link("Bold.ttf", "DejaVuSans-Bold.ttf");
    link("Oblique.ttf", "DejaVuSans-Oblique.ttf");
    link("Mono.ttf", "DejaVuSansMono.ttf");
    link("Serif.ttf", "DejaVuSerif.ttf");
    link("sub/Serif.ttf", "DejaVuSerif.ttf");
    // Needs a case-sensitive file system; elsewhere this name would collide with "Sans.ttf" and
    // creating the link would throw.
    link("sans.ttf", "DejaVuSerif.ttf");
    link("OnlyOtf.otf", "DejaVuSerif.ttf");
    link("Both.ttf", "DejaVuSans.ttf");
    link("Both.otf", "DejaVuSerif.ttf");
    std::filesystem::create_directories(top / "font_maps");
    std::filesystem::create_directories(top / "settings");

    fs::path project = fs::native_path(top);
    const fs::path game_data = fs::native_path(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data/wendlark_demo");
    project.alternatives.insert(project.alternatives.end(), game_data.alternatives.begin(),
                                game_data.alternatives.end());
    fs::set_project_path(project);
    config::reset_for_testing();
    config::set_folder(fs::native_path(top / "settings"));
  }
  void TearDown() override {
    // The library lets go of its fonts before the files behind them are deleted.
    font_library::instance().clear();
    fs::testing::remove_test_folder(project_folder());
  }
};

// GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* registered = ::testing::AddGlobalTestEnvironment(new environment);

}  // namespace

const std::filesystem::path& project_folder() {
  // The folder is made on the first call and shared by all later ones.
  static const std::filesystem::path folder = make_folder();
  return folder;
}

std::filesystem::path dejavu(const std::string& file) { return "/usr/share/fonts/truetype/dejavu/" + file; }

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_font_map(const std::string& name, const std::string& text) {
  const std::filesystem::path file = project_folder() / "font_maps" / (name + ".txt");
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream is closed at the end of the statement, so the file can be read as soon as
  // this returns.
  std::ofstream(file, std::ios::binary) << text;
}

std::string put_unique_font_map(const std::string& text) {
  // The atomic counter gives every call its own name, map0, map1 and so on, even across threads.
  static std::atomic<int> counter{0};
  const std::string name = "map" + std::to_string(counter++);
  put_font_map(name, text);
  return name;
}

gc_ptr<freetype_font> font(const std::string& name) { return font_library::instance().get_font(name); }

namespace {
text_format format_over(const std::string& map_name, int size) {
  text_format f;
  f.font_map = load_font_map(font_library::instance(), map_name);
  f.size = size;
  f.alternate_size = 24;
  f.line_advance = 0;
  f.color = 0x00FFFFFF;
  f.highlight_color = 0x0000FFFF;
  f.tag_color = 0x00FF0000;
  return f;
}
}  // namespace

text_format format_for(const std::string& map_text, int size) {
  return format_over(put_unique_font_map(map_text), size);
}

text_format sans_format(int size) {
  // The map is written once, on the first call; later calls load the same name and differ only in
  // size.
  static const std::string map = put_unique_font_map("Sans; Bold: bold; Oblique: italic; Mono: monospace;");
  return format_over(map, size);
}

}  // namespace fenmoor::text_layout::testing
