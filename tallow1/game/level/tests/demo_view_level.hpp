#pragma once
// The level-view demo level over the project's demo data: the map "view_demo" (from
// tools/make_demo_levels.py) with its zones "valley" and "cave", their lighting, atmosphere and
// layers as the scene script scripts/view_demo.script defines them. Header-only, shared by the
// level-view picture test and the frame benchmark.

#include <filesystem>
#include <string>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_definition.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/fs/path.hpp"
#include "util_managed/resource_cache.hpp"

namespace fenmoor::tallow::demo_view {

// The demo data folder of the source tree.
inline std::filesystem::path data_folder(const std::filesystem::path& source_dir) {
  return source_dir / "data" / "wendlark_demo";
}

// The running level of the demo, its definition "view_demo" read afresh from the demo script. The
// cache over the data folder stays for the rest of the run (running levels keep handles on it).
inline gc_ptr<level_state> make_level(const std::filesystem::path& source_dir) {
  if (!garbage_collector::get()) auto_init::initialize_all();
  static resource_cache* cache = new resource_cache(fs::native_path(data_folder(source_dir)));
  set_level_resource_cache(cache);  // the layers' maps are looked up while the script is read

  const qstring name("view_demo");
  // A definition read again reopens the registered level and would add its layers a second time.
  level_registry().erase(name);
  const std::string text = (fs::native_path(data_folder(source_dir)) / "scripts" / "view_demo.script").read();
  // The options the game's script loader reads script files with.
  const token_list tokens = tokenize(text, qstring("view_demo.script"), lexer_options{true, true, false});
  token_scanner in(tokens);
  while (!in.at_end()) {
    in.expect_keyword("level");
    parse_level_definition(in);
  }

  const gc_ptr<level_state> running = gc_new<level_state>(name);
  running->set_layer_count(running->tile_map.lock()->layer_count());
  return running;
}

}  // namespace fenmoor::tallow::demo_view
