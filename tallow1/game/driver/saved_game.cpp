#include "tallow1/game/driver/saved_game.hpp"

#include <cstdio>

#include "tallow1/game/driver/game_shell.hpp"
#include "util/log.hpp"
#include "util/fs/cache.hpp"

namespace fenmoor::tallow {

namespace game {

namespace {
game_shell installed_shell;
}  // namespace

void set_game_shell(game_shell shell) { installed_shell = std::move(shell); }
const game_shell& get_game_shell() { return installed_shell; }

}  // namespace game

std::string saved_game::file_name() const {
  char name[64];
  std::snprintf(name, sizeof name, "slot%03d%s", static_cast<int>(slot), ".tallow_saved_game");
  return name;
}

saved_game saved_game::read_summary(std::int32_t slot) {
  saved_game record;
  record.slot = slot;
  if (static_cast<std::uint32_t>(slot) >= static_cast<std::uint32_t>(slot_count)) return record;
  const auto shared = game::get_game_shell().shared_data_path;
  record.status = shared && (shared() / record.file_name()).exists() ? invalid : empty;
  return record;
}

namespace game {

void autosave(saved_game& slot, bool thumbnail) {
  log_info("Autosave into slot %d%s", slot.slot, thumbnail ? " with a thumbnail" : "");
}
void take_state_snapshot() {}
void load_snapshot() {}
void import_pending_saved_game() {}

}  // namespace game

void saved_game::remove() const {
  if (static_cast<std::uint32_t>(slot) >= static_cast<std::uint32_t>(slot_count)) return;
  const auto shared = game::get_game_shell().shared_data_path;
  if (!shared) return;
  const fs::path file = shared() / file_name();
  for (const auto& n : file.alternatives) {
    if (!n) continue;
    n->resolve();
    if (n->archive && n->archive->exists(n->inner_name)) n->archive->remove(n->inner_name);
  }
}

}  // namespace fenmoor::tallow
