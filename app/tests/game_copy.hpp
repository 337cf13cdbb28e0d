#pragma once
// A private installation of the built game for one test: the executable linked into a folder of
// its own whose "base_dir.txt" names a copy of the demo data (each file a symbolic link to the
// source tree's, so that a test replaces only the files it changes), and a user's own folders
// (HOME, data home, temporary folder, working folder). With KEEP_GAME_COPY set in the environment
// the folder stays after the test, for a look at what a run left.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tests/run_velloran.hpp"
#include "tallow1/game/driver/saved_game.hpp"
#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::app_testing {

class game_copy {
public:
  game_copy() {
    // Beside the built game: a hard link needs the same file system. (The program's folder is where
    // its data is looked for, so a symbolic link would lead back to the source tree.)
    const std::filesystem::path built(VELLORAN_EXECUTABLE);
    std::string pattern = (built.parent_path() / "game_copy_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* name : {"bin", "base/data", "home", "data", "tmp", "work"})
      std::filesystem::create_directories(root_ / name);
    std::error_code ec;
    std::filesystem::create_hard_link(built, program(), ec);
    if (ec) std::filesystem::copy_file(built, program());
    std::ofstream(root_ / "bin" / "base_dir.txt") << (root_ / "base").string() << "\n";

    const std::filesystem::path source = std::filesystem::path(VELLORAN_SOURCE_DIR) / "data" / "wendlark_demo";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
      const std::filesystem::path copy = data_folder() / entry.path().lexically_relative(source);
      // A folder that is a link (the fonts) is linked whole, as files are.
      if (entry.is_directory() && !entry.is_symlink()) std::filesystem::create_directories(copy);
      else std::filesystem::create_symlink(entry.path(), copy);
    }
  }
  ~game_copy() {
    if (!std::getenv("KEEP_GAME_COPY")) fs::testing::remove_test_folder(root_);
  }
  game_copy(const game_copy&) = delete;
  game_copy& operator=(const game_copy&) = delete;

  std::filesystem::path program() const { return root_ / "bin" / "velloran"; }
  // The copy's demo data folder ("data/wendlark_demo").
  std::filesystem::path data_folder() const { return root_ / "base" / "data" / "wendlark_demo"; }
  // The game's user-data folder (SDL's preference folder under the data home) and its save slots.
  std::filesystem::path user_folder() const { return root_ / "data" / "Fenmoor" / "Velloran"; }
  std::filesystem::path slot_file(int slot) const {
    std::string name = "slot000.tallow_saved_game";
    name[4] = static_cast<char>('0' + slot / 100);
    name[5] = static_cast<char>('0' + slot / 10 % 10);
    name[6] = static_cast<char>('0' + slot % 10);
    return user_folder() / "shared" / name;
  }

  // The bytes of a file of the demo data (name relative to the data folder).
  std::string data_file(const std::string& name) const { return fs::testing::slurp(data_folder() / name); }
  // Puts the bytes in place of a file of the copy's data.
  void replace_data_file(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = data_folder() / name;
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Makes the data file the source tree's again.
  void restore_data_file(const std::string& name) const {
    const std::filesystem::path file = data_folder() / name;
    std::filesystem::remove(file);
    std::filesystem::create_symlink(std::filesystem::path(VELLORAN_SOURCE_DIR) / "data" / "wendlark_demo" / name, file);
  }

  environment_changes env() const {
    return {{"HOME", (root_ / "home").string()},
            {"TMPDIR", (root_ / "tmp").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()}};
  }
  std::unique_ptr<game_process> start(const std::vector<std::string>& arguments) const {
    return std::make_unique<game_process>(arguments, root_ / "work", env(), program());
  }
  run_result run(const std::vector<std::string>& arguments, const std::optional<std::string>& stop_at) const {
    game_process game(arguments, root_ / "work", env(), program());
    return run_until(game, stop_at);
  }

private:
  std::filesystem::path root_;
};

// The demo level's script with every zone asking for a state snapshot on each update, and with it
// an autosave: the game then saves into its slot over and over, through its usual steps.
inline std::string with_a_save_every_frame(const std::string& script) {
  // A zone's own update handler replaces the one put in at its start: it saves too.
  static const std::regex update_start(R"(\bon update \{)");
  static const std::regex zone_start(R"((\n[ \t]*zone [^{\n]*\{))");
  return std::regex_replace(std::regex_replace(script, update_start, "on update { sys save_snapshot;"), zone_start,
                            "$1 on update { sys save_snapshot; }");
}

// Whether a console output shows a sanitizer's report or a fatal signal's.
inline bool console_shows_a_crash(const std::string& console) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: ",
                           "Segmentation fault", "terminate called"})
    if (console.find(mark) != std::string::npos) return true;
  return false;
}

// What the game's own reader makes of a slot file: "valid" (header and body read), or why not.
inline std::string slot_file_state(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "missing";
  tallow::saved_game record;
  record.slot = 0;
  tallow::saved_game::read_header(in, record);
  if (record.status != tallow::saved_game::valid) return "unreadable header";
  try {
    if (tallow::saved_game::read_body(in, record).empty()) return "empty body";
  } catch (const std::exception&) {
    return "unreadable body";
  }
  return "valid";
}

}  // namespace fenmoor::app_testing
