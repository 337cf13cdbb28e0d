#pragma once
// The level-view demo level over the project's demo data (tools/make_demo_levels.py): the map
// "view_demo" with its zones "valley" and "cave" given their lighting, atmosphere and a repeating
// background of "view_hills". Header-only, shared by the level-view picture test and the frame
// benchmark. Until scene scripts define the zones, their properties are set here.

#include <filesystem>
#include <string>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "tallow1/game/expression.hpp"
#include "tallow1/game/level.hpp"
#include "tallow1/game/level_state.hpp"
#include "util/fs/path.hpp"
#include "util/managed/resource_cache.hpp"

namespace fenmoor::tallow::demo_view {

inline expression constant(std::int32_t v) { return expression::make_constant(quillon::value(v)); }

// The demo data folder of the source tree.
inline std::filesystem::path data_folder(const std::filesystem::path& source_dir) {
  return source_dir / "data" / "wendlark_demo";
}

// The running level of the demo, its definition registered as "view_demo". The cache over the
// data folder stays for the rest of the run (running levels keep handles on it).
inline gc_ptr<level_state> make_level(const std::filesystem::path& source_dir) {
  if (!garbage_collector::get()) auto_init::initialize_all();
  static resource_cache* cache = new resource_cache(fs::native_path(data_folder(source_dir)));
  set_level_resource_cache(cache);
  const gc_ptr<level> definition = gc_new<level>(qstring("view_demo"));
  definition->map_name = qstring("view_demo");
  const gc_ptr<level_state> running = gc_new<level_state>(qstring("view_demo"));
  running->set_layer_count(running->tile_map.lock()->layer_count());

  zone_info& valley = running->get_zone_info(qstring("valley"));
  valley.properties[qstring::intern("lighting")] = constant(0xFFFFFF);
  valley.properties[qstring::intern("atmosphere_level")] = constant(40);
  valley.properties[qstring::intern("atmosphere_color")] = constant(0x8090B0);
  background_layer hills(resource_handle<tile_map_t>(*cache, qstring("view_hills")));
  hills.alpha = constant(255);
  hills.color = constant(0xC0D0FF);
  hills.scroll = {scroll_ratio(1, 2), scroll_ratio(1, 2)};
  valley.backgrounds.push_back(hills);

  zone_info& cave = running->get_zone_info(qstring("cave"));
  cave.properties[qstring::intern("lighting")] = constant(0x303848);
  cave.properties[qstring::intern("additive_lighting")] = constant(0xFFE0A0);
  return running;
}

}  // namespace fenmoor::tallow::demo_view
