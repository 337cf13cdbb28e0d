// libFuzzer entry: the Pexil arcade game's two readers of outside data. An input whose first byte
// is even is the rest read as a high-score file; an odd one is the rest read as a demo file and
// played in attract mode for a few hundred ticks.

#include <vector>

#include "game_specific/pexil/game.hpp"
#include "game_specific/pexil/high_scores.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"

FENMOOR_FUZZ_START_QUIETLY

namespace {
std::filesystem::path no_folder(const std::string&) { return {}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  using namespace fenmoor::tallow::pexil;
  if (size == 0) return 0;
  set_config_dir_function(&no_folder);
  set_services({[](const qstring&) {}, [](const qstring&, std::int32_t) {}});
  const std::string rest = fuzz::input(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    try {
      parse_high_scores(rest, "config");
    } catch (const parse_error&) {
    }
  } else {
    // The record made from a demo file: byte 0, then bytes 4 onward.
    std::vector<std::vector<std::uint8_t>> records(demo_count);
    if (!rest.empty()) {
      records[0].push_back(static_cast<std::uint8_t>(rest[0]));
      for (std::size_t k = 4; k < rest.size(); ++k) records[0].push_back(static_cast<std::uint8_t>(rest[k]));
    }
    const gc_ptr<pexil_app> g = gc_new<pexil_app>(records);
    g->start_demo(0);
    for (int t = 0; t < 300; ++t) g->update(0, 0);
    g->objects.clear();  // breaks the game's cycles with its objects
  }
  fuzz::clear_log();
  return 0;
}
