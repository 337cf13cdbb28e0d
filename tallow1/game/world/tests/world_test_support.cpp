/*
 * Builds the small world that the world-model tests run in. The first level made writes a shared
 * tile set into a temporary folder; each level then adds a map file there, creates a definition
 * naming that map, and starts a running level from the definition's name. Tests afterwards edit
 * the loaded map through set_cell, which add_zone also uses before it rebuilds the zone table. The
 * rest records or inspects what the world did: attacks, bubble closes, grid listings, and reads of
 * damaged streams.
 */
#include "tallow1/game/world/tests/world_test_support.hpp"

#include <algorithm>
#include <random>

#include "core/auto_init.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/level/tests/level_files_support.hpp"
#include "util/fs/tests/temp_folder.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow::test {

namespace {

class services : public ::testing::Environment {
public:
  void SetUp() override { start_services(); }
};
// Runs during static initialization, so the environment is known before the tests start;
// googletest takes ownership of the object and deletes it.
const auto* registered = ::testing::AddGlobalTestEnvironment(new services);

const serializable_class_for<test_entity> test_entity_class("test::entity");
const serializable_class_for<test_level> test_level_class("test::level");
const serializable_class_for<test_bubble> test_bubble_class("test::bubble");

}  // namespace

void start_services() {
  // The environment and each world_test fixture both come here, so a second call must find the
  // collector running and do nothing.
  if (!garbage_collector::get()) auto_init::initialize_all();
}

gc_ptr<test_entity> make_entity(const vector<int, 2>& pixels, std::int32_t layer, std::uint32_t flags,
                                std::int64_t flag_id) {
  // The constructor takes flag_id before flags, the reverse of this function's order. Both are
  // integers, so a swap would still compile.
  return gc_new<test_entity>(pixels, layer, flag_id, flags);
}

// ---------------------------------------------------------------------------------------------

int test_level::attack(const gc_ptr<entity>& attacker, std::int32_t on_layer, const std::vector<polygon>& polygons,
                       const qstring& attack_name, std::int32_t attack_value, double motion_x, double motion_y) {
  if (!fake_attacks)
    return level_state::attack(attacker, on_layer, polygons, attack_name, attack_value, motion_x, motion_y);
  // The attacker is kept as a raw pointer: it serves for comparing identity and does not keep the
  // entity alive.
  attacks.push_back({attacker.get(), on_layer, polygons, attack_name.text(), attack_value, motion_x, motion_y});
  return attack_answer;
}

void test_level::set_cell(const vector<int, 2>& cell, std::int32_t layer, const map_cell& c) {
  const resource_lock<tile_map_t> lock = tile_map.lock();
  tile_map_t& map = tile_map.entry()->get();
  const box<int, 3>& b = map.bounds;
  if (!b.contains(vector<int, 3>{cell.x, cell.y, layer})) {
    ADD_FAILURE() << "set_cell outside the map";
    return;
  }
  // Appended, not written over the old cell: grid entries are indexes, and many positions may
  // share one cell. In a map from make_level every position starts at index 0, so an edit in place
  // would change them all.
  map.cells.push_back(c);
  // Row by row, then layer by layer: in a 64 by 32 map, cell (3, 2) on layer 1 is 3 + 64 * (2 + 32
  // * 1) = 2179.
  const auto i = static_cast<std::size_t>(cell.x + b.width() * (cell.y + b.height() * layer));
  map.grid[i] = static_cast<std::uint16_t>(map.cells.size() - 1);
}

void test_level::add_zone(const qstring& zone, const box<int, 2>& tiles, std::int32_t first_layer,
                          std::int32_t last_layer) {
  for (std::int32_t l = first_layer; l < last_layer; ++l) {
    for (const vector<int, 2>& p : tiles) {
      // Starts from the present cell, so only the zone differs in the one written back.
      map_cell c = get_map_cell(p, l);
      c.zone = zone;
      set_cell(p, l, c);
    }
  }
  // The entries stay, but what was derived from the old cells is emptied first, so that no earlier
  // bounds remain when the zones are built again.
  for (auto& [name, z] : level->zones) {
    z.bounds = box<int, 3>{};
    z.lower_zones.clear();
  }
  level->build_zones();
}

namespace {

// The files the generated levels read: a one-tile tile set and the maps, in a folder of their own
// with a cache of their own for the whole test program.
struct world_files {
  world_files() {
    folder.put("bitmaps/tilesets/t.1.bitmap", level_test::bitmap_file(32, 32, 0x00336699));
    folder.put("tilesets/t.tileset", level_test::tileset_file({level_test::tile_spec{}}));
  }
  // Must stay declared before the cache, whose initializer asks for the folder's path; members are
  // initialized in declaration order.
  fs::testing::temp_folder folder;
  // Never destroyed: running levels still held by the collector at exit keep handles on it.
  resource_cache& cache = *new resource_cache(fs::native_path(folder.path()));
  int maps = 0;
};

world_files& files() {
  static world_files f;
  return f;
}

}  // namespace

