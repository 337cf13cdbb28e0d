#pragma once
// What the application shell hands the game driver at start-up: it links above the driver, so the
// driver cannot call it. Until set_game_shell runs, there is no shared folder (every save slot reads
// as empty) and the version text is empty.

#include <string>

#include "util/fs/path.hpp"

namespace fenmoor::tallow::game {

struct game_shell {
  // The user-data folder's "shared" subfolder, where the save slots live; null for none.
  const fs::path& (*shared_data_path)() = nullptr;
  // The title screen's version text: title and version, a line feed, the legal notice.
  std::string version_text;
  // The user-data folder, where video frames and "completed.txt" go; null for none.
  const fs::path& (*user_data_path)() = nullptr;
  // The local time as ISO 8601 extended text; null for none.
  std::string (*local_time_text)() = nullptr;
};

void set_game_shell(game_shell shell);
const game_shell& get_game_shell();

}  // namespace fenmoor::tallow::game
