#include "tallow1/game/driver/saved_game_transfer.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/interaction/input_import_path.hpp"
#include "tallow1/interaction/overlay.hpp"
#include "text_layout/laid_out_text.hpp"
#include "util/error.hpp"
#include "util/fs/dir_archive.hpp"
#include "util/log.hpp"
#include "util_managed/persistent_data.hpp"

namespace fenmoor::tallow::game {

namespace {

constexpr const char* saved_game_extension = ".tallow_saved_game";

// One table for both dialogs; static, so it outlives every dialog that points at it.
constexpr std::array<SDL_DialogFileFilter, 2> dialog_filters{{
    {"Saved Games", "tallow_saved_game"},
    {"All files", "*"},
}};

struct import_request {
  SDL_PropertiesID properties = 0;
};

struct export_request {
  SDL_PropertiesID properties = 0;
  std::string bytes;
  // The slot's file as the player finds it on disk, for when no dialog can be shown.
  std::string file;
};

// The native form of a path under the file-system root ("ROOT/home/..." is "/home/...").
std::string native_text(const fs::path& p) {
  const std::string text = p.to_string();
  return text.starts_with("ROOT/") ? text.substr(4) : text;
}

// Properties with the filters and the title (and the suggested name when given); 0 when SDL cannot
// make them, and the dialog is shown without.
SDL_PropertiesID dialog_properties(const char* title, const std::string* location) {
  const SDL_PropertiesID p = SDL_CreateProperties();
  if (p == 0) return 0;
  SDL_SetPointerProperty(p, SDL_PROP_FILE_DIALOG_FILTERS_POINTER,
                         const_cast<SDL_DialogFileFilter*>(dialog_filters.data()));
  SDL_SetNumberProperty(p, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(dialog_filters.size()));
  if (location) SDL_SetStringProperty(p, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location->c_str());
  SDL_SetStringProperty(p, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
  return p;
}

// A message for the player: a translatable format and the texts of its %s arguments.
struct transfer_notice {
  const char* format;
  std::vector<std::string> arguments;
};

// The dialogs' callbacks may run on SDL's thread, and overlays belong to the game's: the notices
// wait here for the game's next tick.
std::mutex transfer_notice_mutex;
std::vector<transfer_notice> transfer_notices;

// The notices stand at the top of the screen, clear of the centred menu or load window that
// started the transfer, long enough to read what to do instead.
constexpr int transfer_notice_lifetime = 1024;

void post_transfer_notice(transfer_notice notice) {
  const std::lock_guard<std::mutex> lock(transfer_notice_mutex);
  transfer_notices.push_back(std::move(notice));
}

void show_transfer_notices() {
  std::vector<transfer_notice> taken;
  {
    const std::lock_guard<std::mutex> lock(transfer_notice_mutex);
    taken.swap(transfer_notices);
  }
  for (const transfer_notice& n : taken) {
    istring text(n.format);
    // File names and the system's reasons are shown as they are, never read as text codes.
    for (const std::string& a : n.arguments) text.add_argument(istring(qstring(text_layout::literal_text(a))));
    show_overlay(make_text_overlay(std::move(text), vector<int, 2>{0, -1}, vector<int, 2>{0, 0},
                                   transfer_notice_lifetime));
  }
}

// The backslashes keep "--" from striking the rest of the line through.
constexpr const char* no_import_dialog_notice =
    "No file dialog is available. To import a saved game, start the game with \\-\\-import=FILE or drop the "
    "file on the window.";
constexpr const char* no_export_dialog_notice =
    "No file dialog is available. To export this saved game, copy its file: %s";

const fs::path* shared_folder() {
  const auto shared = get_game_shell().shared_data_path;
  return shared ? &shared() : nullptr;
}

const qstring& default_slot_name() {
  static const qstring name("default_saved_game_slot");
  return name;
}

// The slot whose file this is when it lies in the shared folder under exactly that slot's name.
std::optional<int> slot_file_in_place(const std::filesystem::path& file, const fs::path& shared) {
  if (file.extension() != saved_game_extension) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  if (fs::native_path(folder).to_string() != shared.to_string()) return std::nullopt;
  const std::string name = file.filename().string();
  for (int s = 0; s < saved_game::slot_count; ++s) {
    saved_game record;
    record.slot = s;
    if (record.file_name() == name) return s;
  }
  return std::nullopt;
}

// The bytes of a regular file of at most import_size_limit bytes, or why the file cannot be read.
struct import_file_contents {
  std::optional<std::string> bytes;
  std::string failure;
};

import_file_contents read_import_file(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (ec) return {std::nullopt, ec.message()};
  if (!std::filesystem::is_regular_file(status)) return {std::nullopt, "it is not a file"};
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return {std::nullopt, ec.message()};
  if (size > import_size_limit) return {std::nullopt, "it is larger than any saved game (64 MB)"};
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return {std::nullopt, errno != 0 ? std::strerror(errno) : "it cannot be opened"};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Short, or grown since its size was taken: not the file that was checked.
  if (!in || in.peek() != std::ifstream::traits_type::eof()) return {std::nullopt, "it changed while it was read"};
  return {std::move(bytes), {}};
}

// A saved game to import: its bytes, its header with the slot it goes to, and whether it is that
// slot's file already.
struct import_candidate {
  std::string bytes;
  saved_game record;
  bool in_place = false;
};

// Reads a saved game to import and picks its slot: the one whose file it is, or the first free one.
// Nothing (logged and told to the player) when the file cannot be read, its header is no saved game
// of this game, or every slot is taken. Nothing is written yet.
std::optional<import_candidate> prepare_import(const std::filesystem::path& file, const fs::path& shared) {
  const std::optional<int> in_place = slot_file_in_place(file, shared);
  if (!in_place) log_info("Importing saved game...");
  import_file_contents contents = read_import_file(file);
  if (!contents.bytes) {
    log_error("Cannot read the saved game %s: %s", file.string(), contents.failure);
    post_transfer_notice({"The file %s could not be read: %s.", {file.string(), contents.failure}});
    return std::nullopt;
  }
  import_candidate c{std::move(*contents.bytes), saved_game{}, in_place.has_value()};
  std::istringstream in(c.bytes);
  saved_game::read_header(in, c.record);
  if (c.record.status != saved_game::valid || !c.record.demo) {
    log_error("Invalid saved game: %s", file.string());
    post_transfer_notice({"The file %s is not a saved game of this game.", {file.string()}});
    return std::nullopt;
  }
  if (in_place) {
    c.record.slot = *in_place;
    return c;
  }
  for (int s = 0; s < saved_game::slot_count; ++s) {
    c.record.slot = s;
    if ((shared / c.record.file_name()).exists()) continue;
    log_info("...into slot %d", s);
    return c;
  }
  log_error("No free saved game slot.");
  post_transfer_notice({"Every save slot is taken: delete a saved game to import another.", {}});
  return std::nullopt;
}

// The header alone does not show a damaged body: the saved game is loaded first, from its bytes,
// and copied into its slot only once the whole of it has been read. One that does not read leaves
// every slot as it was and the running game going on.
void import_file(const std::string& native) {
  const fs::path* shared = shared_folder();
  if (!shared) {
    log_error("No folder to import saved games into.");
    return;
  }
  const std::optional<import_candidate> c = prepare_import(std::filesystem::path(native), *shared);
  if (!c) return;
  const int slot = c->record.slot;
  if (current_slot.slot != slot) {
    log_info("Autosaving before loading imported saved game...");
    autosave(current_slot, true);
  }
  log_info("Autoloading imported saved game...");
  std::istringstream in(c->bytes);
  bool older = false;
  if (!start_from_body(c->record, saved_game::read_body(in, c->record), &older)) {
    log_error("Invalid saved game: %s", native);
    if (older)
      post_transfer_notice({"The saved game in %s was made by an older version of the game and cannot be continued: "
                            "nothing was imported.",
                            {native}});
    else
      post_transfer_notice({"The saved game in %s is damaged: nothing was imported.", {native}});
    return;
  }
  if (!c->in_place) (*shared / c->record.file_name()).write(c->bytes);
  log_info("Autoload finished.");
  persistent_data::set(default_slot_name(), quillon::value(slot));
}

}  // namespace

void show_import_dialog() {
  auto* request = new import_request{dialog_properties("Import Saved Game", nullptr)};
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, &on_import_dialog_closed, request, request->properties);
}

void on_import_dialog_closed(void* request, const char* const* files, int) {
  auto* r = static_cast<import_request*>(request);
  if (!files) {
    // Not a cancelled dialog (an empty list) but none at all: SDL says why on this thread.
    log_error("The import dialog could not be shown: %s", SDL_GetError());
    post_transfer_notice({no_import_dialog_notice, {}});
  } else if (files[0]) {
    set_pending_import_path(files[0]);
  }
  if (r) {
    if (r->properties) SDL_DestroyProperties(r->properties);
    delete r;
  }
}

void start_export(const saved_game& slot) {
  const fs::path* shared = shared_folder();
  if (!shared) FENMOOR_THROW(file_not_found(slot.file_name()));
  // Damaged slots are offered for export too: what stands in the slot's place may be no file at
  // all, or be gone since the window listed it (deleted by another game on the same folder).
  const std::string file = native_text(*shared / slot.file_name());
  import_file_contents contents = read_import_file(file);
  if (!contents.bytes) {
    log_error("Cannot read the saved game %s: %s", file, contents.failure);
    post_transfer_notice({"The file %s could not be read: %s.", {file, contents.failure}});
    return;
  }
  auto* request = new export_request{0, std::move(*contents.bytes), file};
  const std::string suggested = slot.file_name();
  request->properties = dialog_properties("Export Saved Game", &suggested);
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_SAVEFILE, &export_saved_game, request, request->properties);
}

