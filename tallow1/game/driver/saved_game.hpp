#pragma once
// Saved games: 64 numbered slots, one file each ("slot%03d" plus ".tallow_saved_game") in the
// "shared" subfolder of the user-data folder, which the application shell hands over
// (game_shell.hpp), and the three operations that move a game between memory and storage: autosave,
// loading a slot and restoring the in-memory state snapshot.
//
// File layout (lengths are unsigned 32-bit little-endian byte counts; nothing is aligned):
//   length + project name   "wendlark_demo" (written) or "wendlark" (read as a full-game file)
//   1 byte                  summary flag: 1 when the four summary lines follow, 0 when not
//   length + thumbnail      a lossless WebP picture, 64 x 48 in files this build writes (smaller
//                           from a smaller screen); a larger one makes the header unreadable
//   4 x (length + text)     the summary lines (only when the flag is 1)
//   length + body           the game with serialization id "savegame", then the snapshot string
// Bytes after the body are ignored. Every length is checked against the bytes left in the file
// before anything is allocated.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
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
  std::int64_t body_offset = 0;  // where the body's length field starts; 0 until a header was read

  // "slot%03d.tallow_saved_game" of the record's slot.
  std::string file_name() const;
  // The record of a slot: invalid for a number outside 0 to 63 (no file access); empty when nothing
  // stands at its name in the shared path; invalid when something does that is not a readable file
  // (a folder); else the header is read (valid, or invalid when it cannot be read).
  static saved_game read_summary(std::int32_t slot);
  // Reads the header from the stream into the record: valid with body_offset set, or invalid (the
  // failure logged at level wrn); fields read before a failure keep what was read.
  static void read_header(std::istream& in, saved_game& record);
  // The whole file of a record with this body, as write stores it.
  std::string file_bytes(const std::string& body) const;
  // Queues the file for the record's slot in the shared folder; the record is not changed. Nothing
  // without a shared folder (logged).
  void write(const std::string& body) const;
  // The body. A record that is not valid logs and throws data_error "Attempt to read invalid saved
  // game."; a missing file throws "Unable to open savegame file <name> for reading", a short one
  // "Error reading savegame file".
  std::string read() const;
  // The body of the record from its slot file's stream (read's second half).
  static std::string read_body(std::istream& in, const saved_game& record);
  // Deletes the slot's file (after the folder's queued writes), then reads the record again, so a
  // removed slot reads as empty. A file that cannot be deleted (a read-only folder) is logged and
  // stays; the system's reason is returned.
  std::optional<std::string> remove();
};

namespace game {

inline constexpr int thumbnail_width = 64;
inline constexpr int thumbnail_height = 48;

// The thumbnail of a screen capture: with f = min(w / 64, h / 48), the centred 64f x 48f box shrunk
// by f (each pixel the average of an f x f block); the whole capture when f is below 1; a fully
// transparent 64 x 48 picture for an empty capture.
glasswing::bitmap make_thumbnail(const glasswing::bitmap& capture);

// Saves the running game into the slot, with a freshly drawn thumbnail when asked. Logs
// "Autosave into slot N[ with a thumbnail]" first. Outside a running game with a slot and a player
// it only warns "Attempt to auto-save game in illegal game state"; while the player is out of play
// it restores the snapshot when a restore is pending, else does nothing. While the player is
// knocked down, or in a fight with a third of the hearts or less, it writes the game as the last
// snapshot holds it (no thumbnail, the snapshot's chapter and area), or leaves the slot as it is when
// this run has not saved that snapshot.
void autosave(saved_game& slot, bool thumbnail);
// Shows the player, once per cause, that a save did not reach its slot file ("The game could not be
// saved: <cause>." over the game, about a minute, and logged); the slot keeps its last saved game.
// The frame update calls it: the writes happen later, on the folder's writer thread. A write of the
// persistent store that fails is shown the same way ("Achievements and other lasting progress cannot
// be kept: <cause>.").
inline constexpr int failed_save_notice_lifetime = 4096;
void report_failed_saves();
// Lets every cause be shown again (a new game begins: the game reset calls it).
void forget_shown_save_failures();
// For the quit: waits until every queued write is done, then takes the failed writes; when one of
// them was a slot file's, puts that notice over the game (whether shown before or not) and answers
// its cause. Failures of other files are only taken.
std::optional<std::string> show_failed_slot_save();
// Replaces the running game by the slot's saved game (the caller has reset the game and made a
// fresh game state). Errors reach the caller; what was read before stays.
void load_saved_game(const saved_game& slot);
// The running game as a slot file's body holds it, and the load of such a body (as load_saved_game).
std::string game_body();
void load_game_body(const std::string& body);
// Takes the in-memory state snapshot into state_snapshot, and keeps the saved game of that moment
// for the saves made while the player is down or in a fight.
void take_state_snapshot();
// Restores the state snapshot and raises "snapshot_loaded" on the current level; without one it
// logs "Cannot load game snapshot because it doesn't exits.", removes the slot's file and ends the
// game (pending level "game_over").
void load_snapshot();
// Imports a saved game handed over from outside, when one is pending; then shows the player the
// notices of failed imports and exports (no file dialog, a file that cannot be read) so far.
void import_pending_saved_game();

}  // namespace game

}  // namespace fenmoor::tallow
