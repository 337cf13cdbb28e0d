#include "tallow1/game/driver/saved_game.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <istream>
#include <limits>

#include <boost/exception/get_error_info.hpp>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/display.hpp"
#include "glasswing/draw_context.hpp"
#include "quillon/string_object.hpp"
#include "tallow1/game/driver/driver_state.hpp"
#include "tallow1/game/driver/game_screen.hpp"
#include "tallow1/game/driver/game_serialization.hpp"
#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/driver/frame_update.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/entity/event.hpp"
#include "tallow1/game/level/level.hpp"
#include "util/error.hpp"
#include "util/fs/archive.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/dir_archive.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "util/i18n/string_table.hpp"
#include "util/image/webp.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow {

namespace game {

namespace {
game_shell installed_shell;
}  // namespace

void set_game_shell(game_shell shell) { installed_shell = std::move(shell); }
const game_shell& get_game_shell() { return installed_shell; }

}  // namespace game

namespace {

constexpr std::string_view full_project = "wendlark";
constexpr std::string_view demo_suffix = "_demo";
constexpr std::uint32_t fully_transparent = 0xFF000000u;

using input_file = fs::file_stream<fs::generic_stream<std::istream>, fs::open_mode::read>;

// The slot file in the shared folder; false without a shared folder or for a slot out of range.
bool slot_path(const saved_game& record, fs::path& out) {
  if (static_cast<std::uint32_t>(record.slot) >= static_cast<std::uint32_t>(saved_game::slot_count)) return false;
  const auto shared = game::get_game_shell().shared_data_path;
  if (!shared) return false;
  out = shared() / record.file_name();
  return true;
}

// Reads the parts of a slot file from a stream whose size is known, so that no length field can
// make it allocate more than the file holds.
class slot_reader {
public:
  explicit slot_reader(std::istream& in) : in_(in) {
    const std::streampos here = in_.tellg();
    in_.seekg(0, std::ios::end);
    end_ = in_.tellg();
    in_.seekg(here);
    if (!in_ || here < 0 || end_ < 0) fail("Error reading savegame file");
  }