void export_saved_game(void* request, const char* const* files, int) {
  auto* r = static_cast<export_request*>(request);
  if (!files) {
    log_error("The export dialog could not be shown: %s", SDL_GetError());
    post_transfer_notice({no_export_dialog_notice, {r ? r->file : std::string()}});
  } else if (r && files[0]) {
    const char* file = files[0];
    log_info("Exporting saved game to %s", file);
    const export_io_functions& io = export_io();
    std::optional<std::string> failure;
    // The chosen file may hold a saved game (an earlier export): the bytes go into a new file beside
    // the one the name stands for (a link followed), which replaces it only once written whole. What
    // is no file (a device, a pipe) takes the bytes itself.
    std::error_code ec;
    const std::filesystem::path chosen = std::filesystem::weakly_canonical(file, ec);
    const std::filesystem::file_type type = std::filesystem::status(chosen, ec).type();
    const bool replace = !chosen.empty() &&
                         (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular);
    const std::string written_file = replace ? chosen.string() + ".new" : std::string(file);
    if (SDL_IOStream* out = io.open(written_file.c_str(), "wb")) {
      const bool written = io.write(out, r->bytes.data(), r->bytes.size()) == r->bytes.size();
      if (!written) failure = SDL_GetError();
      const bool closed = io.close(out);
      if (written && !closed) failure = SDL_GetError();
      if (!failure && replace) {
        const std::string cause = fs::replace_durably(written_file, chosen);
        if (!cause.empty()) failure = cause;
      }
      // A file that did not receive every byte is no saved game: leave none behind.
      if (failure) SDL_RemovePath(written_file.c_str());
    } else {
      failure = SDL_GetError();
    }
    if (failure) {
      log_error("Failed to export saved game: %s", *failure);
      post_transfer_notice({"The saved game could not be exported to %s: %s", {file, *failure}});
    }
  }
  if (r) {
    if (r->properties) SDL_DestroyProperties(r->properties);
    delete r;
  }
}

export_io_functions& export_io() {
  static export_io_functions functions{&SDL_IOFromFile, &SDL_WriteIO, &SDL_CloseIO};
  return functions;
}

void import_pending_saved_game() {
  const std::optional<std::string> path = take_pending_import_path();
  if (path) {
    try {
      import_file(*path);
    } catch (...) {
      if (!log_current_exception()) throw;  // a quit request goes on
    }
  }
  show_transfer_notices();
}

}  // namespace fenmoor::tallow::game
