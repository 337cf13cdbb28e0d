#pragma once
// The Pexil high-score table and its file "config" in the game's own configuration folder
// (config_dir("Pexil"): SDL's preference folder of "Fenmoor"/"Pexil", or under --config-dir).
//
// File layout, 1021 bytes, little-endian:
//   0     1        version (written as 3, ignored when read)
//   1     20 x 20  the entries: 16 name bytes as stored, then the score
//   401   50 x 12  the reserved records, each as its third, second, then first integer
//   1001  4        the highest level reached (0 to 49)
//   1005  16       reserved bytes
// The reserved parts and the bytes after a name's terminator are only carried through.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fenmoor::tallow::pexil {

inline constexpr std::size_t high_score_file_size = 1021;
inline constexpr int high_score_rows = 20;

struct high_score_entry {
  std::array<char, 16> name{};
  std::int32_t score = 0;
};

struct high_score_table {
  std::array<high_score_entry, high_score_rows> entries{};
  std::array<std::array<std::int32_t, 3>, 50> reserved{};
  std::int32_t highest_level = 0;
  std::array<std::uint8_t, 16> reserved_bytes{};
};

// The folder of the file: where the shell says the application "Pexil" keeps its configuration,
// or an empty path when there is none (then nothing is read or written).
using config_dir_function = std::filesystem::path (*)(const std::string& application_name);
// Installs the shell's config_dir; null goes back to SDL's preference folder of "Fenmoor"/"Pexil".
void set_config_dir_function(config_dir_function f) noexcept;
std::filesystem::path high_score_folder();

// The table read from the file's bytes. A short file fails with "Read past end of stream.". A
// highest level outside 0-49 is clamped, and every name's byte 15 becomes 0.
high_score_table parse_high_scores(const std::string& bytes, const std::string& name);
// The 1021 bytes of the file.
std::string high_score_bytes(const high_score_table& table);

// Replaces the table from the file. A missing file leaves it unchanged; so does a short or damaged
// one, which is logged (the next save writes the file whole). Never throws.
void load_high_scores(high_score_table& table);
// Writes the whole file (through the folder's writer: a crash leaves the old or the new file).
// A failure to write is logged.
void save_high_scores(const high_score_table& table);

// Puts a score into the table above every entry it equals or beats, under "Ravo Duvo". Returns
// its row, or 20 (and the table unchanged) when it is below the last entry.
int insert_high_score(high_score_table& table, std::int32_t score);

}  // namespace fenmoor::tallow::pexil