  std::uint32_t read_u32() {
    unsigned char b[4];
    read_exact(reinterpret_cast<char*>(b), 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  }
  std::uint8_t read_u8() {
    char b = 0;
    read_exact(&b, 1);
    return static_cast<std::uint8_t>(b);
  }
  std::string read_string() {
    const std::uint32_t length = read_u32();
    if (length > left()) fail("Error reading savegame file");
    std::string s(length, '\0');
    read_exact(s.data(), length);
    return s;
  }
  // Reads a string's length field and checks that the stream holds that many bytes after it,
  // without reading them.
  void check_string() {
    if (read_u32() > left()) fail("Error reading savegame file");
  }
  std::int64_t position() { return static_cast<std::int64_t>(in_.tellg()); }

  [[noreturn]] void fail(const std::string& message) {
    in_.clear();
    const std::streamoff at = in_.tellg();
    FENMOOR_THROW(parse_error(std::string(), 0, 0, message) << stream_pos_info(static_cast<int>(at)));
  }

private:
  std::uint64_t left() {
    const std::streamoff here = in_.tellg();
    if (!in_ || here < 0 || here > end_) fail("Error reading savegame file");
    return static_cast<std::uint64_t>(end_ - here);
  }
  void read_exact(char* to, std::size_t n) {
    if (n > left()) fail("Error reading savegame file");
    in_.read(to, static_cast<std::streamsize>(n));
    if (!in_) fail("Error reading savegame file");
  }

  std::istream& in_;
  std::streamoff end_ = 0;
};

void append_u32(std::string& out, std::size_t v) {
  if (v > std::numeric_limits<std::uint32_t>::max()) FENMOOR_THROW(data_error("Saved game too large."));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void append_string(std::string& out, std::string_view s) {
  append_u32(out, s.size());
  out.append(s);
}

// The thumbnail's WebP bytes; a picture whose pixels were never drawn is stored fully transparent,
// and one of no size as a fully transparent thumbnail: no bytes would make the slot unreadable.
std::string encode_thumbnail(const glasswing::bitmap& b) {
  const glasswing::bitmap_data& data = *b.data();
  if (data.size.x <= 0 || data.size.y <= 0)
    return encode_webp(glasswing::pixel_array(box<int, 2>{{0, 0}, {game::thumbnail_width, game::thumbnail_height}},
                                              fully_transparent));
  if (data.pixels.empty()) {
    const glasswing::pixel_array blank(box<int, 2>{{0, 0}, data.size}, fully_transparent);
    return encode_webp(blank);
  }
  return encode_webp(data.pixels);
}

// The text of an istring in the current language; untranslated where no catalogue can be had.
std::string rendered(const istring& s) { return s(string_table_or_none()).text(); }

// A game variable as text in the current language: a plain name as it stands, anything else (a
// translatable string object, a number) through its translatable form.
std::string rendered(const quillon::value& v) {
  if (v.is_qstring()) return v.plain_qstring().text();
  return rendered(quillon::to_istring(v));
}

}  // namespace

std::string saved_game::file_name() const {
  char name[64];
  std::snprintf(name, sizeof name, "slot%03d%s", static_cast<int>(slot), ".tallow_saved_game");
  return name;
}

saved_game saved_game::read_summary(std::int32_t slot) {
  saved_game record;
  record.slot = slot;
  fs::path file;
  if (!slot_path(record, file)) {
    if (static_cast<std::uint32_t>(slot) < static_cast<std::uint32_t>(slot_count)) record.status = empty;
    return record;
  }
  input_file in(file);
  if (!in.good()) {
    // Something that is no readable file (a folder, a file without read permission) is a damaged
    // slot, not a free one: a new game must not be started over it unasked.
    if (file.occupied()) {
      log(log_level::wrn, "Cannot read saved game %s: not a readable file", record.file_name());
      return record;
    }
    record.status = empty;
    return record;
  }
  read_header(in, record);
  return record;
}

void saved_game::read_header(std::istream& in, saved_game& record) {
  record.status = invalid;
  record.demo = false;
  try {
    slot_reader r(in);
    const std::string project = r.read_string();
    if (project != full_project) {
      if (project != std::string(full_project) + std::string(demo_suffix)) r.fail("Invalid header.");
      record.demo = true;
    }
    const std::uint8_t flag = r.read_u8();
    if (flag > 1) r.fail("Value out of range.");
    const std::string picture = r.read_string();
    // No bytes are no WebP picture, although the decoder makes an empty one of them.
    if (picture.empty()) r.fail("Invalid thumbnail.");
    // No save makes a larger picture; a few bytes can declare a huge one, which every look at the
    // slot would allocate in full.
    record.thumbnail =
        glasswing::bitmap::from_pixels(decode_webp(picture, game::thumbnail_width, game::thumbnail_height));
    if (flag == 1)
      for (std::string& line : record.summary_lines) line = r.read_string();
    record.body_offset = r.position();
    // The body is read only when the game is loaded, but a file cut short in it (copied or
    // restored in part) cannot be loaded either: the load window shows it as unreadable instead
    // of offering it with its summary, and loading it no longer ends back on the title screen.
    r.check_string();
    record.status = valid;
  } catch (const std::exception& e) {
    const std::string* description = boost::get_error_info<error_description_info>(e);
    log(log_level::wrn, "Cannot read saved game %s: %s", record.file_name(), description ? *description : e.what());
  }
}

std::string saved_game::file_bytes(const std::string& body) const {
  std::string out;
  append_string(out, std::string(full_project) + std::string(demo_suffix));
  out.push_back('\1');
  append_string(out, encode_thumbnail(thumbnail));
  for (const std::string& line : summary_lines) append_string(out, line);
  append_string(out, body);
  return out;
}

void saved_game::write(const std::string& body) const {
  fs::path file;
  if (!slot_path(*this, file)) {
    log_error("No folder to save slot %d into.", slot);
    return;
  }
  file.write(file_bytes(body));
}

std::string saved_game::read() const {
  if (status != valid) {
    log_error("Attempt to read invalid saved game.");
    FENMOOR_THROW(data_error("Attempt to read invalid saved game."));
  }
  fs::path file;
  if (!slot_path(*this, file)) FENMOOR_THROW(data_error("Unable to open savegame file " + file_name() + " for reading"));
  input_file in(file);
  if (!in.good()) FENMOOR_THROW(data_error("Unable to open savegame file " + file_name() + " for reading"));
  return read_body(in, *this);
}

std::string saved_game::read_body(std::istream& in, const saved_game& record) {
  try {
    in.seekg(record.body_offset);
    if (!in) FENMOOR_THROW(data_error("Error reading savegame file"));
    slot_reader r(in);
    return r.read_string();
  } catch (const parse_error&) {
    FENMOOR_THROW(data_error("Error reading savegame file"));
  }
}

std::optional<std::string> saved_game::remove() {
  std::optional<std::string> failure;
  fs::path file;
  if (slot_path(*this, file)) {
    for (const auto& n : file.alternatives) {
      if (!n) continue;
      n->resolve();
      try {
        if (n->archive && n->archive->exists(n->inner_name)) n->archive->remove(n->inner_name);
      } catch (const std::filesystem::filesystem_error& e) {
        log_error("Cannot remove file '%s': %s", e.path1().string(), e.code().message());
        failure = e.code().message();
      }
    }
  }
  *this = read_summary(slot);
  return failure;
}

namespace game {

glasswing::bitmap make_thumbnail(const glasswing::bitmap& capture) {
  const int w = capture.width();
  const int h = capture.height();
  if (w <= 0 || h <= 0) return glasswing::bitmap(thumbnail_width, thumbnail_height);
  const int f = std::min(w / thumbnail_width, h / thumbnail_height);
  if (f < 1) return capture;
  glasswing::bitmap source = capture;
  const glasswing::pixel_array& pixels = source.data()->pixels;
  if (pixels.empty()) return glasswing::bitmap(thumbnail_width, thumbnail_height);
  const vector<int, 2> corner{(w - thumbnail_width * f) / 2, (h - thumbnail_height * f) / 2};
  const box<int, 2> crop = box<int, 2>::from_position_size(pixels.bounds().min + corner,
                                                            {thumbnail_width * f, thumbnail_height * f});
  return glasswing::bitmap::from_pixels(glasswing::downscale_image(glasswing::pixel_array(pixels, crop), f));
}

namespace {

const qstring& savegame_id() {
  static const qstring id("savegame");
  return id;
}
const qstring& snapshot_id() {
  static const qstring id("state_snapshot");
  return id;
}

// Line 1: the save time ("2026-01-02 13:45:10"), with the difficulty in parentheses when the game
// names one; line 2: the chapter; line 3: the area. Line 4 stays as the record holds it.
void fill_summary(saved_game& slot) {
  static const qstring difficulty_name("difficulty_name");
  static const qstring chapter_name("chapter_name");
  const auto clock = get_game_shell().local_time_text;
  std::string time = clock ? clock() : std::string();
  if (time.size() > 10) time[10] = ' ';
  const quillon::value& difficulty_value = get_game_var(difficulty_name);
  if (static_cast<bool>(difficulty_value))
    time += " (" + rendered(difficulty_value) + ")";
  slot.summary_lines[0] = time;
  slot.summary_lines[1] = rendered(get_game_var(chapter_name));
  slot.summary_lines[2] = rendered(area_name);
}

// The game screen as the camera sees it now, captured from the display.
glasswing::bitmap capture_thumbnail() {
  const gc_ptr<game_state> g = get_game();
  if (g && glasswing::draw_context_count() > 0) draw(g->camera.get_view());
  return make_thumbnail(glasswing::capture_display());
}

// The slot's record as the save made with the last state snapshot wrote it: the body (the world as
// the snapshot holds it, with the snapshot), its chapter and area lines, and which snapshot it was
// made with (its size and hash: loads and resets replace state_snapshot without passing here).
struct snapshot_save {
  std::size_t snapshot_size = 0;
  std::size_t snapshot_hash = 0;
  std::string body;
  std::string chapter_line, area_line;
};
snapshot_save last_snapshot_save;

bool made_with_current_snapshot(const snapshot_save& s) {
  return !state_snapshot.empty() && !s.body.empty() && s.snapshot_size == state_snapshot.size() &&
         s.snapshot_hash == std::hash<std::string>{}(state_snapshot);
}

void remember_snapshot_save() {
  saved_game record;
  fill_summary(record);
  last_snapshot_save = {state_snapshot.size(), std::hash<std::string>{}(state_snapshot), game_body(),
                        record.summary_lines[1], record.summary_lines[2]};
}

// Whether a save now would hand a lost fight back to whoever continues the slot: the player is
// knocked down (struck, or lying where the blow left them), or is in a fight with a third of the
// hearts or less. The menu saves as it opens, so a player who opened it lying at one heart beside a
// boss continued into the same knock-down, and every try after it; a game over instead returns to
// the last snapshot. A fight at good health is saved as it is: it can still be won from there.
bool in_lost_position() {
  static const std::array<qstring, 3> down{qstring("hit"), qstring("fallen"), qstring("prone")};
  if (std::find(down.begin(), down.end(), player->state) != down.end()) return true;
  const gc_ptr<game_state> g = get_game();
  const bool low = player->mhp > 0 && std::int64_t{player->hp} * 3 <= player->mhp;
  return g && g->combat_flag && low;
}

// Saves the game a lost position stands for: the world as the last snapshot holds it, so that the
// slot continues where a game over would, with the fight to take on again. Without that save at hand
// (a game loaded since holds a snapshot this run has not saved) the slot keeps what it holds.
void save_last_snapshot(saved_game& slot) {
  if (!made_with_current_snapshot(last_snapshot_save)) {
    log_info("The player is down or in a fight: the slot keeps its last save");
    return;
  }
  log_info("The player is down or in a fight: the slot gets the game of the last snapshot");
  slot.thumbnail = glasswing::bitmap(thumbnail_width, thumbnail_height);
  fill_summary(slot);
  slot.summary_lines[1] = last_snapshot_save.chapter_line;
  slot.summary_lines[2] = last_snapshot_save.area_line;
  slot.write(last_snapshot_save.body);
}

}  // namespace

void autosave(saved_game& slot, bool thumbnail) {
  log_info("Autosave into slot %d%s", slot.slot, thumbnail ? " with a thumbnail" : "");
  if (!save_slot_active || !player || !in_game) {
    log_warning("Attempt to auto-save game in illegal game state");
    return;
  }
  if (!is_playing()) {
    if (restore_snapshot_on_game_over) load_snapshot();
    return;
  }
  if (in_lost_position()) {
    save_last_snapshot(slot);
    return;
  }
  const std::string body = game_body();
  slot.thumbnail = thumbnail ? capture_thumbnail() : glasswing::bitmap(thumbnail_width, thumbnail_height);
  fill_summary(slot);
  slot.write(body);
}

namespace {
// The causes of failed saves already shown in this game: it saves often, and one notice per cause
// is enough.
std::set<std::string> shown_save_failure_causes;
}  // namespace

void forget_shown_save_failures() { shown_save_failure_causes.clear(); }

namespace {
// Whether the native path names a save slot's file.
bool is_slot_file(const std::string& file) {
  static const std::string slot_suffix = ".tallow_saved_game";
  const std::string name = std::filesystem::path(file).filename().string();
  return name.starts_with("slot") && name.ends_with(slot_suffix);
}

// Whether the path names the persistent store's file.
bool is_store_file(const std::string& file) {
  return std::filesystem::path(file).filename() == persistent_data::file_name;
}

void add_notice(const std::string& text) {
  add_overlay(make_text_overlay(istring(qstring(text)), vector<int, 2>{0, 0}, vector<int, 2>{0, 0},
                                failed_save_notice_lifetime));
}

void add_failed_save_notice(const std::string& cause) { add_notice("The game could not be saved: " + cause + "."); }
}  // namespace

void report_failed_saves() {
  for (const fs::write_failure& failure : fs::take_write_failures()) {
    const std::string name = std::filesystem::path(failure.file).filename().string();
    if (is_store_file(failure.file)) {
      if (!shown_save_failure_causes.insert(name + ": " + failure.cause).second) continue;
      log_error("Lasting progress cannot be kept (%s): %s", name, failure.cause);
      add_notice("Achievements and other lasting progress cannot be kept: " + failure.cause + ".");
      continue;
    }
    if (!is_slot_file(failure.file)) continue;
    if (!shown_save_failure_causes.insert(failure.cause).second) continue;
    log_error("The game could not be saved (%s): %s", name, failure.cause);
    add_failed_save_notice(failure.cause);
  }
}

std::optional<std::string> show_failed_slot_save() {
  fs::flush_all_archives();
  std::optional<std::string> cause;
  for (const fs::write_failure& failure : fs::take_write_failures())
    if (is_slot_file(failure.file)) cause = failure.cause;
  if (cause) add_failed_save_notice(*cause);
  return cause;
}

std::string game_body() { return encode_game(savegame_id(), &state_snapshot); }

void load_game_body(const std::string& body) {
  decode_game(body, savegame_id(), &state_snapshot);
  save_slot_active = true;
}

void load_saved_game(const saved_game& slot) { load_game_body(slot.read()); }

void take_state_snapshot() {
  state_snapshot = encode_game(snapshot_id(), nullptr);
  remember_snapshot_save();
}

void load_snapshot() {
  if (state_snapshot.empty()) {
    log_error("Cannot load game snapshot because it doesn't exits.");
    current_slot.remove();
    save_slot_active = false;
    pending_level = qstring("game_over");
    return;
  }
  try {
    decode_game(state_snapshot, snapshot_id(), nullptr);
  } catch (...) {
    // A snapshot from outside (it travels inside every saved game) may be damaged.
    if (!log_current_exception()) throw;
    abandon_failed_load();
    return;
  }
  static const qstring snapshot_loaded("snapshot_loaded");
  if (const gc_ptr<level> l = get_current_level()) l->event_table.handle(make_event(snapshot_loaded));
}

}  // namespace game

}  // namespace fenmoor::tallow
