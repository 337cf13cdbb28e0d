// libFuzzer entry: a saved-game file read as the game reads a slot: the header into a record, then,
// when the header is valid, the body loaded into a fresh game over the demo project. The reader may
// only refuse the file as the game's loading refuses a damaged saved game
// (stream_testing::refused_as_damaged: the library's errors, a reference to an object not read yet,
// text laid out as it is read that is not UTF-8); everything else is a finding.
//
// SAVED_GAME_FUZZ_WRITE_SEEDS names a folder that receives the demo's new game saved in both
// encodings ("new_game.zopx.tallow_saved_game", "new_game.text.tallow_saved_game").

#include <fstream>
#include <sstream>

#include "core/serialization/serializer.hpp"
#include "core/serialization/tests/object_streams.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_hosts.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/script/script_registries.hpp"
#include "tallow1/game/script/scripting_environment.hpp"
#include "tallow1/interaction/script_loader.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/config.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util_managed/persistent_data.hpp"
#include "util_managed/resource_cache.hpp"

namespace {

const fenmoor::fs::path& fuzz_shared_folder() {
  static const fenmoor::fs::path p = fenmoor::fs::native_path(fenmoor::fuzz::scratch_folder() / "shared");
  return p;
}

void write_seeds(const std::string& folder) {
  using namespace fenmoor;
  tallow::game::run_title_screen(qstring());
  for (const auto& [mode, name] : {std::pair{serializer::binary_mode, "zopx"}, std::pair{serializer::text_mode, "text"}}) {
    std::string body;
    {
      serializer out(body, "savegame", mode);
      tallow::game::prepare_tables(out);
      tallow::game::serialize(out);
      out.write(tallow::game::state_snapshot);
      out.finish();
    }
    tallow::saved_game record;
    record.slot = 0;
    record.thumbnail = tallow::game::make_thumbnail(glasswing::bitmap());
    record.summary_lines = {"2026-01-02 13:45:10", "Chapter", "Meadow", ""};
    std::ofstream(folder + "/new_game." + name + ".tallow_saved_game", std::ios::binary) << record.file_bytes(body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  using namespace fenmoor::tallow;
  fuzz::start_quietly();
  const fs::path demo = fs::native_path(VELLORAN_SOURCE_DIR "/data/wendlark_demo");
  fs::set_project_path(demo);
  // Never destroyed: the driver's current tile map still holds an entry when the process exits.
  set_level_resource_cache(new resource_cache(demo));
  clear_script_registries();
  install_expression_builtins();
  get_scripting_environment();
  std::filesystem::create_directories(fuzz::scratch_folder() / "settings");
  std::filesystem::create_directories(fuzz::scratch_folder() / "shared");
  config::set_folder(fs::native_path(fuzz::scratch_folder() / "settings"));
  persistent_data::set_folder(fs::native_path(fuzz::scratch_folder() / "settings"));
  load_all_scripts();
  game::install_hosts();
  game::set_game_shell({&fuzz_shared_folder, ""});
  if (const char* dir = std::getenv("SAVED_GAME_FUZZ_WRITE_SEEDS")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  using namespace fenmoor::tallow;
  std::istringstream in(fuzz::input(data, size));
  saved_game record;
  record.slot = 0;
  saved_game::read_header(in, record);
  if (record.status == saved_game::valid) {
    stream_testing::refused_as_damaged([&] {
      const std::string body = saved_game::read_body(in, record);
      game::reset();
      game::current_game_state = make_game_state();
      game::decode_game(body, qstring("savegame"), &game::state_snapshot);
    });
  }
  fuzz::clear_log();
  return 0;
}
