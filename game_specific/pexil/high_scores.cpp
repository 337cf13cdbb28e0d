/*
 * Turns the Pexil high-score table into the bytes of its file and back, loads and saves that file,
 * and inserts new scores. Loading and saving both find the folder through high_score_folder, which
 * asks the installed function or, without one, SDL; an empty path makes both return without
 * touching a file. parse_high_scores and high_score_bytes walk the same fields in the same order,
 * so a change to one needs the same change in the other.
 */
#include "game_specific/pexil/high_scores.hpp"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow::pexil {

namespace {

config_dir_function installed_config_dir = nullptr;

constexpr const char* file_name = "config";

std::filesystem::path sdl_pref_folder() {
  char* pref = SDL_GetPrefPath("Fenmoor", "Pexil");
  if (!pref) return {};
  std::filesystem::path folder(pref);
  // SDL allocates the string, so it goes back through SDL_free once the path holds its own copy.
  SDL_free(pref);
  return folder;
}

void put_i32(std::string& out, std::int32_t v) {
  // Shifting the unsigned value puts the lowest byte first whatever the sign: 258 gives 2, 1, 0, 0
  // and -1 gives four bytes of 255.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t read_i32(bin_istream& in) { return static_cast<std::int32_t>(in.read_u32()); }

}  // namespace

void set_config_dir_function(config_dir_function f) noexcept { installed_config_dir = f; }

std::filesystem::path high_score_folder() {
  return installed_config_dir ? installed_config_dir("Pexil") : sdl_pref_folder();
}

high_score_table parse_high_scores(const std::string& bytes, const std::string& name) {
  high_score_table t{};
  bin_istream in(bytes, name);
  in.read_byte();  // the version
  for (high_score_entry& e : t.entries) {
    in.read_bytes(e.name.data(), e.name.size());
    // A stored name may fill all 16 bytes; the forced terminator keeps later reads of it as a
    // string inside the array.
    e.name[15] = '\0';
    e.score = read_i32(in);
  }
  for (auto& record : t.reserved)
    for (int k = 2; k >= 0; --k) record[static_cast<std::size_t>(k)] = read_i32(in);
  t.highest_level = std::clamp(read_i32(in), 0, 49);
  in.read_bytes(t.reserved_bytes.data(), t.reserved_bytes.size());
  return t;
}

std::string high_score_bytes(const high_score_table& t) {
  std::string out;
  out.reserve(high_score_file_size);
  out += static_cast<char>(3);
  for (const high_score_entry& e : t.entries) {
    out.append(e.name.data(), e.name.size());
    put_i32(out, e.score);
  }
  for (const auto& record : t.reserved)
    for (int k = 2; k >= 0; --k) put_i32(out, record[static_cast<std::size_t>(k)]);
  put_i32(out, t.highest_level);
  out.append(reinterpret_cast<const char*>(t.reserved_bytes.data()), t.reserved_bytes.size());
  return out;
}

void load_high_scores(high_score_table& table) {
  try {
    const std::filesystem::path folder = high_score_folder();
    if (folder.empty()) return;
    const fs::path file = fs::native_path(folder) / file_name;
    std::string bytes;
    try {
      bytes = file.read();
    } catch (const file_not_found&) {
      return;
    }
    // parse_high_scores fills a table of its own, so an exception part-way never reaches this
    // assignment.
    table = parse_high_scores(bytes, file.to_string());
  } catch (const std::exception& e) {
    // A damaged table is replaced whole by the next save; the game goes on with the one it has.
    log_warning("Pexil high scores not read: %s", e.what());
  }
}

void save_high_scores(const high_score_table& table) {
  try {
    const std::filesystem::path folder = high_score_folder();
    if (folder.empty()) return;
    (fs::native_path(folder) / file_name).write(high_score_bytes(table));
  } catch (const std::exception& e) {
    log_error("Pexil high scores not written: %s", e.what());
  }
}

int insert_high_score(high_score_table& table, std::int32_t score) {
  auto& rows = table.entries;
  if (score < rows[high_score_rows - 1].score) return high_score_rows;
  // Starts on the last row, whose entry drops out, and moves each equal or lower entry down one.
  // With 30, 20, 10 at the bottom, a 20 pushes the old 20 to row 19, loses the 10 and returns 18.
  int n = high_score_rows - 1;
  while (n > 0 && score >= rows[static_cast<std::size_t>(n - 1)].score) {
    const high_score_entry& above = rows[static_cast<std::size_t>(n - 1)];
    high_score_entry& here = rows[static_cast<std::size_t>(n)];
    // The name up to and including its terminator, over the start of the lower name.
    for (std::size_t k = 0; k < here.name.size(); ++k) {
      here.name[k] = above.name[k];
      if (above.name[k] == '\0') break;
    }
    here.score = above.score;
    --n;
  }
  static constexpr char new_name[] = "Ravo Duvo";
  // Copies 10 bytes, terminator included; the name's last 6 bytes keep what the row held.
  std::memcpy(rows[static_cast<std::size_t>(n)].name.data(), new_name, sizeof new_name);
  rows[static_cast<std::size_t>(n)].score = score;
  return n;
}

}  // namespace fenmoor::tallow::pexil