gc_ptr<test_level> make_level_from(const level_test::map_spec& map, const std::string& name) {
  world_files& w = files();
  // Every level has a map entry of its own: tests change the loaded cells.
  const std::string map_name = "world_" + std::to_string(++w.maps);
  w.folder.put("maps/" + map_name + ".map", level_test::map_file(map));
  // The running level below is given just this definition's name, so the definition has to exist
  // first, and this pointer holds it until the function returns.
  const gc_ptr<level> definition = gc_new<level>(qstring(name.empty() ? map_name : name));
  definition->map_name = qstring(map_name);
  set_level_resource_cache(&w.cache);
  const gc_ptr<test_level> running = gc_new<test_level>(definition->name);
  running->set_layer_count(static_cast<std::int32_t>(map.layers));
  return running;
}

gc_ptr<test_level> make_level(const vector<int, 2>& size, std::int32_t layers, const std::string& name) {
  level_test::map_spec m;
  m.width = static_cast<std::uint32_t>(size.x);
  m.height = static_cast<std::uint32_t>(size.y);
  m.layers = static_cast<std::uint32_t>(layers);
  m.grid.assign(m.width * m.height * m.layers, 0);
  return make_level_from(m, name);
}

// Reads the same three fields that serialize writes. The level link and the recorded closes are
// not among them, so a bubble read back belongs to no level until shown_in is set.
test_bubble::test_bubble(deserializer& in) : speech_bubble_base(in) {
  in.field(qstring::predefined(pn::speaker), speaker);
  in.field(qstring::predefined(pn::style), style);
  in.field(qstring::predefined(pn::passive), passive);
}

void test_bubble::serialize(serializer& out) const {
  out.field(qstring::predefined(pn::speaker), speaker);
  out.field(qstring::predefined(pn::style), style);
  out.field(qstring::predefined(pn::passive), passive);
}

void test_bubble::close(bool cancelled) {
  // Recorded before the level is looked up, so a close counts even when the level is gone or the
  // bubble has already left its list.
  closes.push_back(cancelled);
  if (const gc_ptr<level_state> level = shown_in.lock()) {
    auto& list = level->speech_bubbles;
    list.erase(std::remove(list.begin(), list.end(), gc_ptr<speech_bubble_base>(this)), list.end());
  }
}

gc_ptr<test_bubble> add_bubble(const gc_ptr<level_state>& level, const gc_ptr<entity>& speaker, std::int32_t style,
                               bool passive) {
  const gc_ptr<test_bubble> b = gc_new<test_bubble>();
  b->speaker = speaker;
  b->style = style;
  b->passive = passive;
  // Weak, so an open bubble does not by itself keep the level alive.
  b->shown_in = weak_gc_ptr<level_state>(level);
  level->speech_bubbles.push_back(b);
  return b;
}

// ---------------------------------------------------------------------------------------------

const sprite_info& test_sprites::get_sprite(const qstring& name) {
  // The reference returned points into the map and stays valid while further sprites are added.
  const auto it = sprites.find(name);
  if (it == sprites.end()) FENMOOR_THROW(file_not_found(name.text()));
  return it->second;
}

std::vector<std::pair<vector<int, 2>, int>> listings(const entity_grid& grid, const entity& e) {
  std::vector<std::pair<vector<int, 2>, int>> found;
  for (const auto& [chunk, c] : grid.cells) {
    for (int k = 0; k < entity_grid::category_count; ++k) {
      for (const gc_ptr<entity>& listed : c.lists[k])
        if (listed.get() == &e) found.emplace_back(chunk, k);
    }
  }
  // Sorted by row, then column, then category, so tests can compare with a fixed list: chunk (1,
  // 0) comes before (0, 1).
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.y, a.first.x, a.second) < std::tie(b.first.y, b.first.x, b.second);
  });
  return found;
}

mutated_reads read_mutated_streams(const std::vector<std::string>& seeds, std::uint32_t seed, int rounds,
                                   const std::function<void(const gc_ptr<serializable>&)>& use) {
  // Choices are taken with % straight from the generator, whose sequence the standard fixes, so a
  // failing seed can be replayed. The seed list and its streams must not be empty, as their sizes
  // are divisors.
  std::mt19937 rng(seed);
  mutated_reads result;
  for (int round = 0; round < rounds; ++round) {
    std::string stream = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % stream.size();
      switch (rng() % 3) {
        // Erasing stops at the end of the stream: at the last byte, a count of 3 removes one.
        case 0: stream.erase(at, 1 + rng() % 3); break;
        case 1: stream.insert(at, 1, static_cast<char>(rng() % 256)); break;
        default: stream[at] = static_cast<char>(stream[at] ^ (1 << (rng() % 8))); break;
      }
      // A later edit takes its position modulo the size, which must not be zero.
      if (stream.empty()) stream.push_back('[');
    }
    log_capture quiet;
    const bool refused = stream_testing::refused_as_damaged([&] {
      const gc_ptr<serializable> object = read_stream(stream);
      if (use) use(object);
    });
    // The conditional picks the counter itself, so each finished round raises exactly one of the
    // two.
    ++(refused ? result.refused : result.read);
  }
  return result;
}

}  // namespace fenmoor::tallow::test
