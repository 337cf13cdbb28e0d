#pragma once
// A saved-game slot as the game sees it: 64 numbered slots, one file each ("slot%03d" plus
// ".tallow_saved_game") in the "shared" subfolder of the user-data folder, which the application
// shell hands over (game_shell.hpp).
//
// Only the slot record and the test for a slot's file exist so far: a slot without a file is
// empty, a number outside 0 to 63 is invalid, and a slot whose file exists is reported invalid
// until its header can be read.

#include <array>
#include <cstdint>
#include <string>

#include "glasswing/bitmap.hpp"

namespace fenmoor::tallow {

struct saved_game {
  static constexpr std::int32_t empty = 0;
  static constexpr std::int32_t valid = 1;
  static constexpr std::int32_t invalid = 2;
  static constexpr std::int32_t slot_count = 64;

  std::int32_t slot = -1;
  std::int32_t status = invalid;
  bool demo = false;
  glasswing::bitmap thumbnail;
  std::array<std::string, 4> summary_lines;
  std::int64_t body_offset = 0;

  // "slot%03d.tallow_saved_game" of the record's slot.
  std::string file_name() const;
  // The record of a slot: invalid for a number outside 0 to 63; empty when no folder of the shared
  // path holds its file.
  static saved_game read_summary(std::int32_t slot);
  // Deletes the slot's file (nothing for a slot outside 0 to 63, without a shared folder or file).
  void remove() const;
};

namespace game {

// Not built yet (the saved-games work fills them in); until then they do nothing.
// Saves the game into the slot, with a freshly drawn thumbnail when asked.
void autosave(saved_game& slot, bool thumbnail);
// Takes the in-memory state snapshot into state_snapshot.
void take_state_snapshot();
// Restores the state snapshot (the return after a game over).
void load_snapshot();
// Imports a saved game handed over from outside, when one is pending.
void import_pending_saved_game();

}  // namespace game

}  // namespace fenmoor::tallow
