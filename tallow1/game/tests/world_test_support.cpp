#include "tallow1/game/tests/world_test_support.hpp"

#include <algorithm>

#include "core/auto_init.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow::test {

namespace {

class services : public ::testing::Environment {
public:
  void SetUp() override { start_services(); }
};
// The pointer is there so that registration runs during static initialization, before main can
// start the tests. The test framework owns and deletes the environment.
const auto* registered = ::testing::AddGlobalTestEnvironment(new services);

const serializable_class_for<test_entity> test_entity_class("test::entity");
const serializable_class_for<test_level> test_level_class("test::level");

}  // namespace

void start_services() {
  // An existing garbage collector marks the services as started, so fixtures may call this again
  // at no cost.
  if (!garbage_collector::get()) auto_init::initialize_all();
}

gc_ptr<test_entity> make_entity(const vector<int, 2>& pixels, std::int32_t layer, std::uint32_t flags,
                                std::int64_t flag_id) {
  // The constructor takes flag_id before flags, the reverse of this function's parameters.
  return gc_new<test_entity>(pixels, layer, flag_id, flags);
}

// ---------------------------------------------------------------------------------------------

test_level::test_level(const vector<int, 2>& map_tiles, std::int32_t layers_) : size(map_tiles) {
  id = qstring("test_level");
  set_layer_count(layers_);
}

test_level::test_level(deserializer& in) : level_state(in) {
  in.field(qstring::predefined(pn::id), id);
}

// Only the id is written; cells, zones, winds and recorded calls do not survive a round trip.
void test_level::serialize(serializer& out) const { out.field(qstring::predefined(pn::id), id); }

const map_cell& test_level::get_map_cell(const vector<int, 2>& cell, std::int32_t layer) const {
  const auto it = cells.find({cell.x, cell.y, layer});
  // Cells set by the test win over those of the base level. The result is a reference, so a cell
  // from the table is seen in place, not copied.
  return it == cells.end() ? level_state::get_map_cell(cell, layer) : it->second;
}

zone_record test_level::get_zone_info(const qstring& zone) const {
  const auto it = zones.find(zone);
  return it == zones.end() ? zone_record{} : it->second;
}

std::int32_t test_level::get_zone_wind_vector(const qstring& zone) {
  const auto it = winds.find(zone);
  return it == winds.end() ? 0 : it->second;
}

void test_level::close_speech_bubbles_of(const entity& speaker) { closed_for.push_back(&speaker); }

bool test_level::attack(const gc_ptr<entity>& attacker, std::int32_t on_layer, const std::vector<polygon>& polygons,
                        const qstring& attack_name, std::int32_t attack_value, double motion_x, double motion_y) {
  // Records the arguments and returns the answer the test chose beforehand. The attacker is kept
  // as a plain pointer, which does not keep it alive.
  attacks.push_back({attacker.get(), on_layer, polygons, attack_name.text(), attack_value, motion_x, motion_y});
  return attack_answer;
}

void test_level::add_zone(const qstring& zone, const box<int, 2>& tiles, std::int32_t first_layer,
                          std::int32_t last_layer) {
  // last_layer is exclusive, as in the loop below: layers 0 to 2 mark layers 0 and 1.
  zones[zone] = zone_record{zone, box<int, 3>{{tiles.min.x, tiles.min.y, first_layer}, {tiles.max.x, tiles.max.y, last_layer}}};
  for (std::int32_t l = first_layer; l < last_layer; ++l) {
    for (const vector<int, 2>& p : tiles) {
      // Works on a copy of the current cell so that only its zone changes and its other settings
      // are kept.
      map_cell c = get_map_cell(p, l);
      c.zone = zone;
      set_cell(p, l, c);
    }
  }
}

gc_ptr<test_level> make_level(const vector<int, 2>& size, std::int32_t layers) {
  return gc_new<test_level>(size, layers);
}

// ---------------------------------------------------------------------------------------------

const sprite_info& test_sprites::get_sprite(const qstring& name) {
  const auto it = sprites.find(name);
  // An unregistered name throws, so a test must add each sprite it uses.
  if (it == sprites.end()) FENMOOR_THROW(file_not_found(name.text()));
  return it->second;
}

int log_capture::count(int level, const std::string& text) const {
  int n = 0;
  for (const auto& [l, line] : lines)
    if (l == level && line.find(text) != std::string::npos) ++n;
  return n;
}

std::vector<std::pair<vector<int, 2>, int>> listings(const entity_grid& grid, const entity& e) {
  std::vector<std::pair<vector<int, 2>, int>> found;
  for (const auto& [chunk, c] : grid.cells) {
    for (int k = 0; k < entity_grid::category_count; ++k) {
      for (const gc_ptr<entity>& listed : c.lists[k])
        if (listed.get() == &e) found.emplace_back(chunk, k);
    }
  }
  // Sorted by y, then x, then category, so a test can compare with a fixed list whatever order the
  // grid keeps its chunks in.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.y, a.first.x, a.second) < std::tie(b.first.y, b.first.x, b.second);
  });
  return found;
}

std::string write_stream(const gc_ptr<serializable>& object, int mode) {
  std::string out;
  serializer s(out, "test", mode);
  s.write_object(object);
  s.finish();
  return out;
}

gc_ptr<serializable> read_stream(const std::string& stream) {
  deserializer d(stream, qstring("test"), "test stream");
  gc_ptr<serializable> object = d.read_object();
  d.finish();
  return object;
}

std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const boost::exception& e) {
    // The attached description is preferred over what(). This handler has to come first: an
    // exception derived from both bases would otherwise be caught as std::exception and its
    // description lost.
    if (const std::string* d = boost::get_error_info<error_description_info>(e)) return *d;
    if (const auto* s = dynamic_cast<const std::exception*>(&e)) return s->what();
    return "<boost exception>";
  } catch (const std::exception& e) {
    return e.what();
  }
  // An empty text stands for no exception; types outside the two handlers pass through to the
  // caller.
  return "";
}

}  // namespace fenmoor::tallow::test
