// libFuzzer entry: whole scene-script files, read as the start-up loop reads one (songs, books,
// ringtones, levels, event handlers, extra scenes, hints, achievements, items, particles and
// missiles). A file reads or fails with a parse error (an achievement block also with its data
// errors); what it defined is cleared before the next input.

#include <set>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_host.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util_managed/persistent_data.hpp"

namespace {

// The levels that exist before any input: the ones an input adds are removed after it.
std::set<fenmoor::qstring>& first_levels() {
  static std::set<fenmoor::qstring> names;
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  fuzz::start_quietly();
  // "book ... unlocked" writes the persistent store; an achievement's icon falls back to an empty
  // bitmap in an empty project.
  persistent_data::set_folder(fs::native_path(fuzz::scratch_folder()));
  fs::set_project_path(fs::native_path(fuzz::scratch_folder()));
  for (const auto& [name, l] : tallow::level_registry()) first_levels().insert(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  try {
    token_list tokens;
    const std::string text = fuzz::input(data, size);
    tokenize(tokens, text.size(), text.data(), qstring("fuzz.script"), lexer_options{true, true, false});
    token_scanner in(tokens);
    tallow::read_script_definitions(in);
  } catch (const data_error&) {
    // parse_error, or an achievement block's refused value
  }
  tallow::clear_script_registries();
  tallow::achievement_table::reset_for_testing();
  auto& levels = tallow::level_registry();
  for (auto it = levels.begin(); it != levels.end();) {
    if (first_levels().count(it->first) != 0) ++it;
    else it = levels.erase(it);
  }
  tallow::default_script_host().vars.clear();
  fuzz::clear_log();
  return 0;
}
